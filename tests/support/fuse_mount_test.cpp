#include "support/fuse_mount.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixtures::FuseKind;
using fixtures::FuseMount;

// The mount table's line for a mount point, or "" when nothing is mounted there.
std::string mount_line(const fs::path& point) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = " " + point.string() + " ";
    for (std::string line; std::getline(table, line);)
        if (line.find(wanted) != std::string::npos) return line;
    return "";
}

struct MountCase {
    const char* name;
    FuseKind kind;
    const char* type;  // the mount's type in the mount table
};

void PrintTo(const MountCase& c, std::ostream* out) {
    *out << c.name;
}

class FuseMountTest : public ::testing::TestWithParam<MountCase> {};

// Each image mounts with its own type, holds a file, and is gone from the table afterwards.
TEST_P(FuseMountTest, MountsHoldsAFileAndUnmounts) {
    fixtures::TempDir dir;
    fs::path root;
    {
        FuseMount mount(GetParam().kind, dir.path());
        PELDORA_SKIP_WITHOUT_MOUNT(mount);
        root = mount.root();
        EXPECT_NE(mount_line(root).find(std::string(" - ") + GetParam().type + " "),
                  std::string::npos)
            << mount_line(root);
        std::ofstream(root / "song.txt") << "whole";
        std::ifstream back(root / "song.txt");
        std::stringstream text;
        text << back.rdbuf();
        EXPECT_EQ(text.str(), "whole");
    }
    EXPECT_EQ(mount_line(root), "");
}

INSTANTIATE_TEST_SUITE_P(Images, FuseMountTest,
                         ::testing::Values(MountCase{"exfat", FuseKind::exfat, "fuseblk"},
                                           MountCase{"fat32", FuseKind::fat32, "fuse.fusefat"},
                                           MountCase{"ntfs", FuseKind::ntfs_windows_names, "fuse"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
