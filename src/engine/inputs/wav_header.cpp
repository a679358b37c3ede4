/*
 * Reads a WAV's format and audio length by walking the file's chunks. read_wav_header recognises
 * the form from the first 12 bytes, then has the chunks passed to HeaderWalk::visit, which gathers
 * state until format and data are both known or something is damaged. result() turns that state
 * into a header or a reason, so it must come after the walk. In a wide file the ds64 chunk has to
 * be met before a data chunk that relies on its size.
 */
#include "inputs/wav_header.h"

#include <algorithm>
#include <fstream>
#include <span>

#include "common/little_endian.h"
#include "common/riff_chunks.h"
#include "common/text_util.h"

namespace {

constexpr int kExtensible = 0xFFFE;

// What the walk over a file's chunks has found so far.
class HeaderWalk {
  public:
    HeaderWalk(const RiffReader& read, long long file_size, bool wide)
        : read_(read), file_size_(file_size), wide_(wide) {}

    // The bytes the chunk's body takes; none once the header is read whole or found damaged.
    std::optional<long long> visit(const RiffChunk& chunk) {
        long long declared = chunk.size;
        if (chunk.id == "ds64" && wide_) {
            unsigned char sizes[16];
            // A chunk's body starts 8 bytes after its position, past the id and size fields. One
            // too short for the 16 bytes is refused without reading.
            wide_data_size_ = chunk.size >= sizeof sizes && read_(chunk.at + 8, sizes)
                                  ? ds64_data_size(sizes)
                                  : std::nullopt;
            if (!wide_data_size_) return fail("the ds64 chunk is damaged");
        } else if (chunk.id == "fmt ") {
            if (!read_format(chunk)) return fail("the format chunk is damaged");
        } else if (chunk.id == "data") {
            if (chunk.size == kRiffSizeNotSet && wide_) {
                if (!wide_data_size_) return fail("the file has no ds64 chunk for its size");
                declared = *wide_data_size_;
            }
            // The bytes the file really holds from the start of the body, against which the
            // declared size is measured.
            const long long available = file_size_ - (chunk.at + 8);
            // Audio that runs to the end of the file leaves no chunk to follow, so the walk stops
            // here even without a format chunk; result() then reports that one as missing.
            if (chunk.size == kRiffSizeNotSet && !wide_) {
                data_bytes_ = available;
                return std::nullopt;
            }
            // With 1000 bytes declared and 600 present, 600 are counted and the damage is noted,
            // yet the header still succeeds.
            data_bytes_ = std::min(declared, available);
            if (declared > available)
                header_.damage = "the file ends before its last frame (" +
                                 std::to_string(available) + " of " + std::to_string(declared) +
                                 " bytes of audio)";
        }
        // When the data chunk comes before the format chunk, the walk goes on past the audio to
        // look for it.
        if (have_format_ && data_bytes_) return std::nullopt;
        return declared;
    }

    Result<WavHeader> result() {
        // A failure noted during the walk goes first: it stopped the walk, so the chunks missing
        // below may just not have been reached.
        if (damaged_) return Result<WavHeader>::failure(*damaged_);
        if (!have_format_) return Result<WavHeader>::failure("the file has no format chunk");
        if (!data_bytes_) return Result<WavHeader>::failure("the file has no audio data chunk");
        // A zero block size must not reach the division below. A rate too large for an int has
        // turned negative in the cast and is caught here as well.
        if (header_.channels <= 0 || header_.block_align <= 0 || header_.sample_rate <= 0)
            return Result<WavHeader>::failure("the format chunk is damaged");
        // Integer division drops a partial last frame: 10 bytes in blocks of 4 are 2 frames.
        header_.frames = *data_bytes_ / header_.block_align;
        return header_;
    }

  private:
    std::nullopt_t fail(std::string reason) {
        damaged_ = std::move(reason);
        return std::nullopt;
    }

    bool read_format(const RiffChunk& chunk) {
        unsigned char fmt[40] = {};
        // The basic fields need 16 bytes; at most 40 are read, which is enough for the extensible
        // ones.
        if (chunk.size < 16 ||
            !read_(chunk.at + 8, std::span(fmt, std::min<std::uint32_t>(chunk.size, 40))))
            return false;
        header_.format_tag = le16(fmt);
        header_.channels = le16(fmt + 2);
        header_.sample_rate = static_cast<int>(le32(fmt + 4));
        header_.block_align = le16(fmt + 12);
        header_.bits_per_sample = le16(fmt + 14);
        // An extensible chunk shorter than 40 bytes keeps 0xFFFE as its tag and has no mask.
        if (header_.format_tag == kExtensible && chunk.size >= 40) {
            header_.channel_mask = le32(fmt + 20);
            header_.format_tag = le16(fmt + 24);  // the first bytes of the sub-format GUID
        }
        have_format_ = true;
        return true;
    }

    // Held by reference, so the reader must outlive the walk.
    const RiffReader& read_;
    long long file_size_;
    bool wide_;
    WavHeader header_;
    bool have_format_ = false;
    std::optional<long long> wide_data_size_;
    std::optional<long long> data_bytes_;
    std::optional<std::string> damaged_;
};

}  // namespace

Result<WavHeader> read_wav_header(const std::string& path) {
    // Opened at its end so that tellg gives the size; each read below seeks to its own offset.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return Result<WavHeader>::failure("cannot open the file: " + last_system_error());
    const auto file_size = static_cast<long long>(file.tellg());
    const RiffReader read_at = [&file](long long offset, std::span<unsigned char> into) {
        file.seekg(offset);
        // A short read counts as a failure, and as nothing clears the stream's state, later reads
        // fail too.
        return static_cast<bool>(file.read(reinterpret_cast<char*>(into.data()),
                                           static_cast<std::streamsize>(into.size())));
    };
    unsigned char head[12];
    const std::optional<RiffForm> form = read_at(0, head) ? riff_wave_form(head) : std::nullopt;
    if (!form) return Result<WavHeader>::failure(kNotRiffWave);
    HeaderWalk walk(read_at, file_size, form == RiffForm::wide);
    walk_riff_chunks(file_size, read_at,
                     [&walk](const RiffChunk& chunk) { return walk.visit(chunk); });
    return walk.result();
}
