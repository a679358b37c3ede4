/*
 * Runs the real program on short generated audio files and checks its exit status, both output
 * streams and the files it leaves. Each test has a temporary folder of its own, fills it with
 * inputs and runs the program inside it, so relative arguments and outputs stay there. The
 * statuses expected are 0 when no file failed, skipped ones included, 1 when a file failed, and 2
 * when the arguments leave nothing to run. Sound is compared as decoded samples, since containers
 * differ in their bytes. Where the result depends on how the program was built, the availability
 * flags choose the expectation.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <unistd.h>

#include "availability.h"
#include "cli_run.h"
#include "common/text_util.h"
#include "support/fixtures.h"
#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using fixtures::WavEncoding;

// The parentheses matter: with braces this would be a text of two characters, the one with code 50
// and "=".
const std::string kRule(50, '=');

// The whole closing block with its blank lines, so that a test can also check that nothing follows
// it. summary(0, 0, 1) has "Completed: Success=0, Failed=0, Skipped=1" between two rules.
std::string summary(int success, int failed, int skipped) {
    return "\n" + kRule + "\nCompleted: Success=" + std::to_string(success) +
           ", Failed=" + std::to_string(failed) + ", Skipped=" + std::to_string(skipped) + "\n" +
           kRule + "\n\n";
}

class Cli : public testing::Test {
  protected:
    // A WAV of 0.05 seconds at 44.1 kHz, 16 bit, stereo, which is CD format already: converting it
    // to cd_wav is a skip, not a conversion. The name may lead into a subfolder, which the tests
    // create beforehand.
    fs::path cd_wav(const std::string& name) {
        return fixtures::make_wav(dir_.path(), name, 44100, 2, WavEncoding::pcm16, 0.05);
    }
    fixtures::TempDir dir_;
};

TEST_F(Cli, SkippedFlacPrintsTheLogEntryAndSummaryExactly) {
    // src.wav stays in the folder as the encoder's source, but it is not an argument and so does
    // not count in "[1/1]".
    fixtures::make_flac(cd_wav("src.wav"), dir_ / "song.flac");
    const CliRun run = run_cli(dir_.path(), {"--to", "flac", "song.flac"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "[1/1] song.flac \u2192 song.flac\n"
              "       Input: 44.1kHz / 16bit / FLAC\n"
              "       Output: FLAC (compression: 8)\n"
              "       ... SKIPPED (Same format)\n"
              "\n" +
                  summary(0, 0, 1));
}

TEST_F(Cli, CdFormatWavIsAlreadyCdFormat) {
    cd_wav("song.wav");
    const CliRun run = run_cli(dir_.path(), {"--to", "cd_wav", "song.wav"});
    EXPECT_EQ(run.status, 0);
    // The entry names the output the file would have had, with "_cd" to keep it apart from its
    // source, although nothing is written.
    EXPECT_EQ(run.out,
              "[1/1] song.wav \u2192 song_cd.wav\n"
              "       Input: 44.1kHz / 16bit / WAV\n"
              "       Output: CD WAV (44.1kHz / 16bit)\n"
              "       ... SKIPPED (Already CD format)\n"
              "\n" +
                  summary(0, 0, 1));
    EXPECT_FALSE(fs::exists(dir_ / "song_cd.wav"));
}

TEST_F(Cli, UsageErrorsExitWithTwoAndConvertNothing) {
    cd_wav("song.wav");
    // A folder below a plain file cannot be created whatever the user's rights are, so the case
    // that uses it fails for root as well.
    fixtures::write_bytes(dir_ / "plain", "a file where a folder is asked for");
    // Most cases name the good song.wav, so that the one wrong option is the reason for the
    // refusal. In "nothing_accepted" neither file exists, which leaves an empty list.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"no_arguments", {}, "missing --to FORMAT"},
        {"unknown_option", {"--to", "flac", "--fast", "song.wav"}, "unknown option --fast"},
        {"unknown_format", {"--to", "mp3", "song.wav"}, "unknown format mp3"},
        {"missing_value", {"--to"}, "needs a value"},
        {"no_path", {"--to", "flac"}, "no PATH given"},
        {"nothing_accepted", {"--to", "flac", "x.mp3", "gone.wav"}, "No files selected"},
        {"output_folder_uncreatable",
         {"--to", "flac", "--out", "plain/sub", "song.wav"},
         "cannot create output folder plain/sub"},
        {"no_jobs", {"--to", "flac", "--jobs", "0", "song.wav"}, "--jobs takes a number from 1"},
        {"too_many_jobs", {"--to", "flac", "--jobs=65", "song.wav"}, "not 65"},
        {"jobs_not_a_number", {"--to", "flac", "--jobs", "two", "song.wav"}, "not two"},
    };
    for (const auto& c : cases) {
        const CliRun run = run_cli(dir_.path(), c.args);
        EXPECT_EQ(run.status, 2) << c.name;
        // Standard output stays empty on a usage error: whoever reads the log from a pipe gets no
        // message mixed into it.
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    // One check after the loop is enough, as the cases share the folder and song.flac is the name
    // that a wrongly started run to FLAC would leave beside its input.
    EXPECT_FALSE(fs::exists(dir_ / "song.flac"));
}

// The plan of a dry run names what each file would become and creates nothing, not even the
// output folder.
TEST_F(Cli, ADryRunPrintsThePlanAndCreatesNothing) {
    cd_wav("a.wav");
    fixtures::make_flac(cd_wav("other.wav"), dir_ / "a.flac");
    // Both a.wav and a.flac would become a.m4a, so the second is planned as a_2.m4a. The repeated
    // a.flac is dropped as a duplicate, which is why the count is 2 and not 3.
    const CliRun run = run_cli(
        dir_.path(), {"--to", "alac", "--out", "out", "--dry-run", "a.wav", "a.flac", "a.flac"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[1/2] a.wav \u2192 a.m4a\n[2/2] a.flac \u2192 a_2.m4a\n");
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    const CliRun same = run_cli(dir_.path(), {"--to", "flac", "--dry-run", "a.flac"});
    EXPECT_EQ(same.out, "[1/1] a.flac: skipped (Same format)\n");

    // However the inputs' paths are spelled, the dry run plans the names the run takes...
    const std::vector<std::string> spelled = {"--to", "alac", "a.wav",
                                              (dir_ / "sub" / ".." / "a.flac").string()};
    // The folder must exist, since the system resolves "sub/.." only through a real folder. One
    // input is spelled relative and the other absolute, yet their outputs share a folder and must
    // still be seen to clash.
    fs::create_directory(dir_ / "sub");
    std::vector<std::string> dry_args = spelled;
    dry_args.emplace_back("--dry-run");
    // The dry run goes first: after the real one, a.m4a and a_2.m4a would exist and the plan would
    // have to take other names.
    EXPECT_EQ(run_cli(dir_.path(), dry_args).out,
              "[1/2] a.wav \u2192 a.m4a\n[2/2] a.flac \u2192 a_2.m4a\n");
    const CliRun real = run_cli(dir_.path(), spelled);
    // Only this line is searched for, because a real run's entry goes on with input, output and
    // status lines.
    EXPECT_NE(real.out.find("[2/2] a.flac \u2192 a_2.m4a\n"), std::string::npos) << real.out;
    // ...and stops where the run would.
    const CliRun blocked =
        run_cli(dir_.path(), {"--to", "alac", "--dry-run", "--out", "a.wav/out", "a.flac"});
    // a.wav is a file, so no folder can be made below it, and the dry run has to report that with
    // the status of a real run.
    EXPECT_EQ(blocked.status, 2);
    EXPECT_NE(blocked.err.find("cannot create output folder a.wav/out"), std::string::npos)
        << blocked.err;
}

// A failure names the file, not its path, and gives the system's own reason.
TEST_F(Cli, FailuresNameTheFileAndTheSystemsReason) {
    cd_wav("a.wav");
    // No one may write in it but root, and the run goes as "nobody" under root.
    fs::create_directory(dir_ / "locked");
    // Anyone may list and enter the folder, but the owner has no write right either, so the run is
    // also refused when the tests do not run as root.
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    // "nobody" has to enter the test folder and read a.wav, and the second run writes its output
    // here.
    fs::permissions(dir_.path(), fs::perms::all);
    const CliRun run =
        run_cli(dir_.path(), {"--to", "alac", "--out", "locked", "a.wav"}, /*unprivileged=*/true);
    // The output folder exists, so this is not the usage error with status 2: the file fails when
    // its output is to be created.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("       ... FAILED (Conversion failed: cannot create a.m4a: Permission "
                           "denied)\n"),
              std::string::npos)
        << run.out;

    // Without any rights, even the owner cannot open the file, so this holds for an ordinary user
    // as well as for "nobody".
    fs::permissions(dir_ / "a.wav", fs::perms::none);
    const CliRun unreadable = run_cli(dir_.path(), {"--to", "alac", "a.wav"}, true);
    EXPECT_NE(unreadable.out.find("       ... FAILED (Conversion failed: cannot open the file: "
                                  "Permission denied)\n"),
              std::string::npos)
        << unreadable.out;
}

// --json: one object per file, in list order, that a JSON reader takes.
TEST_F(Cli, JsonLinesDescribeEveryFile) {
    const fs::path wav = cd_wav("a.wav");
    fixtures::make_flac(wav, dir_ / "b.flac");
    // The name has an accepted extension, so the file gets into the list and fails in its
    // conversion instead of being refused beforehand.
    fixtures::write_bytes(dir_ / "c.flac", "not a flac file");
    const CliRun run =
        run_cli(dir_.path(), {"--to", "wav", "--json", "--jobs", "2", "a.wav", "b.flac", "c.flac"});
    EXPECT_EQ(run.status, 1) << run.err;
    // The reader prints one line per object. Paths are cut to their last part because the
    // temporary folder's name varies, and of the notes and seconds only the types are printed,
    // since the time differs from run to run.
    const std::string reader =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    print(o['status'], o['input'].split('/')[-1], (o['output'] or '-').split('/')[-1],\n"
        "          o['reason'], type(o['notes']).__name__, type(o['seconds']).__name__)\n";
    fixtures::write_bytes(dir_ / "report.jsonl", run.out);
    const ToolResult parsed =
        run_tool({"/usr/bin/python3", "-c", reader, (dir_ / "report.jsonl").string()});
    // A skipped file has no output, shown as "-", while a failed one still names the output it was
    // to have. A successful file's reason is null, which Python prints as None. The order is the
    // list's although two jobs ran.
    EXPECT_EQ(parsed.output,
              "skipped a.wav - Same format list float\n"
              "ok b.flac b.wav None list float\n"
              "failed c.flac c.wav Conversion failed: not a FLAC file list float\n")
        << run.out;
}

// On a terminal standard error carries one progress line, redrawn in place; through a pipe
// nothing of it appears.
TEST_F(Cli, AProgressLineOnlyOnATerminal) {
    cd_wav("a.wav");
    cd_wav("b.wav");
    const CliRun piped = run_cli(dir_.path(), {"--to", "flac", "--out", "piped", "a.wav", "b.wav"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Redrawing a line in place needs a carriage return, so its absence shows that no progress was
    // written to the pipe.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    // script(1) runs the program on a pseudo-terminal and copies what it writes.
    const std::string command = std::string(PELDORA_CLI) + " --to flac --jobs 1 --out " +
                                (dir_ / "tty").string() + " " + (dir_ / "a.wav").string() + " " +
                                (dir_ / "b.wav").string();
    const ToolResult shown = run_tool({"script", "-qefc", command, "/dev/null"});
    // The option -e makes script answer the program's own exit status.
    EXPECT_EQ(shown.exit_status, 0);
    // The carriage return goes back to the start of the line and the escape sequence erases it, so
    // a shorter text leaves no rest of a longer one. The terminal carries both streams, which is
    // why the summary is found in the same output.
    EXPECT_NE(shown.output.find("\r\033[K[1/2]"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("left"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("Completed: Success=2"), std::string::npos) << shown.output;
}

TEST_F(Cli, HelpAndVersion) {
    const CliRun help = run_cli(dir_.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match at the very start only, so this asks whether the text begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: peldora-cli --to FORMAT", 0), 0u);
    // The statuses follow the shell's custom of 128 plus the signal's number: SIGINT is 2, SIGTERM
    // 15 and SIGHUP 1.
    for (const char* status : {"130 for Ctrl+C (SIGINT)", "143 for SIGTERM", "129 for SIGHUP"})
        EXPECT_NE(help.out.find(status), std::string::npos) << status;
    const CliRun version = run_cli(dir_.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("peldora-cli ", 0), 0u);
}

TEST_F(Cli, RefusedCandidatesGoToStandardErrorAndTheRunGoesOn) {
    fs::create_directory(dir_ / "album");
    fixtures::make_flac(cd_wav("src.wav"), dir_ / "album" / "b.flac");
    // The extension's mixed case must not keep the file out, and the output's extension is written
    // in lower case.
    fs::copy_file(dir_ / "album" / "b.flac", dir_ / "album" / "A.Flac");
    fixtures::write_bytes(dir_ / "album" / "notes.mp3", "x");
    // The extension is accepted but the content is not, so the file is refused by name; notes.mp3
    // beside it is passed over in silence.
    fixtures::write_bytes(dir_ / "album" / "aac.m4a", "not alac");
    // The folder, then a file of it again (a duplicate), then a name starting with "-".
    fs::copy_file(dir_ / "album" / "b.flac", dir_ / "-x.flac");
    // The doubled slash must not hide that album/b.flac came with the folder already. After "--" a
    // name with a leading "-" is a path and not an option. Three files remain: two from the folder
    // and -x.flac.
    const CliRun run =
        run_cli(dir_.path(), {"--to", "flac", "album", "album//b.flac", "x.mp3", "--", "-x.flac"});
    // Refused candidates do not change the exit status as long as something is left to run.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("[1/3] A.Flac \u2192 A.flac\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[2/3] b.flac \u2192 b.flac\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[3/3] -x.flac \u2192 -x.flac\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("album/aac.m4a: not a supported audio file"), std::string::npos);
    EXPECT_NE(run.err.find("album//b.flac: already in the list"), std::string::npos);
    EXPECT_NE(run.err.find("x.mp3: no such file or folder"), std::string::npos);
    EXPECT_EQ(run.err.find("notes.mp3"), std::string::npos);  // a folder gives only audio files
}

TEST_F(Cli, AFailedFileExitsWithOneAndTheOthersStillConvert) {
    fixtures::write_bytes(dir_ / "broken.flac", "not a flac file");
    // This file is in CD format already, so it ends as skipped and not converted; its entry shows
    // that the run went on after the failure before it.
    cd_wav("fine.wav");
    const CliRun run =
        run_cli(dir_.path(), {"--to", "cd_wav", "--out", "out/deep", "broken.flac", "fine.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("       ... FAILED (Conversion failed: not a FLAC file)\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("       ... SKIPPED (Already CD format)\n"), std::string::npos);
    EXPECT_NE(run.out.find(summary(0, 1, 1)), std::string::npos);
    // Both levels of the output folder are created, although no file ends up in it.
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "deep"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "deep" / "broken_cd.wav"));
    // The CD WAV error line goes to standard error, where this build converts CD WAV at all.
    const bool line_printed =
        run.err.find("CD WAV conversion error: not a FLAC file\n") != std::string::npos;
    // Compared with the flag and not just expected: a build without CD WAV conversion must not
    // print the line at all.
    EXPECT_EQ(line_printed, CD_WAV_AVAILABLE) << run.err;
    EXPECT_EQ(run.out.find("CD WAV conversion error"), std::string::npos);
}

// After the summary, each file that failed again, in list order, with its reason: a long log's
// failures are found at its end. --json keeps to its objects.
TEST_F(Cli, FailedFilesAreNamedAgainAfterTheSummary) {
    cd_wav("a.wav");
    fixtures::write_bytes(dir_ / "b.flac", "not a flac file");
    cd_wav("c.wav");
    fixtures::write_bytes(dir_ / "d.flac", "not a flac file either");
    // Good and broken files alternate and two jobs run, so the order of the failure lines cannot
    // come from the order of finishing by design: it has to be the list's.
    const std::vector<std::string> args = {"--to", "alac",  "--jobs", "2",     "--out",
                                           "out",  "a.wav", "b.flac", "c.wav", "d.flac"};
    const CliRun run = run_cli(dir_.path(), args);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string end = summary(2, 2, 0) +
                            "Failed: b.flac: not a FLAC file\n"
                            "Failed: d.flac: not a FLAC file\n";
    // Without this check a shorter output would make the subtraction below wrap around, and substr
    // would throw instead of showing the output.
    ASSERT_GE(run.out.size(), end.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << run.out;
    EXPECT_EQ(run.out.find("Failed: a.wav"), std::string::npos) << run.out;

    std::vector<std::string> json_args = args;
    json_args.insert(json_args.begin(), "--json");
    // The list has 11 items with --json in front, the last four of them the inputs, so 11 - 5 = 6
    // is the value of --out.
    json_args[json_args.size() - 5] = "json";  // another output folder
    const CliRun json = run_cli(dir_.path(), json_args);
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(json.out.find("Failed:"), std::string::npos) << json.out;
    // Four files give four lines: neither a summary nor failure lines are added to the objects.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 4) << json.out;
}

TEST_F(Cli, AFolderWithoutReadRightsIsNamedAndGivesNothing) {
    fs::create_directory(dir_ / "locked");
    cd_wav("locked/song.wav");
    // The file is written first, then the rights are cut to entering only: the folder can be
    // passed through but not listed.
    fs::permissions(dir_ / "locked",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    const CliRun run = run_cli(dir_.path(), {"--to", "flac", "locked"}, /*unprivileged=*/true);
    // The unreadable folder was the only argument, so the list stays empty and the run ends as a
    // usage error, not as a failed file.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("locked: cannot read folder: Permission denied"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("No files selected"), std::string::npos);
}

TEST_F(Cli, AFolderTreeKeepsItsPathsAndASecondRunWithSkipConvertsNothing) {
    for (const char* folder : {"music/Artist/Album/CD2", "music/Locked"})
        fs::create_directories(dir_ / folder);
    cd_wav("music/top.wav");
    cd_wav("music/Artist/Album/01.wav");
    cd_wav("music/Artist/Album/CD2/02.wav");
    cd_wav("music/Locked/hidden.wav");
    // The link leads from music/Artist back to music, so a listing that followed it would meet the
    // same files again and again.
    fs::create_directory_symlink("..", dir_ / "music/Artist/loop");
    fs::permissions(dir_ / "music/Locked",
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    // Written by "nobody" when the test runs as root.
    fs::create_directory(dir_ / "out");
    fs::permissions(dir_ / "out", fs::perms::all);
    const std::vector<std::string> args = {"--to", "flac", "--recursive", "--out", "out", "music"};

    const CliRun first = run_cli(dir_.path(), args, /*unprivileged=*/true);
    // The locked folder is reported but does not count as a failed file, as the status of 0 shows.
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("Locked: cannot read folder: Permission denied"), std::string::npos)
        << first.err;
    // Depth first, each folder's own files before its subfolders'; the link is not followed.
    // Entries name files by their paths below the folder given: a library holds many "01".
    const std::vector<std::string> order = {
        "[1/3] top.wav \u2192 top.flac\n",
        "[2/3] Artist/Album/01.wav \u2192 Artist/Album/01.flac\n",
        "[3/3] Artist/Album/CD2/02.wav \u2192 Artist/Album/CD2/02.flac\n"};
    std::size_t at = 0;
    for (const std::string& entry : order) {
        // Each search starts where the previous entry was found, so the entries must come in this
        // order. Once one is missing, at is npos and the later searches fail too.
        at = first.out.find(entry, at);
        EXPECT_NE(at, std::string::npos) << entry << " in\n" << first.out;
    }
    for (const char* output :
         {"out/top.flac", "out/Artist/Album/01.flac", "out/Artist/Album/CD2/02.flac"}) {
        EXPECT_TRUE(fs::is_regular_file(dir_ / output)) << output;
        // flac's own test mode decodes the whole file, which shows more than that a file of that
        // name exists.
        EXPECT_EQ(fixtures::run_command({"flac", "-s", "-t", (dir_ / output).string()}), 0);
    }
    EXPECT_FALSE(fs::exists(dir_ / "out/Artist/loop"));
    // Kept to prove after the second and third run that this output was not written again.
    const std::string converted = fixtures::read_bytes(dir_ / "out/Artist/Album/01.flac");

    std::vector<std::string> again = args;
    again.insert(again.begin(), {"--existing", "skip"});
    const CliRun second = run_cli(dir_.path(), again, /*unprivileged=*/true);
    EXPECT_EQ(second.status, 0);
    // With skip the entry names the plain output that exists, not a new name such as 01_2.flac.
    EXPECT_NE(second.out.find("[2/3] Artist/Album/01.wav \u2192 Artist/Album/01.flac\n"),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("... SKIPPED (Output exists)"), std::string::npos);
    // ends_with also shows that no line about a failed file follows the summary.
    EXPECT_TRUE(second.out.ends_with(summary(0, 0, 3))) << second.out;
    EXPECT_EQ(fixtures::read_bytes(dir_ / "out/Artist/Album/01.flac"), converted);

    // Without skip, nothing is overwritten either: the outputs take new names.
    const CliRun third = run_cli(dir_.path(), args, /*unprivileged=*/true);
    EXPECT_EQ(third.status, 0);
    // 02.flac is taken since the first run, so the third writes 02_2.flac beside it.
    EXPECT_TRUE(fs::is_regular_file(dir_ / "out/Artist/Album/CD2/02_2.flac"));
    EXPECT_EQ(fixtures::read_bytes(dir_ / "out/Artist/Album/01.flac"), converted);
}

TEST_F(Cli, ExistingTakesSkipOrRename) {
    cd_wav("song.wav");
    const CliRun run = run_cli(dir_.path(), {"--to", "flac", "--existing", "keep", "song.wav"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--existing takes skip or rename, not keep"), std::string::npos);
    // A wrong value stops the run before any file is converted; it does not fall back to one of
    // the two choices.
    EXPECT_FALSE(fs::exists(dir_ / "song.flac"));
}

TEST_F(Cli, OddNamesConvertAsFiles) {
    // Spaces, quotes, non-ASCII letters, a leading "-" and a protocol-like "concat:" prefix:
    // each must reach ffmpeg as a plain file name.
    const fs::path source = cd_wav("src.wav");
    // Read as a protocol, the last name would give other.wav's audio twice.
    fixtures::make_wav(dir_.path(), "other.wav", 8000, 1, WavEncoding::pcm16, 0.05);
    // With ".wav" added, the last name reads "concat:other.wav|other.wav", two inputs in ffmpeg's
    // concat protocol. other.wav is 8 kHz mono, so its samples cannot pass for those of src.wav.
    const std::vector<std::string> stems = {"a  b", "it's \"q\"", "Björk – 東京", "-y",
                                            "concat:other.wav|other"};
    // The "--" is needed for "-y.wav", which would otherwise be taken for an option.
    std::vector<std::string> args = {"--to", "alac", "--"};
    for (const auto& stem : stems) {
        fs::copy_file(source, dir_ / (stem + ".wav"));
        args.push_back(stem + ".wav");
    }
    const CliRun run = run_cli(dir_.path(), args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const auto& stem : stems) {
        const fs::path output = dir_ / (stem + ".m4a");
        EXPECT_EQ(fixtures::probe_stream(output, "codec_name"), "alac") << stem;
        // ALAC is lossless, so the samples must match exactly and not just roughly.
        EXPECT_EQ(fixtures::decode_s32(output), fixtures::decode_s32(source)) << stem;
    }
}

TEST_F(Cli, NotesAndReasonsReachTheLog) {
    const fs::path quad_wav =
        fixtures::make_wav(dir_.path(), "quad.wav", 48000, 4, WavEncoding::pcm16, 0.1);
    ASSERT_EQ(fixtures::run_command({"flac", "--silent", "--channel-map=none", "-o",
                                     (dir_ / "quad.flac").string(), quad_wav.string()}),
              0);
    fixtures::make_flac(
        fixtures::make_wav(dir_.path(), "whole.wav", 44100, 2, WavEncoding::pcm16, 0.5),
        dir_ / "damaged.flac");
    std::string bytes = fixtures::read_bytes(dir_ / "damaged.flac");
    // XOR with a value other than zero surely changes each of these 40 bytes. The first half of
    // the file stays as it was, so the file still begins as FLAC and the damage shows up only in
    // decoding.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 40; ++i) bytes[i] ^= 0x5A;
    fixtures::write_bytes(dir_ / "damaged.flac", bytes);

    const CliRun run = run_cli(dir_.path(), {"--to", "alac", "quad.flac", "damaged.flac"});
    // One failed file is enough for status 1, although quad.flac converts.
    EXPECT_EQ(run.status, 1);
    if (SNDFILE_AVAILABLE) {
        EXPECT_NE(run.out.find("       Output: ALAC (compression: 2)\n"
                               "       Note: Channel layout quad stored as 4.0 (channels kept in "
                               "order)\n"
                               "       ... OK\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(
            run.out.find("       ... FAILED (Conversion failed: the FLAC stream is damaged: "),
            std::string::npos)
            << run.out;
    } else {  // ffmpeg decodes the damaged file with gaps, and says so
        EXPECT_NE(run.out.find("       ... FAILED (Conversion failed: "), std::string::npos);
    }
    // The note promises that the channels keep their order, and equal samples prove it: swapped
    // channels would give another sequence.
    EXPECT_EQ(fixtures::decode_s32(dir_ / "quad.m4a"), fixtures::decode_s32(quad_wav));
    // The damage is met after the conversion has begun, yet no partly written output may remain.
    EXPECT_FALSE(fs::exists(dir_ / "damaged.m4a"));
}

TEST_F(Cli, A32BitFlacBecomesA32BitWavOrFailsWhereFfmpegCannotDecodeIt) {
    const fs::path wav =
        fixtures::make_wav(dir_.path(), "deep.wav", 96000, 2, WavEncoding::pcm32, 0.2);
    fixtures::make_flac(wav, dir_ / "song.flac");
    const CliRun run = run_cli(dir_.path(), {"--to", "wav", "song.flac"});
    if (SNDFILE_AVAILABLE) {
        EXPECT_EQ(run.status, 0) << run.out;
        // The codec is checked as well as the samples, so that the output is known to store 32
        // bits itself.
        EXPECT_EQ(fixtures::probe_stream(dir_ / "song.wav", "codec_name"), "pcm_s32le");
        EXPECT_EQ(fixtures::decode_s32(dir_ / "song.wav"), fixtures::decode_s32(wav));
    } else {
        // Such a build must refuse the file with a reason and leave no output behind.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("... FAILED (Conversion failed: ffmpeg cannot decode 32-bit FLAC)"),
                  std::string::npos)
            << run.out;
        EXPECT_FALSE(fs::exists(dir_ / "song.wav"));
    }
}

// On Linux a backslash is part of a file name: "a\b.wav" is not "a/b.wav".
TEST_F(Cli, ABackslashBelongsToTheFileName) {
    fs::create_directory(dir_ / "a");
    // A decoy in another format: if the backslash were taken for a separator, this 8 kHz mono file
    // would be converted instead, and the samples compared below would differ.
    fixtures::make_wav(dir_ / "a", "b.wav", 8000, 1, WavEncoding::pcm16, 0.05);
    const fs::path named =
        fixtures::make_wav(dir_.path(), "a\\b.wav", 44100, 2, WavEncoding::pcm16, 0.1);
    const CliRun run = run_cli(dir_.path(), {"--to", "flac", "a\\b.wav"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[1/1] a\\b.wav \u2192 a\\b.flac\n"), std::string::npos) << run.out;
    EXPECT_EQ(fixtures::decode_s32(dir_ / "a\\b.flac"), fixtures::decode_s32(named));
    EXPECT_FALSE(fs::exists(dir_ / "a" / "b.flac"));
}

// Ctrl+C or a termination request during a parallel run: the finished file stays whole, the
// ones being written and the reservations of those not started are removed.
TEST_F(Cli, AnInterruptEndsAParallelRunAndLeavesNothingPartial) {
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) cd_wav(name);
    // An ffmpeg that finishes a.m4a only (its encoder, and its decoder in a build that decodes
    // WAV with ffmpeg), so the signal surely comes while b.m4a and c.m4a are being written,
    // before d.wav is started.
    fs::create_directory(dir_ / "slow");
    fixtures::write_bytes(
        dir_ / "slow" / "ffmpeg",
        "#!/bin/sh\ncase \"$*\" in *a.m4a*|*file:a.wav*) exec /usr/bin/ffmpeg \"$@\";; "
        "esac\nexec sleep 60\n");
    fs::permissions(dir_ / "slow" / "ffmpeg", fs::perms::owner_all);
    for (const char* signal : {"INT", "TERM"}) {
        // The second round must start like the first: an old a.m4a would change the output's name,
        // and an old log would end the waiting loop at once. On the first round nothing is there,
        // which remove() accepts.
        for (const char* name : {"a.m4a", "log", "err"}) fs::remove(dir_ / name);
        // Job control, so that the background run does not ignore SIGINT.
        const std::string script =
            std::string(
                "set -m; cd \"$1\" || exit 1; PATH=\"$1/slow:$PATH\" \"$2\" --to alac --jobs 2 "
                "a.wav b.wav c.wav d.wav >log 2>err & pid=$!;"
                "while ! grep -q 'a.wav' log 2>/dev/null; do sleep 0.01; done;"
                "kill -") +
            signal + " $pid; wait $pid; echo $?";
        const ToolResult result =
            run_tool({"sh", "-c", script, "sh", dir_.path().string(), PELDORA_CLI});
        // 128 plus the signal's number: 2 for SIGINT and 15 for SIGTERM. trim() removes the line
        // end that echo adds.
        EXPECT_EQ(trim(result.output), std::string(signal) == "INT" ? "130" : "143");
        EXPECT_EQ(fixtures::decode_s32(dir_ / "a.m4a"), fixtures::decode_s32(dir_ / "a.wav"));
        for (const char* name : {"b.m4a", "c.m4a", "d.m4a"}) {
            EXPECT_FALSE(fs::exists(dir_ / name)) << signal << " " << name;
            // The second name is the hidden one of a file still being written, such as
            // ".b.m4a.part".
            EXPECT_FALSE(fs::exists(dir_ / std::string(".").append(name).append(".part"))) << name;
        }
        const std::string log = fixtures::read_bytes(dir_ / "log");
        EXPECT_NE(log.find("[1/4] a.wav \u2192 a.m4a"), std::string::npos) << log;
        // Every file not converted has its entry, in list order.
        for (const char* entry : {"[2/4] b.wav \u2192 b.m4a\n", "[3/4] c.wav \u2192 c.m4a\n",
                                  "[4/4] d.wav \u2192 d.m4a\n"}) {
            const auto at = log.find(entry);
            // This must stop the test: searched from npos, both finds below would answer npos and
            // compare as equal.
            ASSERT_NE(at, std::string::npos) << entry << log;
            // Both searches start at the entry. Equal positions mean that the first status line
            // after it is the cancelled one, and not that of some later entry.
            EXPECT_EQ(log.find("       ... CANCELLED\n", at), log.find("       ... ", at)) << log;
        }
        // The three are b.wav and c.wav, stopped in their conversion, and d.wav, which was still
        // waiting. They count neither as failed nor as skipped.
        EXPECT_NE(log.find("Completed: Success=1, Failed=0, Skipped=0\n"
                           "Cancelled: 3 files not converted\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(fixtures::read_bytes(dir_ / "err").find("interrupted"), std::string::npos);
    }
}

}  // namespace
