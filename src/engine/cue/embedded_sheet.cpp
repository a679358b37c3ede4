#include "cue/embedded_sheet.h"

#include "common/text_util.h"
#include "inputs/flac_metadata.h"

namespace {

unsigned long long be64(const unsigned char* bytes) {
    unsigned long long value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Text of a fixed-size field, padded with NULs.
std::optional<std::string> padded_text(const unsigned char* bytes, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(bytes), size);
    text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
    if (trim(text).empty()) return std::nullopt;
    return text;
}

// The CUESHEET block: a 128-byte catalogue number, the lead-in, the CD flag and reserved bytes
// (396 bytes in all), the track count; each track its offset, number, ISRC, flags (36 bytes)
// and index points (12 bytes each: offset, number, reserved). Damage gives no sheet.
std::optional<CueSheet> parse_block(const std::string& body) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    constexpr std::size_t kHeader = 396;
    constexpr std::size_t kTrack = 36;
    constexpr std::size_t kIndex = 12;
    if (body.size() < kHeader) return std::nullopt;
    CueSheet sheet;
    sheet.catalog = padded_text(bytes, 128);
    const unsigned count = bytes[kHeader - 1];
    std::size_t at = kHeader;
    for (unsigned t = 0; t < count; ++t) {
        if (body.size() - at < kTrack) return std::nullopt;
        const auto offset = static_cast<long long>(be64(bytes + at));
        CueTrack track;
        track.number = bytes[at + 8];
        track.isrc = padded_text(bytes + at + 9, 12);
        const unsigned indexes = bytes[at + 35];
        at += kTrack;
        if ((body.size() - at) / kIndex < indexes) return std::nullopt;
        bool started = false;
        for (unsigned i = 0; i < indexes; ++i, at += kIndex) {
            const long long position = offset + static_cast<long long>(be64(bytes + at));
            if (bytes[at + 8] == 0) track.pregap = position;
            if (bytes[at + 8] == 1) {
                track.start = position;
                started = true;
            }
        }
        // The lead-out, the last track, has no index points.
        if (t + 1 == count) break;
        if (!started) return std::nullopt;
        sheet.tracks.push_back(std::move(track));
    }
    if (sheet.tracks.empty()) return std::nullopt;
    return sheet;
}

}  // namespace

EmbeddedSheet read_embedded_sheet(const std::string& path) {
    EmbeddedSheet found;
    const auto blocks = read_flac_metadata(path, {kFlacVorbisComment, kFlacCueSheet});
    if (!blocks.ok()) return found;
    for (const FlacMetadataBlock& block : *blocks) {
        if (block.type == kFlacCueSheet && !found.block) found.block = parse_block(block.body);
        if (block.type != kFlacVorbisComment || found.comment) continue;
        for (const std::string_view comment : vorbis_comments(block.body)) {
            const std::size_t equals = comment.find('=');
            if (equals != std::string_view::npos &&
                to_upper(std::string(comment.substr(0, equals))) == "CUESHEET")
                found.comment = std::string(comment.substr(equals + 1));
        }
    }
    return found;
}
