#include "tools/tool_runner.h"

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
    const auto real_ffmpeg = fixtures::command_output({"sh", "-c", "command -v ffmpeg"});
    std::filesystem::create_symlink(trim(real_ffmpeg), dir / "ffmpeg");
    ScopedPath only_ffmpeg(dir.path().string());
    EXPECT_FALSE(check_ffmpeg());
}

TEST(RunTool, ArgumentsReachTheProgramUnchanged) {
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
    const std::vector<std::string> args = {"printf", R"(a\377b\303\251c\355\240\200d\303)"};
    EXPECT_EQ(run_tool(args).output, "ab\u00e9cd");
    EXPECT_EQ(run_tool(args, true).output,
              "a\xff"
              "b\xc3\xa9"
              "c\xed\xa0\x80"
              "d\xc3");
}

TEST(RunTool, AProgramThatCannotStartFailsWithTheSystemMessage) {
    try {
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
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    // A run the stop ended says so, so that it is told from a child that failed on its own.
    EXPECT_THROW(run_tool({"sleep", "30"}, false, stop.get_token()), ConversionStopped);
    stopper.join();
}

TEST(ToolProcess, FeedsInputAndSurvivesAChildThatStopsReading) {
    // The child reads five bytes of its input and ends; writing on must answer false, not end
    // this process with SIGPIPE.
    ToolProcess process({"sh", "-c", "head -c 5 >/dev/null; echo gone >&2"}, {},
                        ToolProcess::Input::fed);
    const std::string data(8 << 20, 'x');
    EXPECT_FALSE(process.write_input(data.data(), data.size()));
    EXPECT_EQ(process.wait(), 0);
    EXPECT_EQ(process.errors(), "gone\n");

    ToolProcess counter({"wc", "-c"}, {}, ToolProcess::Input::fed);
    ASSERT_TRUE(counter.write_input(data.data(), 1000));
    counter.close_input();
    char text[32] = {};
    counter.read(text, sizeof text - 1);
    EXPECT_EQ(std::string(text), "1000\n");
    EXPECT_EQ(counter.wait(), 0);
}

// What ffmpeg 5.1 wrote to standard error in real failing runs, and the reason each gives.
TEST(FfmpegFailure, IsTheLineThatNamesTheErrorWithoutItsAddressOrLevel) {
    const std::string not_implemented =
        " is not implemented. Update your FFmpeg version to the newest one from Git. If the "
        "problem still occurs, it means that your file has a feature which has not been "
        "implemented.\n";
    const struct {
        const char* name;
        int status;
        std::string errors;
        std::optional<std::string> failure;
    } cases[] = {
        {"nothing said", 0, "", std::nullopt},
        {"only an exit status", 1, "", "ffmpeg exited with status 1"},
        // A 32-bit stereo ALAC: the decoder's frame threads report the missing feature, ffmpeg
        // wraps each in its own error.
        {"32-bit ALAC decoded", 69,
         "[alac @ 0x56109be6dec0] [warning] bps 33" + not_implemented +
             "[alac @ 0x56109be73e80] [warning] bps 33" + not_implemented +
             "[error] Error while decoding stream #0:0: Not yet implemented in FFmpeg, patches "
             "welcome\n"
             "[alac @ 0x56109be96640] [warning] bps 33" +
             not_implemented +
             "[error] Error while decoding stream #0:0: Not yet implemented in FFmpeg, patches "
             "welcome\n",
         "bps 33 is not implemented"},
        // The same run logging errors only: the repeat notice is never the reason.
        {"32-bit ALAC decoded, errors only", 69,
         "Error while decoding stream #0:0: Not yet implemented in FFmpeg, patches welcome\n"
         "    Last message repeated 10 times\n",
         "Error while decoding stream #0:0: Not yet implemented in FFmpeg, patches welcome"},
        // ALAC onto a destination that refuses writes going back in the file.
        {"header refused", 1,
         "[error] Could not write header for output file #0 (incorrect codec parameters ?): "
         "Operation not permitted\n"
         "[error] Error initializing output stream 0:0 -- \n",
         "Could not write header for output file #0 (incorrect codec parameters ?): Operation "
         "not permitted"},
        {"output that cannot seek", 1,
         "[ipod @ 0x5559468477c0] [error] muxer does not support non seekable output\n"
         "[error] Could not write header for output file #0 (incorrect codec parameters ?): "
         "Invalid argument\n"
         "[error] Error initializing output stream 0:0 -- \n",
         "muxer does not support non seekable output"},
        {"missing folder", 1, "[error] file:/nonexist/x.m4a: No such file or directory\n",
         "file:/nonexist/x.m4a: No such file or directory"},
        // Damaged frames: ffmpeg exits 0, and the decoder's own line names the damage.
        {"damaged FLAC", 0, "[flac @ 0x55def0136880] [error] CRC error at PTS 27648\n",
         "CRC error at PTS 27648"},
        {"damaged FLAC, errors only", 0,
         "[flac @ 0x55d0c1a2e640] invalid residual\n"
         "Error while decoding stream #0:0: Invalid data found when processing input\n",
         "invalid residual"},
        {"damaged ALAC", 0,
         "[error] Error while decoding stream #0:0: Invalid data found when processing input\n",
         "Error while decoding stream #0:0: Invalid data found when processing input"},
        {"warnings only", 0,
         "[alac @ 0x55f1] [warning] encoding as 24 bits-per-sample, more is not supported\n",
         std::nullopt},
        {"a damaged cover", 0, "[png @ 0x55f2] [error] IHDR after IDAT\n", std::nullopt},
        {"a line of its own in brackets", 0, "[not an address] kept\n", "[not an address] kept"},
    };
    for (const auto& c : cases) EXPECT_EQ(ffmpeg_failure(c.status, c.errors), c.failure) << c.name;
}

// A long log keeps its first lines, where the first error stands, and its last, all whole.
TEST(ToolProcess, KeepsTheFirstAndLastLinesOfALongLog) {
    ToolProcess process({"sh", "-c",
                         "echo first >&2; i=0; while [ $i -lt 5000 ]; do echo warning $i >&2; "
                         "i=$((i+1)); done; echo last >&2"});
    EXPECT_EQ(process.wait(), 0);
    const std::string& errors = process.errors();
    EXPECT_LE(errors.size(), 16384u);
    EXPECT_EQ(errors.rfind("first\nwarning 0\n", 0), 0u);
    EXPECT_EQ(errors.substr(errors.size() - 18), "warning 4999\nlast\n");
    std::size_t start = 0;
    while (start < errors.size()) {
        const std::size_t end = errors.find('\n', start);
        const std::string line = errors.substr(start, end - start);
        EXPECT_TRUE(line == "first" || line == "last" || line.rfind("warning ", 0) == 0) << line;
        start = end + 1;
    }
}

}  // namespace
