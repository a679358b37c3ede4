#pragma once

// Small text helpers shared by the engine and the tag code.

#include <optional>
#include <string>

std::string trim(const std::string& text);
std::string to_lower(std::string text);
std::string to_upper(std::string text);

// The integer the text spells (surrounding white space allowed); none for anything else.
std::optional<int> parse_whole_number(const std::string& text);

// A count with its noun, singular for one: "1 sample", "506 samples".
std::string counted(long long count, const std::string& noun);

// The system's words for the last failed call's errno ("Permission denied").
std::string last_system_error();

// A library's status name in plain words: "FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC" with the
// prefix "FLAC__STREAM_DECODER_ERROR_STATUS_" gives "lost sync".
std::string status_words(const std::string& status, const std::string& prefix);
