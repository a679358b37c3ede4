// Every kind of bad or awkward input, into every output format, the way a front end takes it: the
// input list's rules first, then the conversion (and the conversion alone for a file the list
// refuses, as for one that changed after it was listed). Nothing crashes, the input keeps its
// bytes, a file already at the output's name keeps its bytes, a failure leaves no output, says
// why and lets the next file convert, and awkward names convert like any other.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/conversion_log.h"
#include "engine/formats.h"
#include "engine/input_list_rules.h"
#include "plan/output_naming.h"
#include "support/fixtures.h"
#include "support/images.h"
#include "support/mutagen.h"

namespace {

namespace fs = fixtures::fs;
using fixtures::WavEncoding;

enum class Expect { converts, refused };

struct BadInputCase {
    std::string name;
    // Makes the input in the folder; answers its path as the front end gets it.
    std::function<fs::path(const fs::path& dir)> make;
    Expect expect;
    bool relative = false;  // given relative to the working folder, as a shell passes "-x.wav"
    // Refused by the input list's rules alone: the driver would decode it (AAC).
    bool only_the_list_refuses = false;
};

void PrintTo(const BadInputCase& c, std::ostream* out) {
    *out << c.name;
}

}  // namespace

void PrintTo(FormatType format, std::ostream* out) {
    *out << format_facts(format).name;
}

namespace {

// Bytes no reader can take for audio, the same on every run.
std::string garbage(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

fs::path wav_source(const fs::path& dir, const std::string& name) {
    return fixtures::make_wav(dir, name, 44100, 2, WavEncoding::pcm24);
}

fs::path flac_source(const fs::path& dir, const std::string& name) {
    const fs::path wav = wav_source(dir, "source_of_" + name + ".wav");
    fixtures::make_flac(wav, dir / name);
    fs::remove(wav);
    return dir / name;
}

fs::path alac_source(const fs::path& dir, const std::string& name) {
    const fs::path wav = wav_source(dir, "source_of_" + name + ".wav");
    fixtures::make_alac(wav, dir / name);
    fs::remove(wav);
    return dir / name;
}

fs::path source_of(const std::string& container, const fs::path& dir, const std::string& name) {
    if (container == "flac") return flac_source(dir, name);
    if (container == "m4a") return alac_source(dir, name);
    return wav_source(dir, name);
}

fs::path with_bytes(const fs::path& path, const std::string& bytes) {
    fixtures::write_bytes(path, bytes);
    return path;
}

fs::path cut_in_half(const fs::path& path) {
    const std::string bytes = fixtures::read_bytes(path);
    return with_bytes(path, bytes.substr(0, bytes.size() / 2));
}

// Overwrites bytes from `at` on (from the end when negative).
fs::path overwrite(const fs::path& path, long at, const std::string& with) {
    std::string bytes = fixtures::read_bytes(path);
    const std::size_t from =
        at < 0 ? bytes.size() - static_cast<std::size_t>(-at) : static_cast<std::size_t>(at);
    bytes.replace(from, with.size(), with);
    return with_bytes(path, bytes);
}

// A front cover of several MB (a valid PNG of noise, stored uncompressed), attached by mutagen in
// the container's own form.
fs::path with_huge_cover(const fs::path& path) {
    const fs::path cover = path.parent_path() / "huge_cover.png";
    fixtures::write_bytes(cover, fixtures::png_image(1024, 2048));
    if (fixtures::run_command(
            fixtures::mutagen_tool({"write-basic", path.string(), cover.string()})) != 0)
        throw std::runtime_error("mutagen could not attach a cover to " + path.string());
    fs::remove(cover);
    return path;
}

std::vector<BadInputCase> cases() {
    std::vector<BadInputCase> all;
    for (const std::string container : {"wav", "flac", "m4a"}) {
        const std::string file = "input." + container;
        all.push_back({"empty_" + container,
                       [file](const fs::path& dir) { return with_bytes(dir / file, ""); },
                       Expect::refused});
        all.push_back(
            {"garbage_" + container,
             [file](const fs::path& dir) { return with_bytes(dir / file, garbage(4096)); },
             Expect::refused});
        all.push_back({"cut_" + container,
                       [container, file](const fs::path& dir) {
                           return cut_in_half(source_of(container, dir, file));
                       },
                       Expect::refused});
        all.push_back({"huge_cover_" + container,
                       [container, file](const fs::path& dir) {
                           return with_huge_cover(source_of(container, dir, file));
                       },
                       Expect::converts});
    }
    const auto add = [&all](std::string name, std::function<fs::path(const fs::path&)> make,
                            Expect expect, bool relative = false) {
        all.push_back({std::move(name), std::move(make), expect, relative, false});
    };
    add(
        "missing_flac", [](const fs::path& dir) { return dir / "missing.flac"; }, Expect::refused);
    add(
        "missing_wav", [](const fs::path& dir) { return dir / "missing.wav"; }, Expect::refused);
    // Cut off inside its header, before the data chunk.
    add(
        "wav_cut_inside_its_header",
        [](const fs::path& dir) {
            const fs::path wav = wav_source(dir, "input.wav");
            return with_bytes(wav, fixtures::read_bytes(wav).substr(0, 30));
        },
        Expect::refused);
    // No channels in the format chunk.
    add(
        "damaged_wav_header",
        [](const fs::path& dir) {
            return overwrite(wav_source(dir, "input.wav"), 22, std::string(2, '\0'));
        },
        Expect::refused);
    // The stream information's body all ones: no rate, depth or length that fits the frames.
    add(
        "damaged_flac_header",
        [](const fs::path& dir) {
            return overwrite(flac_source(dir, "input.flac"), 8, std::string(34, '\xFF'));
        },
        Expect::refused);
    // Frames with wrong bytes in the middle: their checksums no longer match.
    add(
        "damaged_flac_frames",
        [](const fs::path& dir) {
            const fs::path flac = flac_source(dir, "input.flac");
            return overwrite(flac, static_cast<long>(fs::file_size(flac) / 2), garbage(64));
        },
        Expect::refused);
    // The ALAC decoder's configuration zeroed: the container opens, the audio does not decode.
    add(
        "damaged_m4a",
        [](const fs::path& dir) {
            const fs::path m4a = alac_source(dir, "input.m4a");
            const std::string bytes = fixtures::read_bytes(m4a);
            const std::size_t config = bytes.find("alac", bytes.find("alac") + 4);
            return overwrite(m4a, static_cast<long>(config + 4), std::string(24, '\0'));
        },
        Expect::refused);
    add(
        "unreadable_wav",
        [](const fs::path& dir) {
            const fs::path wav = wav_source(dir, "input.wav");
            fs::permissions(wav, fs::perms::none);
            return wav;
        },
        Expect::refused);
    add(
        "aac_in_m4a",
        [](const fs::path& dir) {
            const fs::path wav = wav_source(dir, "source.wav");
            const fs::path m4a = dir / "input.m4a";
            if (fixtures::run_command({"ffmpeg", "-v", "error", "-y", "-i", wav.string(), "-c:a",
                                       "aac", m4a.string()}) != 0)
                throw std::runtime_error("ffmpeg could not encode AAC");
            fs::remove(wav);
            return m4a;
        },
        Expect::refused);
    all.back().only_the_list_refuses = true;
    add(
        "name_with_quotes",
        [](const fs::path& dir) { return wav_source(dir, "it's \"quoted\" `x`.wav"); },
        Expect::converts);
    // Given as "-input.*" from the working folder, where a tool would take it for an option.
    add(
        "leading_dash_wav", [](const fs::path& dir) { return wav_source(dir, "-input.wav"); },
        Expect::converts, true);
    add(
        "leading_dash_m4a", [](const fs::path& dir) { return alac_source(dir, "-input.m4a"); },
        Expect::converts, true);
    add(
        "non_utf8_name",
        [](const fs::path& dir) { return flac_source(dir, "caf\xE9 \xFF\xFE.flac"); },
        Expect::converts);
    return all;
}

// Runs in another working folder while alive.
class WorkingFolder {
  public:
    explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    fs::path previous_;
};

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A sound file of another format than the target's, in a folder of its own.
fs::path good_source_for(FormatType format, const fs::path& folder) {
    fs::create_directory(folder);
    const fs::path wav = fixtures::make_wav(folder, "good.wav", 48000, 2, WavEncoding::pcm24, 0.2);
    return format == FormatType::flac ? wav : fixtures::make_flac(wav, folder / "good.flac");
}

using Param = std::tuple<BadInputCase, FormatType>;

class BadInputTable : public ::testing::TestWithParam<Param> {};

TEST_P(BadInputTable, NoCrashNothingChangedNothingLeftAndAReason) {
    const auto& [c, format] = GetParam();
    // A build without CD WAV refuses every file for it, with the reason.
    const Expect expect =
        format == FormatType::cd_wav && !CD_WAV_AVAILABLE ? Expect::refused : c.expect;
    // Rights do not stop root from reading.
    if (c.name == "unreadable_wav" && ::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    fixtures::TempDir dir;
    const fs::path made = c.make(dir.path());
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // A file of the user's already at the first output name.
    const std::string stem = made.stem().string();
    const fs::path occupied = out / first_candidate_name(stem, format);
    const std::string occupied_bytes = "the user's own file";
    fixtures::write_bytes(occupied, occupied_bytes);
    const bool input_exists = fs::exists(made);
    const bool input_readable = input_exists && ::access(made.c_str(), R_OK) == 0;
    const std::string input_bytes = input_readable ? fixtures::read_bytes(made) : "";
    const std::set<std::string> beside_input = names_in(dir.path());
    // "Same format" is decided by the extension alone, before the file is read.
    const bool same_format =
        format != FormatType::cd_wav && made.extension() == occupied.extension();

    std::optional<WorkingFolder> in_folder;
    if (c.relative) in_folder.emplace(dir.path());
    const std::string given = c.relative ? made.filename().string() : made.string();

    const InputVerdict verdict = judge_input_candidate(given, {});
    std::optional<ConversionResult> result;
    if (verdict.accepted) {
        result = convert_file(verdict.accepted->file, format, out.string());
    } else {
        EXPECT_EQ(expect, Expect::refused) << describe_rejection(verdict.rejection);
        EXPECT_FALSE(describe_rejection(verdict.rejection).empty());
        // Given to the driver anyway, as a file that changed after it was listed would be, it
        // fails there too.
        if (input_exists && !c.only_the_list_refuses)
            result = convert_file(given, format, out.string());
    }
    in_folder.reset();

    EXPECT_EQ(names_in(dir.path()), beside_input) << "a file was left beside the input";
    EXPECT_EQ(fs::exists(made), input_exists);
    if (input_readable) {
        EXPECT_EQ(fixtures::read_bytes(made), input_bytes) << "input changed";
    }
    EXPECT_EQ(fixtures::read_bytes(occupied), occupied_bytes) << "a file was overwritten";

    std::set<std::string> expected_files = {occupied.filename().string()};
    if (!result) {
        EXPECT_FALSE(verdict.accepted);
    } else if (result->status == ConversionStatus::skipped) {
        EXPECT_TRUE(same_format) << result->reason.value_or("");
        EXPECT_FALSE(result->reason.value_or("").empty());
    } else if (result->status != ConversionStatus::ok) {
        EXPECT_FALSE(same_format);
        const std::string failure = failure_text(*result);
        EXPECT_EQ(expect, Expect::refused) << failure;
        EXPECT_TRUE(failure.starts_with("Conversion failed: ")) << failure;
        EXPECT_GT(failure.size(), std::string("Conversion failed: ").size() + 2) << failure;
        // The next file of a batch still converts.
        const ConversionResult next =
            convert_file(good_source_for(format, dir / "good").string(), format, out.string());
        const bool next_converted = next.status == ConversionStatus::ok;
        EXPECT_EQ(next_converted, format != FormatType::cd_wav || CD_WAV_AVAILABLE)
            << failure_text(next);
        if (next_converted) expected_files.insert(next.output_file);
    } else {
        EXPECT_FALSE(same_format);
        EXPECT_EQ(expect, Expect::converts);
        EXPECT_NE(result->output_file, occupied.filename().string());
        expected_files.insert(result->output_file);
        const fs::path output = out / result->output_file;
        EXPECT_EQ(fixtures::probe_stream(output, "channels"), "2") << output;
    }
    EXPECT_EQ(names_in(out), expected_files) << "partial or unexpected output";
}

std::string case_name(const ::testing::TestParamInfo<Param>& info) {
    return std::get<0>(info.param).name + "_to_" +
           std::string(format_facts(std::get<1>(info.param)).name);
}

INSTANTIATE_TEST_SUITE_P(AllTargets, BadInputTable,
                         ::testing::Combine(::testing::ValuesIn(cases()),
                                            ::testing::Values(FormatType::wav, FormatType::flac,
                                                              FormatType::alac,
                                                              FormatType::cd_wav)),
                         case_name);

}  // namespace
