// Outputs' temporary files on destinations without a rename that never replaces (FAT, exFAT,
// NTFS through FUSE): the plain rename never replaces a file either, a temporary file is never
// taken for a leftover through another spelling of its name, and a destination's limit on the
// size of a file is the reason a write fails.
#include "plan/pending_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "support/fixtures.h"
#include "support/fuse_mount.h"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the file as the encoders do; throws std::system_error with the system's reason.
void write_text(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            const int saved = errno;
            ::close(fd);
            throw std::system_error(saved, std::generic_category());
        }
        done += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

class OnMount : public ::testing::TestWithParam<fixtures::FuseKind> {};

// Another program's file under the final name (in another case where case is ignored) stays;
// the output takes another name.
TEST_P(OnMount, CommitNeverReplacesAFile) {
    fixtures::TempDir dir;
    fixtures::FuseMount mount(GetParam(), dir.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    const Destination destination = find_destination(mount.root());
    std::optional<PendingOutput> pending =
        PendingOutput::reserve(mount.root() / "a.flac", destination);
    ASSERT_TRUE(pending);
    write_text(pending->working_path(), "ours");
    const fs::path theirs = mount.root() / (destination.ignores_case ? "A.FLAC" : "a.flac");
    write_text(theirs, "theirs");
    EXPECT_FALSE(pending->commit(mount.root() / "a.flac"));
    EXPECT_TRUE(pending->commit(mount.root() / "b.flac"));
    EXPECT_EQ(text_of(theirs), "theirs");
    EXPECT_EQ(text_of(mount.root() / "b.flac"), "ours");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(mount.root())) ++files;
    EXPECT_EQ(files, 2u) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Mounts, OnMount,
                         ::testing::Values(fixtures::FuseKind::exfat, fixtures::FuseKind::fat32,
                                           fixtures::FuseKind::ntfs_windows_names),
                         [](const auto& info) { return fixtures::kind_name(info.param); });

// exFAT through FUSE keeps a node per spelling: the lock of ".Song.flac.part" is not seen through
// ".song.flac.part". The name stays taken, and the file and the mount stay.
TEST(CaseIgnoringMount, ARunningConversionsTemporaryFileIsNeverALeftoverInAnotherCase) {
    fixtures::TempDir dir;
    fixtures::FuseMount mount(fixtures::FuseKind::exfat, dir.path());
    PELDORA_SKIP_WITHOUT_MOUNT(mount);
    const Destination destination = find_destination(mount.root());
    ASSERT_TRUE(destination.ignores_case);
    std::optional<PendingOutput> held =
        PendingOutput::reserve(mount.root() / "Song.flac", destination);
    ASSERT_TRUE(held);
    EXPECT_FALSE(is_output_name_free(mount.root() / "song.flac", true));
    EXPECT_FALSE(PendingOutput::reserve(mount.root() / "song.flac", destination));
    EXPECT_TRUE(fs::exists(mount.root() / ".Song.flac.part"));
    write_text(held->working_path(), "whole");
    EXPECT_TRUE(held->commit(mount.root() / "Song.flac"));
    EXPECT_EQ(text_of(mount.root() / "Song.flac"), "whole");
}

// A FUSE destination's output is written locally: one larger than the destination holds fails
// when it is copied there, with the reason, and leaves nothing.
TEST(FileSizeLimit, ALocalOutputLargerThanTheDestinationHoldsIsNotCopied) {
    fixtures::TempDir dir;
    Destination destination;
    destination.fuse = true;
    destination.largest_file = (std::uintmax_t{1} << 20) - 1;
    std::optional<PendingOutput> pending = PendingOutput::reserve(dir / "big.wav", destination);
    ASSERT_TRUE(pending);
    EXPECT_NE(pending->working_path(), pending->temporary_path());
    write_text(pending->working_path(), std::string(std::size_t{1} << 20, 'x'));
    try {
        pending->flush();
        ADD_FAILURE() << "copied";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "the destination holds files of at most 1 MiB");
    }
    pending->discard();
    EXPECT_EQ(fs::directory_iterator(dir.path()), fs::directory_iterator());
}

// A write that fails (EFBIG) where the file reached the destination's largest size says so; the
// program is not ended by SIGXFSZ. RLIMIT_FSIZE stands in for the file system's limit.
TEST(FileSizeLimit, AWriteThatReachesTheLimitGivesItsReason) {
    fixtures::TempDir dir;
    Destination destination;
    destination.largest_file = (std::uintmax_t{1} << 20) - 1;
    std::optional<PendingOutput> pending = PendingOutput::reserve(dir / "big.flac", destination);
    ASSERT_TRUE(pending);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    limit.rlim_cur = *destination.largest_file;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_THROW(write_text(pending->working_path(), std::string(std::size_t{2} << 20, 'x')),
                 std::system_error);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(pending->size_limit_reached(), "the destination holds files of at most 1 MiB");
    pending->discard();
    EXPECT_EQ(fs::directory_iterator(dir.path()), fs::directory_iterator());
}

// A held output of a FUSE destination keeps its local file under a name in the temporary folder,
// with no descriptor open on either file; used again, it is copied there whole.
TEST(HeldOutput, AFuseDestinationsLocalFileIsKeptByName) {
    fixtures::TempDir dir;
    Destination destination;
    destination.fuse = true;
    std::optional<PendingOutput> pending = PendingOutput::reserve(dir / "song.flac", destination);
    ASSERT_TRUE(pending);
    write_text(pending->working_path(), "written locally");
    const auto open_descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = open_descriptors();
    pending->hold();
    // Both of its descriptors go; the folder's list of held outputs takes one.
    EXPECT_EQ(open_descriptors(), before - 1);
    const fs::path local = pending->working_path();
    EXPECT_EQ(local.parent_path(), fs::temp_directory_path());
    write_text(local, "written locally, then tagged");
    EXPECT_TRUE(pending->commit(dir / "song.flac"));
    EXPECT_EQ(text_of(dir / "song.flac"), "written locally, then tagged");
    EXPECT_FALSE(fs::exists(local));
    EXPECT_EQ(fixtures::names_in(dir.path()), std::vector<std::string>{"song.flac"});
}

}  // namespace
