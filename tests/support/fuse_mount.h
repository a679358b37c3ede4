#pragma once

// Small file-system images mounted through FUSE, the way desktops mount USB sticks, SD cards and
// NTFS drives, so that outputs are written onto the real thing. Each mount lives in its own
// folder and uses whatever loop device is free, so tests may run in parallel.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace fixtures {

enum class FuseKind {
    exfat,               // mount.exfat-fuse over a loop device: mount type "fuseblk"
    fat32,               // fusefat on the image: mount type "fuse.fusefat"
    ntfs_windows_names,  // ntfs-3g -o windows_names on the image file: mount type "fuse"
};

// "exfat", "fat32", "ntfs": for test names.
std::string kind_name(FuseKind kind);
inline void PrintTo(FuseKind kind, std::ostream* out) {
    *out << kind_name(kind);
}

// Makes an image of `bytes` in `work` and mounts it at work/"mnt".
class FuseMount {
  public:
    FuseMount(FuseKind kind, const std::filesystem::path& work, std::uintmax_t bytes = 64u << 20);
    ~FuseMount();  // always unmounts (lazily if busy) and frees the loop device
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // Why it could not mount (no /dev/fuse, a missing program, a refused mount); none when mounted.
    std::optional<std::string> skip_reason() const { return skip_reason_; }

  private:
    void mount(FuseKind kind, const std::filesystem::path& image, std::uintmax_t bytes);

    std::filesystem::path root_;
    std::string loop_device_;  // empty unless the mount is over a loop device
    bool mounted_ = false;
    std::optional<std::string> skip_reason_;
};

}  // namespace fixtures

#define PELDORA_SKIP_WITHOUT_MOUNT(mount) \
    if (auto why = (mount).skip_reason()) GTEST_SKIP() << *why
