#include "support/fuse_mount.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "tools/tool_runner.h"

namespace fixtures {

namespace fs = std::filesystem;

namespace {

// Runs a program (an argument vector, never a shell); the reason it failed, or none.
std::optional<std::string> run(const std::vector<std::string>& args,
                               std::string* output = nullptr) {
    try {
        const ToolResult result = run_tool(args);
        if (output) *output = result.output;
        if (result.exit_status == 0) return std::nullopt;
        std::string reason = args[0] + " exited with " + std::to_string(result.exit_status);
        if (!result.errors.empty()) reason += ": " + result.errors;
        return reason;
    } catch (const std::system_error& error) {
        return std::string(error.what());
    }
}

}  // namespace

std::string kind_name(FuseKind kind) {
    switch (kind) {
        case FuseKind::exfat:
            return "exfat";
        case FuseKind::fat32:
            return "fat32";
        case FuseKind::ntfs_windows_names:
            break;
    }
    return "ntfs";
}

FuseMount::FuseMount(FuseKind kind, const fs::path& work, std::uintmax_t bytes)
    : root_(work / "mnt") {
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        skip_reason_ = "no usable /dev/fuse on this machine: cannot mount a FUSE file system";
        return;
    }
    mount(kind, work / "image", bytes);
    if (skip_reason_) *skip_reason_ = "cannot mount a test image: " + *skip_reason_;
}

void FuseMount::mount(FuseKind kind, const fs::path& image, std::uintmax_t bytes) {
    std::error_code error;
    fs::create_directories(root_, error);
    if (!error) {
        // An empty, sparse image of the size asked for.
        if (FILE* file = std::fopen(image.c_str(), "wb")) std::fclose(file);
        fs::resize_file(image, bytes, error);
    }
    if (error) {
        skip_reason_ = "cannot make " + image.string() + ": " + error.message();
        return;
    }
    switch (kind) {
        case FuseKind::exfat: {
            if ((skip_reason_ = run({"mkfs.exfat", image.string()}))) return;
            // exfat-fuse mounts only block devices.
            std::string device;
            if ((skip_reason_ = run({"losetup", "--find", "--show", image.string()}, &device)))
                return;
            while (!device.empty() && (device.back() == '\n' || device.back() == ' '))
                device.pop_back();
            loop_device_ = device;
            skip_reason_ = run({"mount.exfat-fuse", loop_device_, root_.string()});
            break;
        }
        case FuseKind::fat32:
            if ((skip_reason_ = run({"mkfs.vfat", "-F", "32", image.string()}))) return;
            skip_reason_ = run({"fusefat", "-o", "rw+", image.string(), root_.string()});
            break;
        case FuseKind::ntfs_windows_names:
            if ((skip_reason_ = run({"mkfs.ntfs", "-F", "-Q", image.string()}))) return;
            // On the image file itself (no loop device) the mount's type is plain "fuse".
            skip_reason_ = run({"ntfs-3g", "-o", "windows_names", image.string(), root_.string()});
            break;
    }
    mounted_ = !skip_reason_;
}

FuseMount::~FuseMount() {
    if (mounted_ && run({"fusermount", "-u", root_.string()}))
        run({"fusermount", "-u", "-z", root_.string()});  // busy: detach now, free when closed
    // Once the daemon lets go of the device, the kernel frees it.
    if (!loop_device_.empty()) run({"losetup", "--detach", loop_device_});
}

}  // namespace fixtures
