#pragma once

// The mount table (/proc/self/mountinfo): which mount holds a folder, and its type.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MountEntry {
    std::filesystem::path point;  // where it is mounted
    std::string type;             // "ext4", "vfat", "fuseblk", "fuse.fusefat"...
    std::string source;           // the device or what the file system names as its source
};

// The mounts in the order the table lists them (a later one may cover an earlier one). Lines
// that are not mount entries are passed over.
std::vector<MountEntry> parse_mount_table(std::string_view mountinfo);

// The mount holding `path` (absolute, without links or "..": the mount points are): the one with
// the longest mount point that is `path` or one of its parents; the later one of equal points.
std::optional<MountEntry> mount_holding(const std::vector<MountEntry>& table,
                                        const std::filesystem::path& path);
