// Tags and cover go from the input to the output of every target; written into the inputs and
// read back from the outputs with mutagen, independently of our own tag code.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "availability.h"
#include "engine/conversion.h"
#include "engine/targets/target_checks.h"
#include "support/fixtures.h"
#include "tags/fixed_set.h"

namespace {

using fixtures::WavEncoding;
namespace fs = fixtures::fs;

// Gives a WAV (ID3), FLAC or M4A file a title, an artist and a PNG front cover.
constexpr const char* WRITE_TAGS = R"(
import struct, sys, zlib
from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, TIT2, TPE1
from mutagen.mp4 import MP4, MP4Cover
from mutagen.wave import WAVE

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(b'\x00' + b'\xff\x00\x00' * 2 + b'\x00' + b'\x00\xff\x00' * 2)) +
       chunk(b'IEND', b''))
path = sys.argv[1]
if path.endswith('.flac'):
    f = FLAC(path)
    f['title'] = 'T\u00eftle'
    f['artist'] = 'Artist'
    picture = Picture()
    picture.type, picture.mime, picture.data = 3, 'image/png', png
    f.add_picture(picture)
elif path.endswith('.wav'):
    f = WAVE(path)
    f.add_tags()
    f.tags.add(TIT2(encoding=3, text='T\u00eftle'))
    f.tags.add(TPE1(encoding=3, text='Artist'))
    f.tags.add(APIC(encoding=3, mime='image/png', type=3, desc='Cover', data=png))
else:
    f = MP4(path)
    f['\xa9nam'] = ['T\u00eftle']
    f['\xa9ART'] = ['Artist']
    f['covr'] = [MP4Cover(png, imageformat=MP4Cover.FORMAT_PNG)]
f.save()
)";

// Prints the title, the artist, the number of pictures and the first picture's digest.
constexpr const char* READ_TAGS = R"(
import hashlib, sys
from mutagen.flac import FLAC
from mutagen.mp4 import MP4
from mutagen.wave import WAVE

path = sys.argv[1]
if path.endswith('.flac'):
    f = FLAC(path)
    title, artist = f.get('title', [''])[0], f.get('artist', [''])[0]
    pictures = [p.data for p in f.pictures]
elif path.endswith('.wav'):
    tags = WAVE(path).tags
    text = lambda key: str(tags[key].text[0]) if tags and key in tags else ''
    title, artist = text('TIT2'), text('TPE1')
    pictures = [frame.data for frame in tags.getall('APIC')] if tags else []
else:
    f = MP4(path)
    title, artist = f.get('\xa9nam', [''])[0], f.get('\xa9ART', [''])[0]
    pictures = [bytes(p) for p in f.get('covr', [])]
digest = hashlib.sha1(pictures[0]).hexdigest() if pictures else ''
print(title, artist, len(pictures), digest, sep='|')
)";

std::string read_tags(const fs::path& path) {
    return fixtures::command_output({"/usr/bin/python3", "-c", READ_TAGS, path.string()});
}

struct TagCase {
    const char* name;
    const char* source_ext;
    const char* format;
    friend std::ostream& operator<<(std::ostream& out, const TagCase& c) { return out << c.name; }
};

class TagsCarried : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagsCarried, TitleArtistAndOneCoverReachTheOutput) {
    const TagCase& c = GetParam();
    if (std::string(c.format) == "cd_wav" && !(SNDFILE_AVAILABLE && SOXR_AVAILABLE))
        GTEST_SKIP() << "no CD WAV without libsndfile and libsoxr";
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm24, 0.2);
    const fs::path source = target_checks::encode_as(wav, c.source_ext);
    ASSERT_EQ(fixtures::run_command({"/usr/bin/python3", "-c", WRITE_TAGS, source.string()}), 0);
    const std::string source_tags = read_tags(source);
    ASSERT_EQ(source_tags.substr(0, 16), "T\u00eftle|Artist|1|");

    const auto out_dir = dir / "out";
    fs::create_directory(out_dir);
    const ConversionResult result =
        convert_file(source.string(), *parse_format(c.format), out_dir.string());
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const std::string output_tags = read_tags(out_dir / result.output_file);
    if (TAGGER_AVAILABLE)
        EXPECT_EQ(output_tags, source_tags);
    else  // the source's tags are dropped and none are written
        EXPECT_EQ(output_tags.substr(0, 2), "||");
}

INSTANTIATE_TEST_SUITE_P(Targets, TagsCarried,
                         ::testing::Values(TagCase{"flac_to_wav", ".flac", "wav"},
                                           TagCase{"alac_to_wav", ".m4a", "wav"},
                                           TagCase{"flac_to_cd_wav", ".flac", "cd_wav"},
                                           TagCase{"alac_to_cd_wav", ".m4a", "cd_wav"},
                                           TagCase{"wav_to_flac", ".wav", "flac"},
                                           TagCase{"alac_to_flac", ".m4a", "flac"},
                                           TagCase{"wav_to_alac", ".wav", "alac"},
                                           TagCase{"flac_to_alac", ".flac", "alac"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cover past the 16 MiB a FLAC PICTURE block holds: the audio and the tags arrive, and the
// entry says the cover did not.
TEST(CoverTooLarge, ForFlacIsNamedInANoteAndTheTagsStillArrive) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "no tags without the tag library";
    fixtures::TempDir dir;
    const auto wav = fixtures::make_wav(dir.path(), "song.wav", 44100, 2, WavEncoding::pcm16, 0.2);
    TagSet tags;
    tags.set("title", "Big cover");
    ASSERT_TRUE(
        write_id3v2_to_wav(wav.string(), tags, std::string(17 << 20, 'c'), "image/png").saved());
    const auto out_dir = dir / "out";
    fs::create_directory(out_dir);

    const ConversionResult result = convert_file(wav.string(), FormatType::flac, out_dir.string());
    ASSERT_TRUE(result.success) << result.error.value_or("");
    EXPECT_EQ(result.notes, std::vector<std::string>{"Cover not written: the picture is larger "
                                                     "than a FLAC PICTURE block can hold"});
    EXPECT_EQ(read_tags(out_dir / result.output_file), "Big cover||0|\n");
}

}  // namespace
