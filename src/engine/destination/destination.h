#pragma once

// What the file system of an output folder can do, found once per folder and used by naming and
// by the outputs' temporary files: no code path assumes Linux's own file systems.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// How long one name may be.
enum class NameLimit {
    bytes_255,        // Linux's own file systems: 255 bytes of UTF-8
    utf16_units_255,  // FAT, exFAT, NTFS: 255 UTF-16 code units
};

struct Destination {
    std::string file_system;      // the mount's type: "ext4", "vfat", "fuseblk", "fuse.fusefat"...
    bool fuse = false;            // a FUSE mount: written locally first, copied sequentially
    bool portable_names = false;  // refuses \ : * ? " < > |, trailing dots and device names
    bool ignores_case = false;    // "Song.flac" and "song.flac" are one name
    NameLimit name_limit = NameLimit::bytes_255;
    std::optional<std::uintmax_t> largest_file;  // FAT32: 4 GiB less one byte
};

// The destination of `folder` (which need not exist yet: its nearest existing parent decides),
// from the mount table; whether it ignores letter case is looked at where its type does not
// say. Linux's own file systems where the table cannot be read.
Destination find_destination(const std::filesystem::path& folder);

// What a mount's type says. Where it does not say whether case is ignored, ignores_case is
// false and case_known false.
struct TypeFacts {
    Destination destination;
    bool case_known = true;
};
TypeFacts destination_of_type(const std::string& type);

// Why a file does not fit: "the destination holds files of at most 4 GiB".
std::string file_size_limit_reason(std::uintmax_t largest_file);
