// A cue sheet's bytes in any encoding: brought to UTF-8 (byte-order mark, UTF-8 check, uchardet's
// guess, iconv), parsed by libcue and by our own reading of its lines, and cut into tracks over
// images of a few lengths. What comes out must hold together, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_encoding.h"
#include "cue/cue_parser.h"
#include "cue/image_tracks.h"
#include "cue/sheet_text.h"

namespace {

// The tracks, joined, are the image's samples: each begins where the one before it ends.
void check_cut(const CueSheet& sheet, long long total_frames) {
    const Result<std::vector<ImageTrack>> tracks = image_tracks(sheet, total_frames, "image");
    if (!tracks.ok()) return;
    long long next = 0;
    for (const ImageTrack& track : *tracks) {
        if (track.range.first != next || track.range.frames <= 0 || track.stem.empty())
            __builtin_trap();
        next += track.range.frames;
    }
    if (next != total_frames) __builtin_trap();
}

void check_sheet(const std::string& text, int sample_rate) {
    const Result<CueSheet> sheet = parse_cue_sheet(text, sample_rate);
    if (!sheet.ok()) return;
    if (sheet->tracks.empty()) __builtin_trap();
    for (const CueTrack& track : sheet->tracks)
        if (track.start < 0) __builtin_trap();
    const long long last = sheet->tracks.back().start;
    if (last > (1LL << 52)) return;  // past any image's length
    // An image that ends just after the last track begins, one a second longer, and a full CD.
    for (const long long total : {last + 1, last + sample_rate, 80LL * 60 * sample_rate})
        if (total > 0) check_cut(*sheet, total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Result<std::string> text = sheet_text_as_utf8(bytes);
    if (!text.ok()) return 0;
    if (!is_valid_utf8(*text)) __builtin_trap();
    sheet_file_names(*text);
    check_sheet(*text, 44100);
    check_sheet(*text, 192000);
    return 0;
}
