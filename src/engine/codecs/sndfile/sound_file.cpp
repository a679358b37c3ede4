/*
 * Opens sound files for reading, checks that reads reach the expected end, and writes WAV files
 * through libsndfile. Reading goes by path, or through callbacks that alter the header's first
 * bytes for one form. Writing has libsndfile call back into the writer's own output file. Those
 * callbacks store an exception instead of letting it cross the library, and the writer's methods
 * rethrow it once libsndfile reports failure. The constructor settles header form, size limit and
 * channel map before any samples; finish must come last, since it closes both the handle and the
 * file.
 */
#include "codecs/sndfile/sound_file.h"

#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "codecs/wav_form.h"

namespace {

// A BW64 file as libsndfile reads it: the same bytes, but "RF64" for "BW64".
class Bw64AsRf64 {
  public:
    // Takes ownership of the open file, which the destructor closes; copying is deleted so that it
    // is closed once.
    explicit Bw64AsRf64(std::FILE* file) : file_(file) {}
    ~Bw64AsRf64() { std::fclose(file_); }
    Bw64AsRf64(const Bw64AsRf64&) = delete;
    Bw64AsRf64& operator=(const Bw64AsRf64&) = delete;

    static SF_VIRTUAL_IO io() {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* data) -> sf_count_t {
            std::FILE* file = self(data).file_;
            const long at = std::ftell(file);
            // Measuring the length moves the file position, so it is put back for libsndfile's
            // next read.
            std::fseek(file, 0, SEEK_END);
            const long length = std::ftell(file);
            std::fseek(file, at, SEEK_SET);
            return length;
        };
        io.seek = [](sf_count_t offset, int whence, void* data) -> sf_count_t {
            std::FILE* file = self(data).file_;
            if (std::fseek(file, static_cast<long>(offset), whence) != 0) return -1;
            return std::ftell(file);
        };
        io.read = [](void* buffer, sf_count_t count, void* data) -> sf_count_t {
            std::FILE* file = self(data).file_;
            const long at = std::ftell(file);
            const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), file);
            static const char kForm[] = "RF64";
            // Only file offsets 0 to 3 are replaced, wherever the read begins: a read of 4 bytes
            // at offset 2 gets '6' and '4' in its first two bytes and the file's own bytes after
            // them.
            for (long i = at; i < 4 && i < at + static_cast<long>(got); ++i)
                static_cast<char*>(buffer)[i - at] = kForm[i];
            return static_cast<sf_count_t>(got);
        };
        io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.tell = [](void* data) -> sf_count_t { return std::ftell(self(data).file_); };
        return io;
    }

  private:
    static Bw64AsRf64& self(void* data) { return *static_cast<Bw64AsRf64*>(data); }
    std::FILE* file_;
};

bool starts_with_bw64(std::FILE* file) {
    char form[4];
    // A file shorter than four bytes counts as not BW64. The rewind lets the next reader start at
    // the header again.
    const bool bw64 = std::fread(form, 1, 4, file) == 4 && std::string(form, 4) == "BW64";
    std::rewind(file);
    return bw64;
}

}  // namespace

SoundFile open_sound_read(const std::string& path, SF_INFO& info) {
    // libsndfile expects a cleared info when opening for reading.
    info = SF_INFO{};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file && starts_with_bw64(file)) {
        auto through = std::make_shared<Bw64AsRf64>(file);
        SF_VIRTUAL_IO io = Bw64AsRf64::io();
        SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, through.get());
        if (!sound) return SoundFile(nullptr);
        // libsndfile keeps only a raw pointer to the callback object, so the closer takes shared
        // ownership to keep it alive with the handle. When opening fails, the local pointer goes
        // away and closes the file.
        return SoundFile(sound, SoundFileCloser{std::move(through)});
    }
    if (file) std::fclose(file);
    return SoundFile(sf_open(path.c_str(), SFM_READ, &info));
}

// A count above zero is added to the running total. Zero is accepted as the end only without a
// libsndfile error and with the expected frames reached: 900 read of 1000 expected throws, while
// an expected count of 0 never does.
sf_count_t SoundReader::checked(sf_count_t got) {
    if (got > 0) {
        read_ += got;
        return got;
    }
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR)
        throw std::runtime_error(sf_strerror(file_.get()));
    if (read_ < expected_) throw std::runtime_error("the file ends before its last frame");
    return 0;
}

namespace {

int bytes_per_sample(int subtype) {
    return subtype == SF_FORMAT_PCM_16 ? 2 : subtype == SF_FORMAT_PCM_24 ? 3 : 4;
}

// libsndfile's names of the speaker bits, in the order of the bits.
constexpr int kSpeakers[] = {SF_CHANNEL_MAP_LEFT,
                             SF_CHANNEL_MAP_RIGHT,
                             SF_CHANNEL_MAP_CENTER,
                             SF_CHANNEL_MAP_LFE,
                             SF_CHANNEL_MAP_REAR_LEFT,
                             SF_CHANNEL_MAP_REAR_RIGHT,
                             SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
                             SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
                             SF_CHANNEL_MAP_REAR_CENTER,
                             SF_CHANNEL_MAP_SIDE_LEFT,
                             SF_CHANNEL_MAP_SIDE_RIGHT,
                             SF_CHANNEL_MAP_TOP_CENTER,
                             SF_CHANNEL_MAP_TOP_FRONT_LEFT,
                             SF_CHANNEL_MAP_TOP_FRONT_CENTER,
                             SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
                             SF_CHANNEL_MAP_TOP_REAR_LEFT,
                             SF_CHANNEL_MAP_TOP_REAR_CENTER,
                             SF_CHANNEL_MAP_TOP_REAR_RIGHT};

// The channel map libsndfile turns back into the mask: the channels take the mask's speakers in
// the order of their bits. A channel without a speaker makes libsndfile write the mask 0, "no
// layout".
std::vector<int> channel_map(std::uint32_t mask, int channels) {
    // Mask 0x33 with 4 channels gives left, right, rear left, rear right. With more speakers than
    // channels the lowest bits win; mask 0x3 with 4 channels leaves the last two invalid.
    std::vector<int> map;
    for (int bit = 0; bit < static_cast<int>(std::size(kSpeakers)); ++bit)
        if (mask & (1u << bit) && static_cast<int>(map.size()) < channels)
            map.push_back(kSpeakers[bit]);
    map.resize(static_cast<std::size_t>(channels), SF_CHANNEL_MAP_INVALID);
    return map;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int subtype, const PcmFormat& format,
                     std::optional<long long> frames)
    : file_(path),
      channels_(static_cast<std::size_t>(format.channels)),
      packed_width_(subtype != SF_FORMAT_FLOAT && bytes_per_sample(subtype) * 8 == format.bits
                        ? static_cast<std::size_t>(format.bits / 8)
                        : 0) {
    const int bytes = bytes_per_sample(subtype);
    const bool rf64 = needs_rf64(frames, format.channels, bytes);
    const bool extensible = needs_extensible(format);
    SF_INFO info{};
    info.samplerate = format.sample_rate;
    info.channels = format.channels;
    info.format = (rf64 ? SF_FORMAT_RF64 : extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtype;
    // The limit is in whole frames: stereo 24-bit audio takes 6 bytes a frame, so it is the byte
    // limit divided by 6. RF64 leaves it unset.
    if (!rf64)
        frame_limit_ = riff_audio_limit() / (static_cast<long long>(format.channels) * bytes);
    SF_VIRTUAL_IO io = virtual_io();
    // The writer's own address is handed over as callback data, so the object must stay in place
    // while the handle is open.
    sound_.reset(sf_open_virtual(&io, SFM_RDWR, &info, this));
    if (!sound_) fail();
    // Full-scale integers become floats in [-1, 1) (the value / 2^31, exact up to 24 bits), not
    // floats of the integers' own size.
    if (subtype == SF_FORMAT_FLOAT)
        sf_command(sound_.get(), SFC_SET_SCALE_INT_FLOAT_WRITE, nullptr, SF_TRUE);
    if (extensible) {
        // The mask is read without a test, so needs_extensible may return true only for a format
        // that has one.
        std::vector<int> map = channel_map(*format.channel_mask, format.channels);
        sf_command(sound_.get(), SFC_SET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int)));
    }
}

// Runs before each write, so the block that would pass the limit throws before any of it is
// written.
void WavWriter::count(sf_count_t frames) {
    frames_ += frames;
    if (frame_limit_ && frames_ > *frame_limit_)
        throw std::runtime_error(
            "the audio passes the 4 GiB a RIFF WAV file holds, and the source's header gave no "
            "length to plan an RF64 file for");
}

void WavWriter::write(std::span<const std::int32_t> samples) {
    const auto frames = static_cast<sf_count_t>(samples.size() / channels_);
    count(frames);
    if (sf_writef_int(sound_.get(), samples.data(), frames) != frames) fail();
}

void WavWriter::write(std::span<const std::int16_t> samples) {
    const auto frames = static_cast<sf_count_t>(samples.size() / channels_);
    count(frames);
    if (sf_writef_short(sound_.get(), samples.data(), frames) != frames) fail();
}

void WavWriter::write_packed(std::span<const std::int32_t> samples,
                             std::span<const unsigned char> packed) {
    // The size test also catches an empty span, which a source that packs nothing hands over.
    if (packed_width_ == 0 || packed.size() != samples.size() * packed_width_) {
        write(samples);
        return;
    }
    count(static_cast<sf_count_t>(samples.size() / channels_));
    const auto size = static_cast<sf_count_t>(packed.size());
    if (sf_write_raw(sound_.get(), packed.data(), size) != size) fail();
}

// The handle is released so that it is closed only once. The output file closes after it, because
// sf_close still writes through the callbacks.
void WavWriter::finish() {
    // libsndfile writes its last buffer and the final sizes only on close.
    if (sf_close(sound_.release()) != 0 || io_failure_) fail();
    file_.close();
}

void WavWriter::fail() {
    // A stored callback exception comes first, as it names the real cause; libsndfile saw only a
    // failed count.
    if (io_failure_) std::rethrow_exception(io_failure_);
    throw std::runtime_error(sf_strerror(sound_.get()));
}

// Runs one file operation for a callback. An exception must not unwind through libsndfile's C
// code, so it is kept and the callback's failure value returned. Only the first is kept, since
// later ones may just follow from it.
template <typename Work>
sf_count_t WavWriter::guarded(void* data, sf_count_t failed, Work work) {
    auto* writer = static_cast<WavWriter*>(data);
    try {
        return work(writer->file_);
    } catch (...) {
        if (!writer->io_failure_) writer->io_failure_ = std::current_exception();
        return failed;
    }
}

SF_VIRTUAL_IO WavWriter::virtual_io() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* data) {
        return guarded(data, -1, [](OutputFile& f) -> sf_count_t { return f.length(); });
    };
    io.seek = [](sf_count_t offset, int whence, void* data) {
        return guarded(data, -1,
                       [&](OutputFile& f) -> sf_count_t { return f.seek(offset, whence); });
    };
    io.read = [](void* buffer, sf_count_t count, void* data) {
        return guarded(data, 0, [&](OutputFile& f) -> sf_count_t {
            return static_cast<sf_count_t>(f.read(buffer, static_cast<std::size_t>(count)));
        });
    };
    io.write = [](const void* buffer, sf_count_t count, void* data) {
        return guarded(data, 0, [&](OutputFile& f) -> sf_count_t {
            f.write(buffer, static_cast<std::size_t>(count));
            return count;
        });
    };
    io.tell = [](void* data) {
        return guarded(data, -1, [](OutputFile& f) -> sf_count_t { return f.tell(); });
    };
    return io;
}
