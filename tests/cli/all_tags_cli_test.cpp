// "--all-tags" carries a library's MusicBrainz and ReplayGain fields through every container:
// FLAC → ALAC → WAV → FLAC by peldora-cli, each output read by mutagen. Without it, only the
// fixed set travels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "availability.h"
#include "support/fixtures.h"
#include "support/mutagen.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Stored = std::map<std::string, std::string>;

// Every field mutagen finds, by its stored name, its values joined by " | ".
Stored stored_fields(const fs::path& file) {
    // The tool prints JSON: a list whose first element holds the file's "fields", each a pair of a
    // name and an array of values.
    const std::string output =
        fixtures::command_output(fixtures::mutagen_tool({"dump-all", file.string()}));
    Stored fields;
    // json::parse throws on empty text. An empty map instead lets the caller's comparisons fail
    // one field at a time, each with its name.
    if (output.empty()) return fields;
    const json dump = json::parse(output);
    for (const json& field : dump[0]["fields"]) {
        // operator[] starts a new field with an empty text, so the separator goes in from the
        // second value on: "A" and "B" become "A | B".
        std::string& values = fields[field[0].get<std::string>()];
        for (const json& value : field[1])
            values += (values.empty() ? "" : " | ") + value.get<std::string>();
    }
    return fields;
}

// Answers the path the output should have, worked out from the input's stem: "song.flac" to "alac"
// gives out/song.m4a. This holds only for a folder without an earlier song.m4a, since an existing
// output makes the program take another name. A failed run is recorded by EXPECT and the path is
// returned all the same.
fs::path convert(const fs::path& input, const std::string& format, const fs::path& out,
                 bool all_tags) {
    std::vector<std::string> command = {PELDORA_CLI, "--to", format, "--out", out.string()};
    if (all_tags) command.emplace_back("--all-tags");
    command.push_back(input.string());
    EXPECT_EQ(fixtures::run_command(command), 0);
    const std::string extension = format == "alac" ? ".m4a" : "." + format;
    return out / (input.stem().string() + extension);
}

const std::string kTrackId = "f3bd1c1c-2b0a-4c55-9a8e-6c4c5d7d8e9f";
const std::string kAlbumId = "0d5b8a1c-8d4f-4e36-b0f1-2a3b4c5d6e7f";

// Each field's stored name and value in the three containers.
struct Expected {
    const char* vorbis;
    const char* id3;
    const char* mp4;
    std::string value;
};
// The two identifiers above must be defined before this table, which copies them while the file's
// globals are initialised in order. The title is the one field here that also travels without
// --all-tags.
const std::vector<Expected> kCarried = {
    {"TITLE", "TIT2", "\u00a9nam", "Jóga"},
    {"MUSICBRAINZ_TRACKID", "UFID:http://musicbrainz.org",
     "----:com.apple.iTunes:MusicBrainz Track Id", kTrackId},
    {"MUSICBRAINZ_ALBUMID", "TXXX:MusicBrainz Album Id",
     "----:com.apple.iTunes:MusicBrainz Album Id", kAlbumId},
    {"REPLAYGAIN_TRACK_GAIN", "TXXX:REPLAYGAIN_TRACK_GAIN",
     "----:com.apple.iTunes:replaygain_track_gain", "-6.48 dB"},
    {"REPLAYGAIN_ALBUM_PEAK", "TXXX:REPLAYGAIN_ALBUM_PEAK",
     "----:com.apple.iTunes:replaygain_album_peak", "1.000000"},
};

TEST(AllTags, MusicBrainzAndReplayGainTravelThroughEveryContainer) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "no tag library in this build";
    fixtures::TempDir dir;
    const fs::path source = fixtures::make_flac(
        fixtures::make_wav(dir.path(), "song.wav", 44100, 2, fixtures::WavEncoding::pcm16),
        dir / "song.flac");
    // The tags are written into the finished FLAC file by metaflac itself, so the first conversion
    // starts from fields that peldora-cli had no hand in.
    std::vector<std::string> metaflac = {"metaflac"};
    for (const Expected& field : kCarried)
        metaflac.push_back("--set-tag=" + std::string(field.vorbis) + "=" + field.value);
    metaflac.push_back(source.string());
    ASSERT_EQ(fixtures::run_command(metaflac), 0);

    // Each conversion reads the output of the one before, so a field lost in the M4A file is
    // missing from the WAV and the last FLAC too. The first comparison that fails shows where it
    // was lost.
    const fs::path m4a = convert(source, "alac", dir / "1", true);
    const fs::path wav = convert(m4a, "wav", dir / "2", true);
    const fs::path flac = convert(wav, "flac", dir / "3", true);
    const Stored in_m4a = stored_fields(m4a);
    const Stored in_wav = stored_fields(wav);
    const Stored in_flac = stored_fields(flac);
    for (const Expected& field : kCarried) {
        // at() throws for a missing name, so count() is asked first and a missing field is
        // compared as an empty text.
        EXPECT_EQ(in_m4a.count(field.mp4) ? in_m4a.at(field.mp4) : "", field.value) << field.mp4;
        EXPECT_EQ(in_wav.count(field.id3) ? in_wav.at(field.id3) : "", field.value) << field.id3;
        EXPECT_EQ(in_flac.count(field.vorbis) ? in_flac.at(field.vorbis) : "", field.value)
            << field.vorbis;
    }

    // The default carries the title, not the library's identifiers.
    const Stored fixed = stored_fields(convert(source, "alac", dir / "default", false));
    EXPECT_EQ(fixed.count("\u00a9nam") ? fixed.at("\u00a9nam") : "", "Jóga");
    // The title was just found in this same file, so the absence of the others is not due to a
    // file without any tags.
    for (const Expected& field : kCarried)
        if (std::string(field.vorbis) != "TITLE") {
            EXPECT_FALSE(fixed.count(field.mp4)) << field.mp4;
        }
}

}  // namespace
