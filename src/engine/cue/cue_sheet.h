#pragma once

// A cue sheet as a plain record: what the disc and each track say, positions already in samples
// of the image it describes.

#include <optional>
#include <string>
#include <vector>

struct CueTrack {
    int number = 0;
    long long start = 0;              // INDEX 01, in samples from the image's start
    std::optional<long long> pregap;  // INDEX 00, where the sheet gives one
    std::optional<std::string> title;
    std::optional<std::string> performer;
    std::optional<std::string> songwriter;
    std::optional<std::string> isrc;
};

struct CueSheet {
    // The disc's own fields, and the REM lines this program reads.
    std::optional<std::string> title;
    std::optional<std::string> performer;
    std::optional<std::string> songwriter;
    std::optional<std::string> catalog;
    std::optional<std::string> date;
    std::optional<std::string> genre;
    std::optional<std::string> disc_number;
    std::vector<std::string> files;  // the FILE lines' names, each once, in order
    std::vector<CueTrack> tracks;    // in the sheet's order
};
