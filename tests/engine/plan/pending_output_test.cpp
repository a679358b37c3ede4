// An output's reservation: its hidden temporary file is created exclusively and locked, counts
// as taken while locked or held, is a removable leftover once nobody holds it, and becomes the
// output only by a rename that never replaces a file.
#include "plan/pending_output.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <thread>

#include "engine/conversion.h"
#include "plan/output_naming.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// How many of this process's descriptors are open on the file.
int descriptors_on(const fs::path& path) {
    int open = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path) ++open;
    }
    return open;
}

// How a child process keeps its reservation: locked, or held without a descriptor.
enum class Keeps { locked, held };

// Another process that reserves a name and keeps it until told to go; it then ends without
// destructors, so that its files stay as after a kill.
class ReservingChild {
  public:
    ReservingChild(const fs::path& final_path, Keeps keeps) {
        if (pipe(go_) != 0 || pipe(ready_) != 0) return;
        pid_ = fork();
        // Each side keeps only its own ends, so that a parent gone early ends the child's wait.
        if (pid_ != 0) {
            close_ends({go_[0], ready_[1]});
            return;
        }
        close_ends({go_[1], ready_[0]});
        std::optional<PendingOutput> reserved = PendingOutput::reserve(final_path);
        if (reserved && keeps == Keeps::held) reserved->hold();
        const bool kept =
            reserved && (keeps == Keeps::locked || descriptors_on(reserved->temporary_path()) == 0);
        char byte = kept ? 'y' : 'n';
        if (write(ready_[1], &byte, 1) != 1 || read(go_[0], &byte, 1) != 1) _exit(2);
        _exit(0);
    }
    ReservingChild(const ReservingChild&) = delete;
    ReservingChild& operator=(const ReservingChild&) = delete;
    ~ReservingChild() {
        close_ends({go_[0], go_[1], ready_[0], ready_[1]});
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    // Whether the child reserved the name and keeps it as asked (held: with no descriptor).
    bool keeps_it() {
        char byte = 0;
        return pid_ > 0 && read(ready_[0], &byte, 1) == 1 && byte == 'y';
    }

    // Tells the child to go, and waits for it to end.
    void end() {
        const char byte = 'g';
        if (write(go_[1], &byte, 1) == 1 && waitpid(pid_, nullptr, 0) == pid_) pid_ = -1;
    }

  private:
    void close_ends(std::initializer_list<int> ends) {
        for (const int end : ends)
            if (end >= 0) close(end);
        for (int* own : {&go_[0], &go_[1], &ready_[0], &ready_[1]})
            if (std::find(ends.begin(), ends.end(), *own) != ends.end()) *own = -1;
    }

    int go_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
    pid_t pid_ = -1;
};

TEST(PendingOutput, TemporaryNameIsHiddenBesideTheFinalOne) {
    EXPECT_EQ(temporary_path_for("/music/out/song.flac"), fs::path("/music/out/.song.flac.part"));
    EXPECT_EQ(temporary_path_for("song.m4a"), fs::path(".song.m4a.part"));
}

// A final name of 250 bytes or more would pass the limit of 255 with the dot and ".part": its
// temporary name is then its start and a digest of the whole, the same in every run.
TEST(PendingOutput, ALongFinalNameHasATemporaryNameThatFits) {
    const std::string fits_as_is(245, 'a');  // ".aaa….wav.part" is 255 bytes
    EXPECT_EQ(temporary_path_for("/o/" + fits_as_is + ".wav"),
              fs::path("/o/." + fits_as_is + ".wav.part"));
    const std::string long_name = std::string(246, 'a') + ".wav";
    const fs::path temporary = temporary_path_for("/o/" + long_name);
    const std::string name = temporary.filename().string();
    EXPECT_EQ(temporary.parent_path(), fs::path("/o"));
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.starts_with("." + std::string(200, 'a'))) << name;
    EXPECT_TRUE(name.ends_with(".part")) << name;
    EXPECT_EQ(temporary_path_for("/o/" + long_name), temporary);
    // Names that differ past the cut have temporary names of their own, but for letter case: where
    // it is ignored they are one name, and they reserve one.
    EXPECT_NE(temporary_path_for("/o/" + std::string(246, 'a') + ".wa_").filename(), name);
    EXPECT_EQ(temporary_path_for("/o/" + std::string(246, 'a') + ".WAV").filename(), name);
    // Characters a destination may refuse stay in it, even past the cut.
    const std::string refused = temporary_path_for(std::string(244, 'a') + ":b?.wav").filename();
    EXPECT_LE(refused.size(), 255u);
    EXPECT_NE(refused.find(":?~"), std::string::npos) << refused;
    // Cut at a character boundary: after the dot, only whole three-byte characters.
    std::string music;
    for (int i = 0; i < 83; ++i) music += "\u266b";
    const std::string cut = temporary_path_for(music + ".m4a").filename().string();
    EXPECT_LE(cut.size(), 255u);
    const std::string start = cut.substr(0, cut.find('~'));
    EXPECT_EQ((start.size() - 1) % 3, 0u) << cut;
    EXPECT_TRUE(music.starts_with(start.substr(1)));
}

TEST(PendingOutput, AFinalNameOf250BytesIsReservedAndWritten) {
    fixtures::TempDir dir;
    const std::string stem(246, 's');
    const fs::path input =
        fixtures::make_wav(dir.path(), stem + ".wav", 44100, 2, fixtures::WavEncoding::pcm16);
    const fs::path final_path = dir / (stem + ".m4a");
    EXPECT_EQ(find_free_output_path(dir.path(), input, FormatType::alac).path, final_path);
    std::optional<PendingOutput> held = PendingOutput::reserve(final_path);
    ASSERT_TRUE(held);
    EXPECT_FALSE(is_output_name_free(final_path, true));
    EXPECT_EQ(find_free_output_path(dir.path(), input, FormatType::alac).path,
              dir / (stem + "_2.m4a"));
    held->discard();

    const ConversionResult flac = convert_file(input.string(), FormatType::flac, std::nullopt);
    EXPECT_EQ(flac.status, ConversionStatus::ok) << flac.reason.value_or("");
    EXPECT_EQ(flac.output_file, stem + ".flac");
    EXPECT_EQ(fixtures::probe_stream(dir / (stem + ".flac"), "channels"), "2");
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().extension() == ".part") << entry.path();
}

TEST(PendingOutput, AReservationIsExclusiveAndTakesTheName) {
    fixtures::TempDir dir;
    const fs::path final_path = dir / "song.flac";
    std::optional<PendingOutput> first = PendingOutput::reserve(final_path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->temporary_path(), dir / ".song.flac.part");
    EXPECT_TRUE(fs::exists(first->temporary_path()));
    EXPECT_FALSE(fs::exists(final_path));
    EXPECT_FALSE(PendingOutput::reserve(final_path));
    EXPECT_FALSE(is_output_name_free(final_path, true));
    EXPECT_TRUE(fs::exists(first->temporary_path()));  // a locked file is never a leftover
    EXPECT_EQ(find_free_output_path(dir.path(), dir / "song.wav", FormatType::flac).path,
              dir / "song_2.flac");

    first->discard();
    EXPECT_FALSE(fs::exists(dir / ".song.flac.part"));
    EXPECT_TRUE(is_output_name_free(final_path, true));
    EXPECT_THROW(PendingOutput::reserve(dir / "missing" / "x.wav"), std::system_error);
}

// What a killed run leaves: a temporary file nobody holds locked. A dry run looks past it; a
// real run removes it and takes the name.
TEST(PendingOutput, ALeftoverIsRemovedWhenItsNameIsNeeded) {
    fixtures::TempDir dir;
    const fs::path final_path = dir / "song.flac";
    fixtures::write_bytes(dir / ".song.flac.part", "the first 40 % of an interrupted output");
    EXPECT_TRUE(is_output_name_free(final_path, false));
    EXPECT_TRUE(fs::exists(dir / ".song.flac.part"));
    const PlannedNames none;
    EXPECT_EQ(find_free_output_path(dir.path(), dir / "song.wav", FormatType::flac, 1,
                                    NameSearch{&none, false})
                  .path,
              final_path);
    EXPECT_TRUE(fs::exists(dir / ".song.flac.part"));

    EXPECT_EQ(find_free_output_path(dir.path(), dir / "song.wav", FormatType::flac).path,
              final_path);
    EXPECT_FALSE(fs::exists(dir / ".song.flac.part"));
    std::optional<PendingOutput> pending = PendingOutput::reserve(final_path);
    ASSERT_TRUE(pending);
    EXPECT_EQ(fs::file_size(pending->temporary_path()), 0u);
}

// Another process's lock counts as well as our own: a child holds a reservation until it is
// told to go, and while it does, the name is not free here.
TEST(PendingOutput, AnotherProcessHoldsItsReservation) {
    fixtures::TempDir dir;
    const fs::path final_path = dir / "song.flac";
    ReservingChild child(final_path, Keeps::locked);
    ASSERT_TRUE(child.keeps_it());
    EXPECT_FALSE(is_output_name_free(final_path, true));
    EXPECT_FALSE(PendingOutput::reserve(final_path));
    child.end();
    EXPECT_TRUE(fs::exists(dir / ".song.flac.part"));
    EXPECT_TRUE(is_output_name_free(final_path, true));
    EXPECT_FALSE(fs::exists(dir / ".song.flac.part"));
}

TEST(PendingOutput, CommitRenamesButNeverReplaces) {
    fixtures::TempDir dir;
    std::optional<PendingOutput> pending = PendingOutput::reserve(dir / "song.flac");
    ASSERT_TRUE(pending);
    fixtures::write_bytes(pending->temporary_path(), "whole");
    fixtures::write_bytes(dir / "song.flac", "the user's own");
    EXPECT_FALSE(pending->commit(dir / "song.flac"));
    EXPECT_EQ(fixtures::read_bytes(dir / "song.flac"), "the user's own");
    EXPECT_TRUE(pending->commit(dir / "song_2.flac"));
    EXPECT_EQ(fixtures::read_bytes(dir / "song_2.flac"), "whole");
    EXPECT_FALSE(fs::exists(dir / ".song.flac.part"));
    pending->discard();  // nothing left to remove
    EXPECT_TRUE(fs::exists(dir / "song_2.flac"));
}

// The names in the folder that begin and end so: the lists of held outputs, say.
std::vector<std::string> names_like(const fs::path& folder, std::string_view start,
                                    std::string_view end) {
    std::vector<std::string> found;
    for (const std::string& name : fixtures::names_in(folder))
        if (name.starts_with(start) && name.ends_with(end)) found.push_back(name);
    return found;
}

// A held output keeps its temporary file but no descriptor; another process does not take it for
// a leftover while the run that holds it lives, and once that run is gone, the temporary file and
// the run's list of held files are both leftovers, removed when the name is needed.
TEST(HeldOutput, IsNoLeftoverWhileItsRunLivesAndOneAfter) {
    fixtures::TempDir dir;
    const fs::path final_path = dir / "song.flac";
    ReservingChild child(final_path, Keeps::held);
    ASSERT_TRUE(child.keeps_it()) << "a held output keeps no descriptor";
    ASSERT_EQ(names_like(dir.path(), ".peldora-", ".held").size(), 1u);
    EXPECT_FALSE(is_output_name_free(final_path, true));
    EXPECT_TRUE(fs::exists(dir / ".song.flac.part"));
    EXPECT_EQ(find_free_output_path(dir.path(), dir / "song.wav", FormatType::flac).path,
              dir / "song_2.flac");
    child.end();
    EXPECT_TRUE(is_output_name_free(final_path, false));
    EXPECT_TRUE(fs::exists(dir / ".song.flac.part")) << "a dry run leaves leftovers";
    EXPECT_TRUE(is_output_name_free(final_path, true));
    EXPECT_TRUE(fixtures::names_in(dir.path()).empty()) << "both leftovers are removed";
}

// A held output is taken back, locked, when it is used again: committed, it takes its name and
// its run's list of held files goes with the last held output of the folder.
TEST(HeldOutput, IsTakenBackWhenUsedAndItsListGoesWithTheLast) {
    fixtures::TempDir dir;
    std::optional<PendingOutput> first = PendingOutput::reserve(dir / "a.flac");
    std::optional<PendingOutput> second = PendingOutput::reserve(dir / "b.flac");
    ASSERT_TRUE(first && second);
    fixtures::write_bytes(first->working_path(), "first");
    fixtures::write_bytes(second->working_path(), "second");
    first->hold();
    second->hold();
    EXPECT_EQ(descriptors_on(dir / ".a.flac.part") + descriptors_on(dir / ".b.flac.part"), 0);
    const std::vector<std::string> lists = names_like(dir.path(), ".peldora-", ".held");
    ASSERT_EQ(lists.size(), 1u) << "one list per folder";
    EXPECT_EQ(fixtures::read_bytes(dir / lists[0]), ".a.flac.part\n.b.flac.part\n");
    EXPECT_TRUE(first->commit(dir / "a.flac"));
    EXPECT_EQ(fixtures::read_bytes(dir / "a.flac"), "first");
    EXPECT_FALSE(is_output_name_free(dir / "b.flac", true)) << "the list still holds b";
    second->discard();
    EXPECT_EQ(fixtures::names_in(dir.path()), std::vector<std::string>{"a.flac"});
}

// An output large enough to be flushed behind its writer while it grows (every 16 MiB), then
// held and committed: it arrives whole, and the flushing left no descriptor of its own behind.
TEST(HeldOutput, ALargeOutputFlushedWhileWrittenArrivesWhole) {
    fixtures::TempDir dir;
    std::optional<PendingOutput> output = PendingOutput::reserve(dir / "large.wav");
    ASSERT_TRUE(output);
    std::string piece(8 << 20, '\0');
    {
        std::ofstream writer(output->working_path(), std::ios::binary);
        for (int i = 0; i < 5; ++i) {
            std::fill(piece.begin(), piece.end(), static_cast<char>('a' + i));
            writer.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            writer.flush();
            // Time for the flushing thread to look at the file between the pieces.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
    output->hold();
    EXPECT_EQ(descriptors_on(dir / ".large.wav.part"), 0);
    ASSERT_TRUE(output->commit(dir / "large.wav"));
    const std::string written = fixtures::read_bytes(dir / "large.wav");
    ASSERT_EQ(written.size(), 5 * piece.size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(written[static_cast<std::size_t>(i) * piece.size() + 12345], 'a' + i);
    EXPECT_EQ(descriptors_on(dir / "large.wav"), 0);
}

// A held temporary file that another program replaced meanwhile is not the output: the commit
// fails with the reason, and the other program's file stays.
TEST(HeldOutput, ReplacedMeanwhileIsNotTakenBack) {
    fixtures::TempDir dir;
    std::optional<PendingOutput> pending = PendingOutput::reserve(dir / "song.flac");
    ASSERT_TRUE(pending);
    pending->hold();
    fs::remove(dir / ".song.flac.part");
    fixtures::write_bytes(dir / ".song.flac.part", "another program's");
    try {
        pending->commit(dir / "song.flac");
        ADD_FAILURE() << "committed";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "another program replaced the temporary output");
    }
    pending->discard();
    EXPECT_FALSE(fs::exists(dir / "song.flac"));
    EXPECT_EQ(fixtures::read_bytes(dir / ".song.flac.part"), "another program's");
    EXPECT_TRUE(names_like(dir.path(), ".peldora-", ".held").empty());
}

}  // namespace
