/*
 * Runs small real programs through the tool runner and checks what comes back from them. run_tool
 * is tested as a single call that returns output and exit status or throws, while ToolProcess is
 * driven by hand: write, close the input, read, wait, then look at the errors. ffmpeg_failure
 * starts no process and is given a status and error text directly. The tests need a Unix shell and
 * its usual commands, and the first one also needs ffmpeg installed.
 */
#include "tool_runner.h"

#include "conversion_stopped.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/text_util.h"
#include "support/fixtures.h"

namespace {

// Sets PATH for one test and puts the old value back.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& value) {
        // The value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

TEST(CheckFfmpeg, NeedsBothProgramsOnPath) {
    EXPECT_TRUE(check_ffmpeg());
    fixtures::TempDir dir;
    // Looked up while the full PATH still holds, since sh itself would not be found in the
    // narrowed one. The output ends in a newline, which trim takes off before the path is used.
    const auto real_ffmpeg = fixtures::command_output({"sh", "-c", "command -v ffmpeg"});
    std::filesystem::create_symlink(trim(real_ffmpeg), dir / "ffmpeg");
    // Declared after dir and so destroyed first: PATH is restored before the folder it names goes
    // away.
    ScopedPath only_ffmpeg(dir.path().string());
    EXPECT_FALSE(check_ffmpeg());
}

TEST(RunTool, ArgumentsReachTheProgramUnchanged) {
    // printf repeats its format for each further argument, so every one comes back followed by a
    // bar. A shell in between would have merged the spaces, expanded $HOME or split at the
    // semicolon.
    const std::vector<std::string> args = {"printf",     "%s|", "a  b",     "it's \"q\"",
                                           "Björk 東京", "-i",  "file:x|y", "$HOME;*"};
    const ToolResult result = run_tool(args);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "a  b|it's \"q\"|Björk 東京|-i|file:x|y|$HOME;*|");
}

TEST(RunTool, ReportsTheExitStatus) {
    EXPECT_EQ(run_tool({"sh", "-c", "exit 3"}).exit_status, 3);
    EXPECT_EQ(run_tool({"true"}).exit_status, 0);
}

TEST(RunTool, DrainsAFloodOnStandardErrorWithoutBlocking) {
    // Far more than a pipe holds: a runner that reads only stdout would hang here.
    const ToolResult result =
        run_tool({"sh", "-c",
                  "head -c 3000000 /dev/zero >&2; printf done; head -c 3000000 "
                  "/dev/zero >&2"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "done");
}

TEST(RunTool, TextOutputDropsInvalidUtf8ButRawKeepsEveryByte) {
    // In a raw string the octal escapes reach printf itself, so the child makes the bytes.
    // \303\251 is a valid é; \377 never occurs in UTF-8, \355\240\200 encodes a surrogate, and the
    // final \303 lacks its second byte.
    const std::vector<std::string> args = {"printf", R"(a\377b\303\251c\355\240\200d\303)"};
    EXPECT_EQ(run_tool(args).output, "ab\u00e9cd");
    // The literal is split because a hex escape takes in every hex digit after it: "\xffb" would
    // be read as one escape.
    EXPECT_EQ(run_tool(args, true).output,
              "a\xff"
              "b\xc3\xa9"
              "c\xed\xa0\x80"
              "d\xc3");
}

TEST(RunTool, AProgramThatCannotStartFailsWithTheSystemMessage) {
    try {
        // A failed start must surface as an exception carrying errno, not as a ToolResult with
        // some exit status.
        run_tool({"peldora-no-such-program"});
        FAIL() << "expected a failure to start";
    } catch (const std::system_error& failure) {
        EXPECT_EQ(failure.code().value(), ENOENT);
        EXPECT_NE(std::string(failure.what()).find("No such file or directory"), std::string::npos);
    }
}

TEST(ToolProcess, ReadsLargeOutputInBlocks) {
    ToolProcess process({"head", "-c", "1000003", "/dev/zero"});
    char block[4096];
    std::size_t total = 0;
    std::size_t short_reads = 0;
    // 1000003 bytes are 244 blocks of 4096 and a rest of 579. A read that returned whatever the
    // pipe held at the moment could give more short blocks; 0 marks the end.
    while (const std::size_t got = process.read(block, sizeof block)) {
        total += got;
        if (got < sizeof block) ++short_reads;
    }
    EXPECT_EQ(total, 1000003u);
    EXPECT_EQ(short_reads, 1u);  // only the last block is short
    EXPECT_EQ(process.wait(), 0);
}

TEST(ToolProcess, AStopRequestEndsTheChild) {
    std::stop_source stop;
    // The stop comes while run_tool is waiting on this thread. If it were ignored, the call would
    // return normally after 30 seconds and the expectation would fail.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    // A run the stop ended says so, so that it is told from a child that failed on its own.
    EXPECT_THROW(run_tool({"sleep", "30"}, false, stop.get_token()), ConversionStopped);
    // A thread still joinable when destroyed ends the whole program, so this must be reached;
    // EXPECT_THROW also catches exceptions of another type.
    stopper.join();
}

TEST(ToolProcess, FeedsInputAndSurvivesAChildThatStopsReading) {
    // The child reads five bytes of its input and ends; writing on must answer false, not end
    // this process with SIGPIPE.
    ToolProcess process({"sh", "-c", "head -c 5 >/dev/null; echo gone >&2"}, {}, true);
    // 8 MiB is far more than a pipe buffers, so the write cannot finish before the child is gone.
    const std::string data(8 << 20, 'x');
    EXPECT_FALSE(process.write_input(data.data(), data.size()));
    EXPECT_EQ(process.wait(), 0);
    EXPECT_EQ(process.errors(), "gone\n");

    ToolProcess counter({"wc", "-c"}, {}, true);
    ASSERT_TRUE(counter.write_input(data.data(), 1000));
    // wc prints its count only at the end of its input, so without this the read below would wait
    // forever.
    counter.close_input();
    char text[32] = {};
    // One byte less than the array leaves a terminating zero for the string made from it.
    counter.read(text, sizeof text - 1);
    EXPECT_EQ(std::string(text), "1000\n");
    EXPECT_EQ(counter.wait(), 0);
}

// An exit status of 0 does not mean success here: an error line alone counts as a failure. Blank
// lines at the end are passed over, and a bracketed prefix is removed only when it holds an
// address, as the last row shows.
TEST(FfmpegFailure, IsTheLastErrorLineWithoutItsAddressOrTheExitStatus) {
    const struct {
        int status;
        const char* errors;
        std::optional<std::string> failure;
    } cases[] = {
        {0, "", std::nullopt},
        {1, "", "ffmpeg exited with status 1"},
        {0,
         "[flac @ 0x55d0c1a2e640] invalid residual\n"
         "Error while decoding stream #0:0: Invalid data found when processing input\n",
         "Error while decoding stream #0:0: Invalid data found when processing input"},
        {1, "[out#0/wav @ 0x1] No space left on device\n\n", "No space left on device"},
        {0, "[not an address] kept\n", "[not an address] kept"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ffmpeg_failure(c.status, c.errors), c.failure) << c.errors;
}

}  // namespace
