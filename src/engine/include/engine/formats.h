#pragma once

// The four output formats and everything the program knows of each, in one table.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/container.h"

// Also the kind of an input in the list: a "cd_wav" input is a WAV at 44100 Hz with 16-bit PCM.
enum class FormatType { wav, flac, alac, cd_wav };

struct FormatFacts {
    FormatType type;
    std::string_view name;           // "cd_wav": the word of the command line
    std::string_view label;          // "CD WAV (44.1kHz/16bit)": the format button
    std::string_view log_name;       // "CD WAV (44.1kHz / 16bit)": the log's "Output:" line
    Container container;             // what its outputs are written in, and their extension
    std::string_view suffix;         // "_cd": after the stem of each output name
    std::optional<int> compression;  // the encoder's level, shown in the log
    // The input container this format would only copy ("Same format"); none for CD WAV, whose
    // WAV inputs are judged by their rate and depth.
    std::optional<Container> same_container;
};

// In the order of the format buttons.
extern const std::array<FormatFacts, 4> kFormats;

const FormatFacts& format_facts(FormatType format);

// "wav", "flac", "alac" or "cd_wav"; none for any other word.
std::optional<FormatType> parse_format(std::string_view name);
