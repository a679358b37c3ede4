#pragma once

// The three file containers the program reads and writes, shared by the engine and the tag code.

#include <optional>
#include <string>

enum class Container { wav, flac, mp4 };

// The container a path names by its lower-cased extension: .wav, .flac or .m4a; none otherwise.
std::optional<Container> container_of(const std::string& path);
