// The writing rules, into outputs that already carry tags from independent tools, checked with
// independent readers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <tuple>
#include <utility>

#include "availability.h"
#include "tags/all_tags.h"
#include "tags/fixed_set.h"
#include "tags/tag_tools.h"
#include "tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tag_tools::Container;
using tag_tools::json;
using tag_tools::Picture;

// One input and what each container must hold after it is written over the old tags. The expected
// lists are complete, so anything left over or added by mistake fails the case too.
struct WriteCase {
    std::string name;
    TagSet tags;
    std::optional<CoverArt> cover;
    std::vector<std::string> id3_frames;     // "TRCK=5", "APIC image/jpeg"
    std::vector<std::string> flac_comments;  // "tracknumber=5"
    std::vector<std::string> flac_pictures;  // "PICTURE 3 image/jpeg"
    json mp4_atoms;                          // all atoms but the encoder's own
};

// GoogleTest finds this function by the argument's type and uses it in failure messages, in place
// of a dump of the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

// The tags the outputs carry before our writer runs.
fs::path make_pretagged_output(const fs::path& folder, Container container) {
    const fs::path output = tag_tools::make_untagged(folder, "output", container);
    const fs::path gif = folder / "back.gif";
    fixtures::write_bytes(gif, tag_tools::gif_image());
    switch (container) {
        case Container::wav: {
            // The old WAV tag has no picture, so an APIC frame found later can only come from our
            // writer.
            tag_tools::write_id3(output, {{"TIT2", "Old"}, {"TPE1", "Old artist"}});
            // The old tag under the upper-case chunk id, which must go as well.
            std::string bytes = fixtures::read_bytes(output);
            // The search runs from the end of the file, so it finds the last place where the id
            // occurs. Old and new id are both four bytes long, so no size or offset in the file
            // changes.
            bytes.replace(bytes.rfind("id3 "), 4, "ID3 ");
            fixtures::write_bytes(output, bytes);
            break;
        }
        case Container::flac:
            // The GIF goes in as type 4, a back cover, so it can be told from the front cover of
            // type 3 that our writer adds. The size is stated in the argument as 1x1x8, which
            // gives the test a mark to look for afterwards.
            tag_tools::run_metaflac({"--set-tag=TITLE=Old", "--set-tag=COMMENT=old comment",
                                     "--import-picture-from=4|image/gif||1x1x8|" + gif.string()},
                                    output);
            break;
        case Container::m4a:
            // No case writes a comment, so the ©cmt atom shows whether atoms our writer has no
            // value for survive.
            tag_tools::write_mp4(
                output, {{"©nam", json::array({"Old"})}, {"©cmt", json::array({"old comment"})}});
            break;
    }
    return output;
}

// A picture frame has no text and is shown by its MIME type; any other frame is shown by its first
// text value. An entry with id TRCK and text ["5"] becomes "TRCK=5".
std::vector<std::string> id3_frames(const json& dump) {
    std::vector<std::string> frames;
    for (const json& frame : dump["frames"])
        frames.push_back(frame["id"] == "APIC" ? "APIC " + frame["mime"].get<std::string>()
                                               : frame["id"].get<std::string>() + "=" +
                                                     frame["text"][0].get<std::string>());
    return frames;
}

// What remains must be the same before and after writing. Comments and pictures are compared on
// their own, and padding is left out because a writer may use it up or change it.
std::vector<std::string> blocks_except_tags(const fs::path& flac) {
    std::vector<std::string> blocks = tag_tools::flac_blocks(flac);
    std::erase_if(blocks, [](const std::string& block) {
        return block == "VORBIS_COMMENT" || block == "PADDING" || block.rfind("PICTURE", 0) == 0;
    });
    return blocks;
}

// The pictures stay in file order, which is why the expected lists name the old back cover before
// the new front cover.
std::vector<std::string> pictures(const fs::path& flac) {
    std::vector<std::string> blocks = tag_tools::flac_blocks(flac);
    std::erase_if(blocks, [](const std::string& block) { return block.rfind("PICTURE", 0) != 0; });
    return blocks;
}

// "1x1x8" for each picture: the size its block states, which only the file's first writer knew.
std::vector<std::string> picture_sizes(const fs::path& flac) {
    std::vector<std::string> sizes;
    std::istringstream listing(fixtures::command_output({"metaflac", "--list", flac.string()}));
    std::string size;
    for (std::string line; std::getline(listing, line);) {
        // The three fields are joined as they come: "1", then "1x1", then "1x1x8". This relies on
        // metaflac listing width, height and depth in that order.
        for (const char* field : {"  width: ", "  height: ", "  depth: "})
            if (line.rfind(field, 0) == 0)
                size += (size.empty() ? "" : "x") + line.substr(std::strlen(field));
        // The depth line ends a picture. The exchange hands over the collected text and empties
        // it, so the next picture starts afresh.
        if (line.rfind("  depth: ", 0) == 0) sizes.push_back(std::exchange(size, ""));
    }
    return sizes;
}

// The fixture holds no state; it only carries the parameter, a case paired with a container.
class Writing : public ::testing::TestWithParam<std::tuple<WriteCase, Container>> {};

// Takes stock of the tagged file, lets our writer loose on it once, and compares. The samples, the
// FLAC blocks and the MP4 boxes must be read before the write, since the file is changed in place
// of being copied.
TEST_P(Writing, ReplacesTheTagsAndKeepsTheAudio) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    const auto& [c, container] = GetParam();
    fixtures::TempDir dir;
    const fs::path output = make_pretagged_output(dir.path(), container);
    const auto audio = fixtures::decode_s32(output);
    // This is gathered for each container but compared only in the FLAC branch.
    const auto flac_blocks_before = blocks_except_tags(output);
    const auto boxes_before =
        container == Container::m4a ? tag_tools::dump_mp4(output, dir / "cover")["boxes"] : json();

    EXPECT_TRUE(tag_tools::write_ours(container, output, c.tags, c.cover).saved());
    // The decoded samples are compared, not the file's bytes, so the audio may move within the
    // file as long as it still plays the same.
    EXPECT_EQ(fixtures::decode_s32(output), audio);
    switch (container) {
        case Container::wav: {
            const json found = tag_tools::dump_id3(output, dir / "cover");
            EXPECT_EQ(std::count(found["chunks"].begin(), found["chunks"].end(), "ID3 "), 0);
            // At most one, not exactly one: with nothing to write, the file may end up without any
            // tag chunk.
            EXPECT_LE(std::count(found["chunks"].begin(), found["chunks"].end(), "id3 "), 1);
            EXPECT_EQ(id3_frames(found), c.id3_frames);
            break;
        }
        case Container::flac:
            // The old TITLE and COMMENT are in no expected list, so this also proves that they are
            // gone.
            EXPECT_EQ(tag_tools::flac_comments(output), c.flac_comments);
            EXPECT_EQ(pictures(output), c.flac_pictures);
            // The old picture's block stays as it was, with the image size it states.
            EXPECT_EQ(picture_sizes(output).front(), "1x1x8");
            EXPECT_EQ(blocks_except_tags(output), flac_blocks_before);
            break;
        case Container::m4a: {
            json found = tag_tools::dump_mp4(output, dir / "cover");
            EXPECT_EQ(found["boxes"], boxes_before);
            // The encoder writes its own name into this atom, and its text would differ from one
            // encoder to the next.
            found["atoms"].erase("©too");
            // The dump lists cover formats apart from the atoms. Moving them in under "covr" lets
            // one comparison cover both, and files without a cover get no such key.
            if (!found["covr"].empty()) found["atoms"]["covr"] = found["covr"];
            EXPECT_EQ(found["atoms"], c.mp4_atoms);
            break;
        }
    }
}

// These must be defined above the table of cases: objects in one source file are initialised from
// top to bottom, and the table reads them while it is being built.
const json old_mp4_atoms = {{"©nam", json::array({"Old"})}, {"©cmt", json::array({"old comment"})}};
// Works on a copy, so each case starts from the same old atoms. The result is those atoms plus the
// one the case adds.
json with_atom(const std::string& name, const json& value) {
    json atoms = old_mp4_atoms;
    atoms[name] = value;
    return atoms;
}
const std::string old_back_cover = "PICTURE 4 image/gif";

// The cases show how the containers differ. ID3 frames and FLAC comments are replaced as a whole,
// while old MP4 atoms without a new value stay, as does the old FLAC picture. A total is not
// written: 5 of 10 becomes "5" as text and [5, 0] as an MP4 pair. MP4 pairs hold numbers, so "A1"
// gives no trkn atom, and " 7 " gives 7 there but keeps its spaces as text.
const WriteCase cases[] = {
    {"track_with_total_keeps_the_number_alone",
     tag_tools::tag_set({{"tracknumber", "5"}, {"totaltracks", "10"}}),
     std::nullopt,
     {"TRCK=5"},
     {"tracknumber=5"},
     {old_back_cover},
     with_atom("trkn", json::array({json::array({5, 0})}))},
    {"letter_track_is_text_only",
     tag_tools::tag_set({{"tracknumber", "A1"}}),
     std::nullopt,
     {"TRCK=A1"},
     {"tracknumber=A1"},
     {old_back_cover},
     old_mp4_atoms},
    {"padded_whole_disc_number",
     tag_tools::tag_set({{"discnumber", " 7 "}}),
     std::nullopt,
     {"TPOS= 7 "},
     {"discnumber= 7 "},
     {old_back_cover},
     with_atom("disk", json::array({json::array({7, 0})}))},
    {"cover_without_mime_type_is_jpeg",
     TagSet{},
     CoverArt{tag_tools::png_image(), ""},
     {"APIC image/jpeg"},
     {},
     {old_back_cover, "PICTURE 3 image/jpeg"},
     with_atom("covr", json::array({13}))},
    {"gif_cover_is_marked_jpeg_in_mp4",
     TagSet{},
     CoverArt{tag_tools::gif_image(), "image/gif"},
     {"APIC image/gif"},
     {},
     {old_back_cover, "PICTURE 3 image/gif"},
     with_atom("covr", json::array({13}))},
    {"empty_set_leaves_no_comments",
     TagSet{},
     std::nullopt,
     {},
     {},
     {old_back_cover},
     old_mp4_atoms},
};

// Six cases times three containers make eighteen tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, Writing,
    ::testing::Combine(::testing::ValuesIn(cases),
                       ::testing::Values(Container::wav, Container::flac, Container::m4a)),
    [](const ::testing::TestParamInfo<std::tuple<WriteCase, Container>>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the dot of
        // ".wav" is cut off, as in "letter_track_is_text_only_wav".
        return std::get<0>(info.param).name + "_" +
               tag_tools::extension_of(std::get<1>(info.param)).substr(1);
    });

// TagLib grows a moov that lies before the audio and moves the audio's offsets with it.
TEST(Mp4Layout, MoovBeforeTheAudioStaysFirstAndPlayable) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    fixtures::TempDir dir;
    const fs::path wav =
        fixtures::make_wav(dir.path(), "input.wav", 44100, 2, fixtures::WavEncoding::pcm16, 0.2);
    const fs::path m4a = dir / "moov-first.m4a";
    // The faststart flag makes ffmpeg put the moov box ahead of the audio.
    ASSERT_EQ(
        fixtures::run_command({"ffmpeg", "-v", "error", "-i", tool_path_arg(wav.string()), "-c:a",
                               "alac", "-movflags", "+faststart", tool_path_arg(m4a.string())}),
        0);
    const json boxes = tag_tools::dump_mp4(m4a, dir / "cover")["boxes"];
    // Checks the starting position itself. With the audio first, a growing moov would move nothing
    // and the test would prove nothing.
    ASSERT_LT(std::find(boxes.begin(), boxes.end(), "moov"),
              std::find(boxes.begin(), boxes.end(), "mdat"));
    const auto audio = fixtures::decode_s32(m4a);

    // The filler cover of 100000 bytes makes the moov box grow far more than a title alone would.
    write_mp4_tags(m4a.string(), tag_tools::tag_set({{"title", "Moved"}}),
                   CoverArt{std::string(100000, 'c'), "image/jpeg"});
    const json found = tag_tools::dump_mp4(m4a, dir / "cover");
    EXPECT_EQ(found["boxes"], boxes);
    EXPECT_EQ(found["atoms"]["©nam"], json::array({"Moved"}));
    // The moov box holds the positions of the audio data, so decoding gives other samples, or
    // none, if they were not moved along with it.
    EXPECT_EQ(fixtures::decode_s32(m4a), audio);
}

// Where the audio begins: the offset of the top-level "mdat" box.
std::size_t audio_offset(const fs::path& m4a) {
    for (const auto& [name, offset] : fixtures::mp4_boxes(m4a))
        if (name == "mdat") return offset;
    return 0;
}

// Room an encoder kept free after the index takes the tags, and the audio stays where it is;
// tags larger than the room move it, as before.
TEST(Mp4Layout, RoomKeptAfterTheIndexTakesTheTags) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    struct Case {
        std::size_t reserved;
        bool audio_stays;
    };
    // The cover has 100003 bytes, so it fits into 150000 reserved bytes but not into 20000.
    for (const Case c : {Case{150000, true}, Case{20000, false}}) {
        SCOPED_TRACE(c.reserved);
        fixtures::TempDir dir;
        const fs::path wav = fixtures::make_wav(dir.path(), "input.wav", 44100, 2,
                                                fixtures::WavEncoding::pcm16, 0.5);
        const fs::path m4a = dir / "room.m4a";
        ASSERT_EQ(fixtures::run_command({"ffmpeg", "-v", "error", "-i", tool_path_arg(wav.string()),
                                         "-c:a", "alac", "-moov_size", std::to_string(c.reserved),
                                         tool_path_arg(m4a.string())}),
                  0);
        const auto audio = fixtures::decode_s32(m4a);
        const std::size_t before = audio_offset(m4a);
        // The audio must begin beyond the reserved size; otherwise ffmpeg kept no room and the
        // rest would test something else.
        ASSERT_GT(before, c.reserved);

        const std::string cover = "\xFF\xD8\xFF" + std::string(100000, 'c');
        write_mp4_tags(m4a.string(), tag_tools::tag_set({{"title", "Kept"}}),
                       CoverArt{cover, "image/jpeg"});
        // Both directions are checked: the audio must stay where the room suffices, and must have
        // moved where it does not.
        EXPECT_EQ(audio_offset(m4a) == before, c.audio_stays);
        const json found = tag_tools::dump_mp4(m4a, dir / "cover");
        EXPECT_EQ(found["atoms"]["©nam"], json::array({"Kept"}));
        // The dump just above wrote the first picture to this path, so it has to run before this
        // line.
        EXPECT_EQ(fixtures::read_bytes(dir / "cover"), cover);
        EXPECT_EQ(fixtures::decode_s32(m4a), audio);
    }
}

// Tags are written into the file itself, whatever they grow to: it keeps its inode (and so a
// lock held on it while an output is made), and its audio.
TEST(Writing, EveryContainerIsRewrittenInPlace) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    for (const Container container : {Container::wav, Container::flac, Container::m4a}) {
        fixtures::TempDir dir;
        const fs::path file = tag_tools::make_untagged(dir.path(), "output", container);
        const auto audio = fixtures::decode_s32(file);
        // The word struct is needed because a function of the same name hides the type.
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        // Far larger than any padding an encoder leaves.
        const AllTags tags{{{"TITLE", {"Grown"}}},
                           {{std::string(300000, 'p'), "image/png", 3, "Front"}}};
        EXPECT_TRUE(write_all_tags(file.string(), tags).saved());
        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        // A writer that builds a new file and renames it over the old one would give the path
        // another inode.
        EXPECT_EQ(after.st_ino, before.st_ino) << file;
        // The growth exceeds the picture's own 300000 bytes, which shows that the picture was
        // really stored and that the write was not a small one that fits into padding.
        EXPECT_GT(after.st_size, before.st_size + 300000) << file;
        EXPECT_EQ(fixtures::decode_s32(file), audio) << file;
        EXPECT_EQ(read_all_tags(file.string()).fields.front().second,
                  std::vector<std::string>{"Grown"});
    }
}

}  // namespace
