// What an output folder's file system can do: read from the mount table (a table of its lines),
// and found for real mounts of FAT32, exFAT and NTFS images.
#include "destination/destination.h"

#include <gtest/gtest.h>

#include "destination/mount_table.h"
#include "support/fixtures.h"
#include "support/fuse_mount.h"

namespace {

namespace fs = std::filesystem;

// Checks the facts about a folder's file system twice: from this fixed table, where a folder leads
// to a mount, its type and what the type implies, and through find_destination on images mounted
// with FUSE. The table holds traps: an escaped space, one mount inside another, two mounts on the
// same folder, and a last line that is no mount at all. The order of the two /srv/share lines
// matters, as the later mount hides the earlier.
constexpr const char* kTable =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:25 / /media/me rw shared:5 - tmpfs tmpfs rw\n"
    "41 30 8:17 / /media/me/STICK rw,nosuid master:7 - vfat /dev/sdb1 rw,fmask=0022\n"
    "42 30 7:0 / /media/me/SD\\040CARD rw,nosuid - fuseblk /dev/loop0 rw,user_id=0\n"
    "43 30 0:40 / /media/me/old rw - fuse.fusefat fusefat rw\n"
    "44 30 0:41 / /media/me/phone rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "45 22 0:50 / /srv/share rw - cifs //nas/music rw\n"
    "46 22 0:51 / /srv/share rw - nfs4 nas:/music rw\n"
    "not a mount line\n";

struct TableCase {
    const char* name;
    const char* folder;
    const char* type;  // of the mount holding it
    bool fuse;
    bool portable_names;
    bool utf16_limit;
    bool fat32_limit;
    // False means the type does not settle the matter; ignores_case is then expected to be false
    // as well, and is no finding.
    bool case_known;  // from the type alone
    bool ignores_case;
};

// gtest finds this by argument type and prints the case's name, where it would otherwise print raw
// bytes.
void PrintTo(const TableCase& c, std::ostream* out) {
    *out << c.name;
}

class MountTableCase : public ::testing::TestWithParam<TableCase> {};

TEST_P(MountTableCase, GivesTheMountHoldingTheFolderAndWhatItsTypeSays) {
    const TableCase& c = GetParam();
    // The mount must match by whole path parts: /media/me/STICKER is not under /media/me/STICK and
    // falls to the tmpfs on /media/me.
    const std::optional<MountEntry> mount = mount_holding(parse_mount_table(kTable), c.folder);
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->type, c.type);
    const TypeFacts facts = destination_of_type(mount->type);
    EXPECT_EQ(facts.destination.file_system, c.type);
    EXPECT_EQ(facts.destination.fuse, c.fuse);
    EXPECT_EQ(facts.destination.portable_names, c.portable_names);
    EXPECT_EQ(facts.destination.name_limit == NameLimit::utf16_units_255, c.utf16_limit);
    // The limit is 2^32 - 1 = 4294967295 bytes. An absent limit compares unequal to it and so
    // counts as false.
    EXPECT_EQ(facts.destination.largest_file == (std::uintmax_t{4} << 30) - 1, c.fat32_limit);
    EXPECT_EQ(facts.case_known, c.case_known);
    EXPECT_EQ(facts.destination.ignores_case, c.ignores_case);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MountTableCase,
    ::testing::Values(
        TableCase{"root", "/home/me/music", "ext4", false, false, false, false, true, false},
        TableCase{"fat_stick", "/media/me/STICK/music", "vfat", false, true, true, true, true,
                  true},
        TableCase{"mount_point_itself", "/media/me/STICK", "vfat", false, true, true, true, true,
                  true},
        TableCase{"longer_name_beside_it", "/media/me/STICKER", "tmpfs", false, false, false, false,
                  true, false},
        TableCase{"escaped_space", "/media/me/SD CARD/a", "fuseblk", true, true, true, false, false,
                  false},
        TableCase{"fusefat", "/media/me/old", "fuse.fusefat", true, true, true, true, true, true},
        TableCase{"gvfs", "/media/me/phone/Music", "fuse.gvfsd-fuse", true, false, false, false,
                  false, false},
        TableCase{"later_mount_covers_earlier", "/srv/share/x", "nfs4", false, false, false, false,
                  true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// None of these types tells by itself whether case matters. They also differ in how a name is
// measured: cifs in bytes, ntfs3 in UTF-16 units.
TEST(MountTable, SharesAndNtfsNeedPortableNamesAndALookAtCase) {
    for (const char* type : {"cifs", "smb3", "ntfs", "ntfs3"}) {
        const TypeFacts facts = destination_of_type(type);
        EXPECT_TRUE(facts.destination.portable_names) << type;
        EXPECT_FALSE(facts.case_known) << type;
    }
    EXPECT_EQ(destination_of_type("cifs").destination.name_limit, NameLimit::bytes_255);
    EXPECT_EQ(destination_of_type("ntfs3").destination.name_limit, NameLimit::utf16_units_255);
}

// The limit passed in is the largest size allowed, one byte below the round number that is
// reported: 2^20 - 1 reads as 1 MiB. A limit that is not just below a whole unit is given in
// bytes, unchanged.
TEST(FileSizeLimitReason, SaysTheLimitInItsUnit) {
    EXPECT_EQ(file_size_limit_reason((std::uintmax_t{4} << 30) - 1),
              "the destination holds files of at most 4 GiB");
    EXPECT_EQ(file_size_limit_reason((std::uintmax_t{1} << 20) - 1),
              "the destination holds files of at most 1 MiB");
    EXPECT_EQ(file_size_limit_reason(1000), "the destination holds files of at most 1000 bytes");
}

struct RealCase {
    fixtures::FuseKind kind;
    const char* type;
    bool portable_names;
    bool ignores_case;  // exfat-fuse and fusefat ignore case; ntfs-3g does not by default
    bool fat32_limit;
};

void PrintTo(const RealCase& c, std::ostream* out) {
    *out << fixtures::kind_name(c.kind);
}

class RealMount : public ::testing::TestWithParam<RealCase> {};

// A folder on the mount and one not made yet below it, whose nearest parent decides.
TEST_P(RealMount, IsFoundFromTheMountTableAndALookAtCase) {
    fixtures::TempDir dir;
    // Declared after the folder, so it is destroyed first, while the folder still exists.
    fixtures::FuseMount mount(GetParam().kind, dir.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    fs::create_directory(mount.root() / "Music");
    // "not yet" is never created, so the second pass has to climb to Music to find the mount.
    for (const fs::path& folder : {mount.root(), mount.root() / "Music" / "not yet"}) {
        const Destination found = find_destination(folder);
        EXPECT_EQ(found.file_system, GetParam().type) << folder;
        EXPECT_TRUE(found.fuse);
        EXPECT_EQ(found.portable_names, GetParam().portable_names);
        EXPECT_EQ(found.ignores_case, GetParam().ignores_case) << folder;
        EXPECT_EQ(found.largest_file.has_value(), GetParam().fat32_limit);
    }
    // An iterator over an empty folder equals the end iterator, so this fails if any file or
    // folder is left in Music.
    EXPECT_EQ(fs::directory_iterator(mount.root() / "Music"), fs::directory_iterator())
        << "the look at case leaves nothing";
    EXPECT_FALSE(find_destination(dir.path()).fuse);
}

// The exFAT row has the type fuseblk, which the table above marks as unknown in its case, so the
// true expected here can only come from looking at the mount itself.
INSTANTIATE_TEST_SUITE_P(
    Mounts, RealMount,
    ::testing::Values(RealCase{fixtures::FuseKind::exfat, "fuseblk", true, true, false},
                      RealCase{fixtures::FuseKind::fat32, "fuse.fusefat", true, true, true},
                      RealCase{fixtures::FuseKind::ntfs_windows_names, "fuse", false, false,
                               false}),
    [](const auto& info) { return fixtures::kind_name(info.param.kind); });

}  // namespace
