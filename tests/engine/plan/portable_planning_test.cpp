// Names planned for a destination that needs portable names or ignores letter case: output
// files, the folders a folder-tree run creates and split tracks get names it can hold, the entry
// says so, and the free-name search, a dry run and --existing skip all see those names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "plan/output_naming.h"
#include "plan/plan_batch.h"
#include "support/fixtures.h"
#include "support/inspected_inputs.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

// Plans conversions for made-up destinations and checks the names, notes and statuses that come
// out, then often runs the same plan and looks at the folder. The destination is only a
// description handed to the planner through names_for; the files land in an ordinary temporary
// folder, so no special mount is needed. Most tests make inputs with make_flac or make_image, pass
// them through plan, and give the result to run, which uses it up. A plan made as a dry run must
// show the names a real run would write while creating nothing.
Destination portable_destination() {
    Destination destination;
    destination.file_system = "exfat";
    destination.portable_names = true;
    destination.ignores_case = true;
    // Lengths are counted in UTF-16 units here, not in bytes; the LongTrackTitles rows show the
    // difference.
    destination.name_limit = NameLimit::utf16_units_255;
    return destination;
}

// Portable names stay off, so a number added to a name under this destination comes from letter
// case alone and not from replaced characters.
Destination case_ignoring_destination() {
    Destination destination;
    destination.ignores_case = true;
    return destination;
}

// Builds what plan_batch needs to know about names: whether the plan is for a real run or a dry
// run, and which destination a folder belongs to.
BatchNames names_for(const Destination& destination, bool creates) {
    BatchNames names;
    names.planning = creates ? Planning::conversion : Planning::dry_run;
    // Answers the same destination for whatever path is asked about. The lambda captures a copy
    // because it outlives this call, and with it the reference parameter.
    names.find = [destination](const fs::path&) { return destination; };
    return names;
}

// The target is WAV throughout, so expected names end in ".wav" whatever the input was. With
// creates false the plan is a dry run.
std::vector<PlannedConversion> plan(const std::vector<InputFile>& inputs, const fs::path& out,
                                    const Destination& destination, bool creates,
                                    const ConversionOptions& options = {}) {
    BatchNames names = names_for(destination, creates);
    return plan_batch(inputs, FormatType::wav, out.string(), options, names);
}

// Runs a plan; answers the results in list order.
std::vector<ConversionResult> run(std::vector<PlannedConversion> planned) {
    std::vector<ConversionResult> results;
    BatchCallbacks callbacks;
    // Results are appended in the order of the calls, without using the index; the tests read them
    // by position, so they depend on the batch reporting in list order.
    callbacks.on_result = [&](int, const PlannedConversion& file) {
        results.push_back(file.result);
    };
    // The plan is moved in and gone afterwards, so tests check its planned names before they call
    // run.
    run_batch(std::move(planned), 2, {}, callbacks);
    return results;
}

// Encodes a short stereo file by way of a WAV. The folder may exist already, so several inputs can
// share one. Stems may hold ":" or "?", which the test's own file system has to accept.
fs::path make_flac(const fs::path& folder, const std::string& stem) {
    fs::create_directories(folder);
    const fs::path wav = fixtures::make_wav(folder, stem + ".wav", 44100, 2, WavEncoding::pcm16);
    const fs::path flac = fixtures::make_flac(wav, folder / (stem + ".flac"));
    // Leaves the FLAC as the only file of that stem in the input folder.
    fs::remove(wav);
    return flac;
}

// Inputs go under dir_ / "in" and outputs under out_, so a listing of out_ shows nothing but what
// a run wrote. The order of the members matters: out_ is initialized from dir_, which must
// therefore be declared first.
class PortablePlanning : public testing::Test {
  protected:
    fixtures::TempDir dir_;
    fs::path out_ = dir_ / "out";
    void SetUp() override { fs::create_directories(out_); }
};

TEST_F(PortablePlanning, AFolderTreeRunMakesFoldersAndFilesPortableAndSaysSo) {
    const fs::path in = dir_ / "in";
    InputFile why = fixtures::inspected({make_flac(in / "Live: 2004", "Why?")}).front();
    // Set by hand, as these inputs do not come from a walk through folders; it is what places the
    // output in a folder below out_.
    why.subfolder = "Live: 2004";
    InputFile plain = fixtures::inspected({make_flac(in / "Live: 2004", "Intro")}).front();
    plain.subfolder = "Live: 2004";
    // The note gathers the replaced characters of the whole path: ":" comes from the folder and
    // "?" from the file. The second input has only the folder's ":", so its note names that one
    // alone.
    const std::string why_note =
        "Note: named \"Live_ 2004/Why_.wav\" (the destination does not allow \":\" or \"?\" in "
        "names)";

    // A dry run shows the names the run would write, and creates nothing.
    const std::vector<PlannedConversion> dry =
        plan({why, plain}, out_, portable_destination(), false);
    ASSERT_EQ(dry.size(), 2u);
    EXPECT_EQ(dry[0].result.input_file, "Live: 2004/Why?.flac");
    EXPECT_EQ(dry[0].result.output_file, "Live_ 2004/Why_.wav");
    EXPECT_EQ(dry[0].result.notes, std::vector<std::string>{why_note});
    EXPECT_EQ(dry[1].result.output_file, "Live_ 2004/Intro.wav");
    EXPECT_EQ(dry[1].result.notes,
              std::vector<std::string>{"Note: named \"Live_ 2004/Intro.wav\" (the destination "
                                       "does not allow \":\" in names)"});
    EXPECT_TRUE(fixtures::names_in(out_).empty());

    const std::vector<ConversionResult> done =
        run(plan({why, plain}, out_, portable_destination(), true));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, ConversionStatus::ok) << done[0].reason.value_or("");
    EXPECT_EQ(done[0].output_file, "Live_ 2004/Why_.wav");
    // Only the first note is compared, so a note that follows it would not fail the test.
    EXPECT_EQ(done[0].notes.front(), why_note);
    // One folder for both files: each output's folder was renamed in the same way, and none was
    // made under the original name.
    EXPECT_EQ(fixtures::names_in(out_), std::vector<std::string>{"Live_ 2004"});
    EXPECT_EQ(fixtures::names_in(out_ / "Live_ 2004"),
              (std::vector<std::string>{"Intro.wav", "Why_.wav"}));
    // Reading the channel count back shows that the output is real audio under its new name and
    // not just an empty file.
    EXPECT_EQ(fixtures::probe_stream(out_ / "Live_ 2004" / "Why_.wav", "channels"), "2");
}

// A name template's folders and names are made portable as a folder-tree run's are, and a
// name taken moves on under its portable form.
TEST_F(PortablePlanning, NamesFromATemplateArePortableToo) {
    // Two inputs with one stem from different folders, so that the template gives both the same
    // path and the second has to move on.
    const std::vector<InputFile> inputs = fixtures::inspected(
        {make_flac(dir_ / "in", "Why?"), make_flac(dir_ / "in" / "other", "Why?")});
    ConversionOptions options;
    // The ":" stands in the template's own text, not in a value, and is still replaced. The files
    // have no album, hence "Unknown Album" in the expected folder.
    options.name_template =
        std::make_shared<const NameTemplate>(*parse_name_template("Live: {album}/{stem}"));
    const std::vector<ConversionResult> done =
        run(plan(inputs, out_, portable_destination(), true, options));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, ConversionStatus::ok) << done[0].reason.value_or("");
    EXPECT_EQ(done[0].output_file, "Live_ Unknown Album/Why_.wav");
    EXPECT_EQ(done[0].notes.front(),
              "Note: named \"Live_ Unknown Album/Why_.wav\" (the destination does not allow "
              "\":\" or \"?\" in names)");
    // The first underscore replaces "?", and the second belongs to the number: "Why?" becomes
    // "Why_", then "Why__2".
    EXPECT_EQ(done[1].output_file, "Live_ Unknown Album/Why__2.wav");
    EXPECT_EQ(fixtures::names_in(out_ / "Live_ Unknown Album"),
              (std::vector<std::string>{"Why_.wav", "Why__2.wav"}));
}

// The control case: a default Destination asks for neither portable names nor ignored case, so ":"
// and "?" stay and there is no note.
TEST_F(PortablePlanning, OnLinuxsOwnFileSystemsNamesStayAsTheyAre) {
    const std::vector<PlannedConversion> planned = plan(
        fixtures::inspected({make_flac(dir_ / "in", "Live: What?")}), out_, Destination{}, false);
    EXPECT_EQ(planned.at(0).result.output_file, "Live: What?.wav");
    EXPECT_TRUE(planned[0].result.notes.empty());
}

TEST_F(PortablePlanning, PortableNamesThatMeetAreNumbered) {
    // "A:B" and "A?B" are both "A_B" there.
    const std::vector<PlannedConversion> planned =
        plan(fixtures::inspected({make_flac(dir_ / "in", "A:B"), make_flac(dir_ / "in", "A?B")}),
             out_, portable_destination(), false);
    // Nothing is on disk in a dry run, so the clash can only be found among the names already
    // planned in this batch.
    EXPECT_EQ(planned.at(0).result.output_file, "A_B.wav");
    EXPECT_EQ(planned.at(1).result.output_file, "A_B_2.wav");
    // The note gives the character replaced in this input's own name, "?", and does not mention
    // the number or the ":" of the other file.
    EXPECT_EQ(planned[1].result.notes,
              std::vector<std::string>{"Note: named \"A_B_2.wav\" (the destination does not "
                                       "allow \"?\" in names)"});
}

TEST_F(PortablePlanning, NamesDifferingInCaseAreOneNameWhereCaseIsIgnored) {
    const std::vector<InputFile> inputs = fixtures::inspected(
        {make_flac(dir_ / "in" / "a", "Song"), make_flac(dir_ / "in" / "b", "song")});
    // The dry run has to come first. After the real run, "Song.wav" is in out_, and a plan made
    // then would start from a higher number.
    for (const bool creates : {false, true}) {
        SCOPED_TRACE(creates ? "run" : "dry run");
        std::vector<PlannedConversion> planned =
            plan(inputs, out_, case_ignoring_destination(), creates);
        EXPECT_EQ(planned.at(0).result.output_file, "Song.wav");
        // The second file keeps its own lower-case spelling; case is ignored when names are
        // compared, not changed in the name itself.
        EXPECT_EQ(planned.at(1).result.output_file, "song_2.wav");
        // A number alone is no reason for a note, as no character was replaced.
        EXPECT_TRUE(planned[1].result.notes.empty());
        if (creates) {
            const std::vector<ConversionResult> done = run(std::move(planned));
            EXPECT_EQ(done.at(0).status, ConversionStatus::ok);
            EXPECT_EQ(done.at(1).status, ConversionStatus::ok);
        }
    }
    EXPECT_EQ(fixtures::names_in(out_), (std::vector<std::string>{"Song.wav", "song_2.wav"}));
    // Where case tells names apart, each keeps its own.
    const std::vector<PlannedConversion> apart = plan(inputs, dir_ / "other", Destination{}, false);
    // Planned into a folder of its own, so the files written above cannot influence this name.
    EXPECT_EQ(apart.at(1).result.output_file, "song.wav");
}

TEST_F(PortablePlanning, ASecondRunWithExistingSkipSeesThePortableName) {
    const std::vector<InputFile> inputs =
        fixtures::inspected({make_flac(dir_ / "in", "Live: What?")});
    ConversionOptions options;
    // With skip, the planner has to look for the name the first run really wrote, "Live_
    // What_.wav". A search for "Live: What?.wav" would find nothing and convert the file again.
    options.existing = ExistingOutput::skip;
    const std::vector<ConversionResult> first =
        run(plan(inputs, out_, portable_destination(), true, options));
    ASSERT_EQ(first.at(0).status, ConversionStatus::ok) << first[0].reason.value_or("");
    EXPECT_EQ(first[0].output_file, "Live_ What_.wav");

    // Both kinds of plan must decide on the skip by themselves: neither is run here, and the
    // status is already set in the plan.
    for (const bool creates : {false, true}) {
        const std::vector<PlannedConversion> again =
            plan(inputs, out_, portable_destination(), creates, options);
        EXPECT_EQ(again.at(0).result.status, ConversionStatus::skipped);
        EXPECT_EQ(again[0].result.reason, "Output exists");
        EXPECT_EQ(again[0].result.output_file, "Live_ What_.wav");
        // A skipped entry still carries its note, so the reader can tell which existing file is
        // meant.
        EXPECT_EQ(again[0].result.notes,
                  std::vector<std::string>{"Note: named \"Live_ What_.wav\" (the destination does "
                                           "not allow \":\" or \"?\" in names)"});
    }
    // Still a single file: no second copy such as "Live_ What__2.wav" was made.
    EXPECT_EQ(fixtures::names_in(out_), std::vector<std::string>{"Live_ What_.wav"});
}

// Names are reserved when each file's conversion starts: where another program took the planned
// name since (a running conversion's temporary file, or a file), the free-name search goes on past
// the names the batch planned, and the entry and its note name the name written.
TEST_F(PortablePlanning, ANameTakenAfterPlanningGivesTheNextFreeOne) {
    const std::vector<InputFile> inputs = fixtures::inspected(
        {make_flac(dir_ / "in", "Live: What?"), make_flac(dir_ / "in" / "b", "Live: What?")});
    for (const bool by_temporary_file : {true, false}) {
        SCOPED_TRACE(by_temporary_file ? "a running conversion's temporary file" : "a file");
        // Each pass gets its own folder, as files left by the first would shift the names planned
        // in the second.
        const fs::path out = out_ / (by_temporary_file ? "part" : "file");
        fs::create_directories(out);
        std::vector<PlannedConversion> planned = plan(inputs, out, portable_destination(), true);
        ASSERT_EQ(planned.size(), 2u);
        EXPECT_EQ(planned[0].result.output_file, "Live_ What_.wav");
        EXPECT_EQ(planned[1].result.output_file, "Live_ What__2.wav");
        EXPECT_TRUE(fixtures::names_in(out).empty()) << "nothing is reserved before converting";
        // Stays -1 in the pass that uses a plain file, which tells the end of the loop that there
        // is nothing to close.
        int locked = -1;
        if (by_temporary_file) {
            // This is the final name with a dot in front and ".part" behind, where the conversion
            // would put its own temporary file. O_EXCL makes the open fail if planning had already
            // created one.
            locked = ::open((out / ".Live_ What_.wav.part").c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            ASSERT_GE(locked, 0);
            // The lock is what marks the file as in use; an unlocked one would be removed as a
            // leftover. flock locks belong to the open file, so this one also conflicts with a
            // second open in the same process, which is where the batch runs.
            ASSERT_EQ(::flock(locked, LOCK_EX), 0);
        } else {
            fixtures::write_bytes(out / "Live_ What_.wav", "another program's");
        }
        const std::vector<ConversionResult> done = run(std::move(planned));
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0].status, ConversionStatus::ok) << done[0].reason.value_or("");
        // The planned name is taken, and "Live_ What__2.wav" is promised to the second input
        // although it is not on disk yet, so the search ends at 3. The second input then keeps the
        // name it was planned with.
        EXPECT_EQ(done[0].output_file, "Live_ What__3.wav");
        EXPECT_EQ(done[0].notes,
                  std::vector<std::string>{"Note: named \"Live_ What__3.wav\" (the destination "
                                           "does not allow \":\" or \"?\" in names)"});
        EXPECT_EQ(done[1].output_file, "Live_ What__2.wav");
        EXPECT_EQ(fixtures::probe_stream(out / "Live_ What__3.wav", "channels"), "2");
        // Closing the descriptor releases the lock, so it has to wait until the batch is done.
        if (locked >= 0) ::close(locked);
    }
}

// An image of three tracks with a sheet beside it.
fs::path make_image(const fs::path& folder, const std::vector<std::string>& titles) {
    fs::create_directories(folder);
    const fs::path image =
        fixtures::make_wav(folder, "album.wav", 44100, 2, WavEncoding::pcm16, 3.0);
    // The sheet names the WAV written just above, so the two file names must stay the same.
    std::string sheet = "FILE \"album.wav\" WAVE\n";
    // Track i starts at second i, so three titles fill the three-second image with one second
    // each. Numbers and times are written with a fixed leading zero, which suits fewer than ten
    // tracks, and a title must not contain a double quote.
    for (std::size_t i = 0; i < titles.size(); ++i)
        sheet += "  TRACK 0" + std::to_string(i + 1) + " AUDIO\n    TITLE \"" + titles[i] +
                 "\"\n    INDEX 01 00:0" + std::to_string(i) + ":00\n";
    fixtures::write_bytes(folder / "album.cue", sheet);
    return image;
}

TEST_F(PortablePlanning, SplitTracksGetPortableNames) {
    const fs::path image = make_image(dir_ / "in", {"Part 1: Intro", "Why?", "Coda"});
    ConversionOptions options;
    // Turns the one input into an entry per track, named from its number and its title in the
    // sheet.
    options.split_tracks = true;
    const std::vector<ConversionResult> done =
        run(plan(fixtures::inspected({image}), out_, portable_destination(), true, options));
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].output_file, "01 - Part 1_ Intro.wav");
    EXPECT_EQ(done[0].notes.front(),
              "Note: named \"01 - Part 1_ Intro.wav\" (the destination does not allow \":\" in "
              "names)");
    EXPECT_EQ(done[1].output_file, "02 - Why_.wav");
    EXPECT_EQ(done[1].notes.front(),
              "Note: named \"02 - Why_.wav\" (the destination does not allow \"?\" in names)");
    EXPECT_EQ(done[2].output_file, "03 - Coda.wav");
    // "Coda" has nothing to replace, so notes are given per track and not for the whole image.
    EXPECT_TRUE(done[2].notes.empty());
    for (const ConversionResult& track : done)
        EXPECT_EQ(track.status, ConversionStatus::ok) << track.reason.value_or("");
    EXPECT_EQ(
        fixtures::names_in(out_),
        (std::vector<std::string>{"01 - Part 1_ Intro.wav", "02 - Why_.wav", "03 - Coda.wav"}));
}

// The expected stem is the same with and without a number, because the cut already leaves room for
// one.
struct LongTitle {
    const char* name;
    std::string title;
    NameLimit limit;
    std::string stem;  // the track's name without its extension
};

// Lets GoogleTest print a row by its name; without it a failure would dump the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const LongTitle& c) {
    return out << c.name;
}

class LongTrackTitles : public testing::TestWithParam<LongTitle> {};

// A title longer than a name may be is cut to fit, with room left for "_99"; where the test's
// own file system can hold the name (it counts bytes), it is written.
TEST_P(LongTrackTitles, AreShortenedToFitTheDestination) {
    const LongTitle& c = GetParam();
    Destination destination;
    destination.name_limit = c.limit;
    const std::string stem = "01 - " + c.title;
    // Candidate 1 is the plain name and candidate 99 adds "_99". Both start from the same cut
    // stem, so the files of one numbered series differ only in their number.
    EXPECT_EQ(output_candidate_name({stem, true, destination}, FormatType::wav, 1).name,
              c.stem + ".wav");
    EXPECT_EQ(output_candidate_name({stem, true, destination}, FormatType::wav, 99).name,
              c.stem + "_99.wav");
    // A name of the input's own is left as it is.
    EXPECT_EQ(output_candidate_name({stem, false, destination}, FormatType::wav, 1).name,
              stem + ".wav");
    // The UTF-16 row expects 243 characters of three bytes, 729 bytes for the title alone, which a
    // file system that counts bytes cannot hold. That row ends with the name checks.
    if (c.limit != NameLimit::bytes_255) return;

    fixtures::TempDir dir;
    // The long title now comes from a sheet, so the cut is also tested on the way through
    // planning, writing and renaming.
    const fs::path image = make_image(dir / "in", {c.title, "Two"});
    ConversionOptions options;
    options.split_tracks = true;
    const std::vector<ConversionResult> done =
        run(plan(fixtures::inspected({image}), dir.path(), destination, true, options));
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].status, ConversionStatus::ok) << done[0].reason.value_or("");
    EXPECT_EQ(done[0].output_file, c.stem + ".wav");
    EXPECT_TRUE(fs::exists(dir / (c.stem + ".wav")));
    // The short title beside it is not touched: a cut applies to the track that needs it.
    EXPECT_EQ(done[1].output_file, "02 - Two.wav");
}

// std::string's own repeating constructor takes a single char, and the note character used below
// is three bytes long in UTF-8.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// "01 - " and "_99.wav" leave 243 for the title.
INSTANTIATE_TEST_SUITE_P(
    Limits, LongTrackTitles,
    testing::Values(LongTitle{"Bytes", repeated("x", 300), NameLimit::bytes_255,
                              "01 - " + repeated("x", 243)},
                    // 81 of the three-byte characters fill 243 bytes.
                    LongTitle{"BytesAtACharacter", repeated("\u266b", 100), NameLimit::bytes_255,
                              "01 - " + repeated("\u266b", 81)},
                    LongTitle{"Utf16Units", repeated("\u266b", 300), NameLimit::utf16_units_255,
                              "01 - " + repeated("\u266b", 243)}),
    [](const testing::TestParamInfo<LongTitle>& info) { return std::string(info.param.name); });

}  // namespace
