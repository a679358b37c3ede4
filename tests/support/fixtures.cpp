/*
 * Builds audio files for tests byte by byte or with outside tools, and reads results back through
 * programs that share none of the tested code. Sample vectors from sine go through write_wav into
 * a WAV, which the other makers then rewrite or encode. Decoding runs the other way: a tool writes
 * raw samples to its standard output, and as_samples turns those bytes into numbers. Makers throw
 * when an encoder or a write fails, while the helpers that run commands answer -1 or an empty
 * string, so callers must check for those.
 */
#include "support/fixtures.h"

#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include "common/text_util.h"
#include "tools/tool_runner.h"

namespace fixtures {

TempDir::TempDir() {
    std::random_device seed;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = base / ("peldora-test-" + std::to_string(seed()));
        // create_directory answers false for a folder that already exists, so a name clash draws
        // another number and two runs never share a folder. Other errors throw at once.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// The error_code overloads keep a failed cleanup from throwing out of the destructor. Each folder
// gets its rights back before the increment that descends into it.
TempDir::~TempDir() {
    std::error_code ignored;
    // Tests take rights away from folders; give them back so everything can be removed.
    for (auto it = fs::recursive_directory_iterator(
             path_, fs::directory_options::skip_permission_denied, ignored);
         !ignored && it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<double> sine(int rate, int channels, double seconds, double frequency,
                         double amplitude) {
    // Rounding matters because the product can fall just short: 0.29 s at rate 100 is 28.999... in
    // floating point, and still gives 29 frames.
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<double> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)  // each channel a little apart in phase
            samples[f * channels + c] =
                amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(f) / rate + c);
    return samples;
}

namespace {

// Appends the lowest bytes first and drops those above the count: 0xFFFE in two bytes is FE FF. A
// negative sample converted to unsigned keeps its two's complement form, so -1 in three bytes is
// FF FF FF.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

int bits_of(WavEncoding encoding) {
    switch (encoding) {
        case WavEncoding::pcm8:
            return 8;
        case WavEncoding::pcm16:
            return 16;
        case WavEncoding::pcm24:
            return 24;
        case WavEncoding::pcm32:
        case WavEncoding::float32:
            return 32;
    }
    // Not reached for the named encodings; it only gives the function a value to return after the
    // switch.
    return 16;
}

}  // namespace

void write_wav(const fs::path& path, int rate, int channels, WavEncoding encoding,
               const std::vector<double>& samples, std::optional<std::uint32_t> channel_mask) {
    const int bits = bits_of(encoding);
    const int bytes = bits / 8;
    std::string data;
    data.reserve(samples.size() * bytes);
    for (double x : samples) {
        if (encoding == WavEncoding::float32) {
            const auto value = static_cast<float>(x);
            std::uint32_t raw;
            std::memcpy(&raw, &value, 4);
            put_le(data, raw, 4);
            continue;
        }
        // For 16 bits the scale is 32768: 0.5 becomes 16384, -1.0 becomes -32768, and 1.0 is
        // clipped to 32767 because 32768 does not fit. Floats skip this step and keep values
        // beyond 1.
        const double scale = std::ldexp(1.0, bits - 1);
        const auto value =
            static_cast<std::int64_t>(std::clamp(std::round(x * scale), -scale, scale - 1));
        // 8-bit WAV samples are unsigned.
        put_le(data,
               encoding == WavEncoding::pcm8 ? static_cast<std::uint64_t>(value + 128)
                                             : static_cast<std::uint64_t>(value),
               bytes);
    }
    const int format_tag = encoding == WavEncoding::float32 ? 3 : 1;
    std::string format;
    // With a mask this field only announces the extended layout; the real tag moves to the start
    // of the subformat below.
    put_le(format, channel_mask ? 0xFFFE : format_tag, 2);
    put_le(format, channels, 2);
    put_le(format, rate, 4);
    // Bytes per second, then bytes per frame: 24-bit stereo at 48000 gives 288000 and 6.
    put_le(format, static_cast<std::uint64_t>(rate) * channels * bytes, 4);
    put_le(format, static_cast<std::uint64_t>(channels) * bytes, 2);
    put_le(format, bits, 2);
    if (channel_mask) {
        put_le(format, 22, 2);    // the size of the extension
        put_le(format, bits, 2);  // valid bits per sample
        put_le(format, *channel_mask, 4);
        // The subformat GUID: the format tag, then the fixed rest of KSDATAFORMAT_SUBTYPE_PCM.
        put_le(format, format_tag, 4);
        // The explicit length is needed because the literal starts with a zero byte, where a plain
        // C string would end.
        format += std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    }
    std::string file = "RIFF";
    // Counts everything after this field: "WAVE", the format chunk with its 8-byte header, and the
    // data chunk with its own. A plain file with 100 data bytes stores 4 + 8 + 16 + 8 + 100 = 136.
    put_le(file, 4 + 8 + format.size() + 8 + data.size(), 4);
    file += "WAVEfmt ";
    put_le(file, format.size(), 4);
    file += format;
    file += "data";
    put_le(file, data.size(), 4);
    file += data;
    write_bytes(path, file);
}

fs::path to_rf64(const fs::path& wav, const fs::path& out, const std::string& form) {
    const std::string riff = read_bytes(wav);
    // Drops the 12 bytes of "RIFF", size and "WAVE", leaving just the chunks.
    std::string chunks = riff.substr(12);
    std::uint64_t data_size = 0;
    for (std::size_t at = 0; at + 8 <= chunks.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, chunks.data() + at + 4, 4);
        if (chunks.compare(at, 4, "data") == 0) {
            data_size = size;
            // The replacement has the same length, so offsets stay valid, and the step below still
            // uses the real size read before it.
            chunks.replace(at + 4, 4, "\xFF\xFF\xFF\xFF");
        }
        // Chunks start at even offsets, so a 5-byte body moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    std::string ds64;
    // 4 bytes for "WAVE" and 36 for the ds64 chunk: an 8-byte header and the 28 bytes built here.
    put_le(ds64, 4 + 36 + chunks.size(), 8);  // the RIFF size
    put_le(ds64, data_size, 8);
    put_le(ds64, 0, 8);  // the sample count, which only non-PCM files need
    put_le(ds64, 0, 4);  // no table of other chunks' sizes
    std::string file = form + "\xFF\xFF\xFF\xFFWAVEds64";
    put_le(file, ds64.size(), 4);
    write_bytes(out, file + ds64 + chunks);
    return out;
}

void add_riff_info(const fs::path& wav,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body = "INFO";
    for (const auto& [id, text] : fields) {
        body += id;
        // The size counts the closing zero but not the padding: "Song" stores 5 and gets one more
        // zero, "Title" stores 6 and gets none. Each id must be four characters long.
        put_le(body, text.size() + 1, 4);
        body += text + '\0';
        if (body.size() & 1) body += '\0';
    }
    std::string bytes = read_bytes(wav);
    std::string chunk = "LIST";
    put_le(chunk, body.size(), 4);
    // Inserts at the first place these four bytes occur, so nothing before the data chunk may
    // contain them. A file without them makes insert throw.
    bytes.insert(bytes.find("data"), chunk + body);
    std::string size;
    // Taken after the insertion, so that the RIFF size includes the new chunk.
    put_le(size, bytes.size() - 8, 4);
    bytes.replace(4, 4, size);
    write_bytes(wav, bytes);
}

fs::path make_wav(const fs::path& folder, const std::string& name, int rate, int channels,
                  WavEncoding encoding, double seconds) {
    const fs::path path = folder / name;
    write_wav(path, rate, channels, encoding, sine(rate, channels, seconds));
    return path;
}

fs::path make_flac(const fs::path& wav, const fs::path& flac) {
    // --channel-map=none: plain WAV files of more than two channels name no speaker layout.
    if (run_command({"flac", "--silent", "--force", "--channel-map=none", "-o", flac.string(),
                     wav.string()}) != 0)
        throw std::runtime_error("flac could not encode " + wav.string());
    return flac;
}

fs::path make_alac(const fs::path& source, const fs::path& m4a) {
    if (run_command({"ffmpeg", "-v", "error", "-y", "-i", tool_path_arg(source.string()), "-map",
                     "0:a", "-c:a", "alac", tool_path_arg(m4a.string())}) != 0)
        throw std::runtime_error("ffmpeg could not encode " + source.string());
    return m4a;
}

int run_command(const std::vector<std::string>& args) {
    try {
        return run_tool(args, true).exit_status;
    } catch (const std::exception&) {
        return -1;
    }
}

// The exit status is not looked at: a command that runs but fails still gives whatever it printed.
// Callers that need to know use run_command.
std::string command_output(const std::vector<std::string>& args) {
    try {
        return run_tool(args, true).output;
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

std::string ffmpeg_decode_raw(const fs::path& path, const std::string& format) {
    return command_output({"ffmpeg", "-v", "error", "-i", tool_path_arg(path.string()), "-map",
                           "0:a:0", "-f", format, "-"});
}

// FLAC goes through the reference decoder first (it checks every frame and the MD5, and decodes
// 32-bit FLAC, which ffmpeg 5.1 cannot); nothing when it refuses the file.
std::string decode_raw(const fs::path& path, const std::string& format) {
    if (to_lower(path.extension().string()) != ".flac") return ffmpeg_decode_raw(path, format);
    // The decoded copy lies beside the input, so that folder must be writable.
    const fs::path wav = path.string() + ".reference.wav";
    const bool decoded =
        run_command({"flac", "-d", "-s", "-f", "-o", wav.string(), "--", path.string()}) == 0;
    const std::string samples = decoded ? ffmpeg_decode_raw(wav, format) : std::string();
    std::error_code ignored;
    fs::remove(wav, ignored);
    return samples;
}

template <typename T>
std::vector<T> as_samples(const std::string& bytes) {
    // The division drops an incomplete last sample: 10 bytes give two 4-byte samples.
    std::vector<T> samples(bytes.size() / sizeof(T));
    // An empty vector's data() may be null, which memcpy must never be given.
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(T));
    return samples;
}

}  // namespace

std::vector<std::int32_t> decode_s32(const fs::path& path) {
    return as_samples<std::int32_t>(decode_raw(path, "s32le"));
}

std::vector<float> decode_f32(const fs::path& path) {
    return as_samples<float>(decode_raw(path, "f32le"));
}

std::string probe_stream(const fs::path& path, const std::string& entry) {
    return trim(command_output({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1",
                                tool_path_arg(path.string())}));
}

// A file that cannot be opened gives an empty string, not an exception.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::pair<std::string, std::size_t>> mp4_boxes(const fs::path& path) {
    const std::string bytes = read_bytes(path);
    std::vector<std::pair<std::string, std::size_t>> boxes;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::size_t size = 0;
        // Sizes are big-endian and include the 8-byte header: 00 00 00 20 is 32. The cast to
        // unsigned keeps bytes from 0x80 up from spreading their sign over the higher bits.
        for (std::size_t i = 0; i < 4; ++i) size = size << 8 | std::uint8_t(bytes[at + i]);
        boxes.emplace_back(bytes.substr(at + 4, 4), at);
        if (size < 8) break;  // 64-bit and to-the-end sizes: the last box listed
        at += size;
    }
    return boxes;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this check covers it too.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string encoded(const std::string& utf8, const char* encoding) {
    const iconv_t converter = iconv_open(encoding, "UTF-8");
    std::string out(utf8.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t left = utf8.size();
    char* to = out.data();
    std::size_t room = out.size();
    iconv(converter, &in, &left, &to, &room);
    iconv_close(converter);
    // iconv lowers room by what it writes: "abc" starts with 20 bytes, UTF-16LE uses 6, and 20 -
    // 14 leaves those 6.
    out.resize(out.size() - room);
    return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace fixtures
