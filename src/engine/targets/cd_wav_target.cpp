#include "engine/targets/cd_wav_target.h"

#include "availability.h"

#if PELDORA_HAVE_SNDFILE && PELDORA_HAVE_SOXR
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "engine/inspection.h"
#include "engine/targets/ffmpeg_sample_source.h"
#include "engine/targets/pcm16_quantizer.h"
#include "engine/targets/read_ahead_source.h"
#include "engine/targets/sndfile_sample_source.h"
#include "engine/targets/sound_file.h"
#include "engine/targets/soxr_stream.h"
#include "tags/metadata.h"
#include "tags/wav_id3.h"

namespace {

constexpr int CD_RATE = 44100;

// WAV files are read by libsndfile. FLAC is decoded in-process too when libsndfile can read it
// (the same samples ffmpeg gives, without a pipe); other FLAC and every M4A go through ffmpeg.
// In-process decoding runs on its own thread, beside the resampler.
std::unique_ptr<SampleSource> open_source(const std::string& path, const std::string& ext,
                                          std::stop_token stop) {
    if (ext == ".wav") {
        auto source = open_sndfile_source(path, ext);
        if (!source)
            throw std::runtime_error(std::string("cannot read ") + path + ": " +
                                     sf_strerror(nullptr));
        return read_ahead(std::move(source));
    }
    if (ext == ".flac") {
        if (auto source = open_sndfile_source(path, ext)) return read_ahead(std::move(source));
    }
    if (ext == ".flac" || ext == ".m4a") return open_ffmpeg_source(path, std::move(stop));
    return nullptr;
}

class CdWavWriter {
  public:
    CdWavWriter(const std::string& path, int channels) {
        SF_INFO info{};
        info.samplerate = CD_RATE;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        file_ = open_sound_write(path, info);
        if (!file_) fail();
        channels_ = channels;
    }

    void write(std::span<const std::int16_t> samples) {
        const auto frames = static_cast<sf_count_t>(samples.size() / channels_);
        if (sf_writef_short(file_.get(), samples.data(), frames) != frames) fail();
    }

    void finish() {
        if (!finish_sound_write(std::move(file_)))
            throw std::runtime_error("cannot finish the WAV file");
    }

  private:
    [[noreturn]] void fail() { throw std::runtime_error(sf_strerror(file_.get())); }

    SoundFile file_;
    std::size_t channels_ = 1;
};

// Streams the signal through the resampler (when its rate is not 44100) and the quantiser into
// the writer, block by block. False when stopped or when the decoder reported a failure.
bool stream_to_cd_wav(SampleSource& source, const std::string& output_path, std::stop_token stop) {
    const SignalFormat& format = source.format();
    std::optional<SoxrStream> resampler;
    if (format.sample_rate != CD_RATE)
        resampler.emplace(format.sample_rate, CD_RATE, static_cast<unsigned>(format.channels));
    Pcm16Quantizer quantizer(format.source_depth > 16);
    CdWavWriter writer(output_path, format.channels);
    for (;;) {
        if (stop.stop_requested()) return false;
        const std::span<const float> block = source.next_block();
        if (block.empty()) break;
        writer.write(quantizer.quantize(resampler ? resampler->process(block) : block));
    }
    if (!source.complete()) return false;
    if (resampler) writer.write(quantizer.quantize(resampler->flush()));
    writer.finish();
    return true;
}

}  // namespace

bool convert_to_cd_wav(const std::string& input_path, const std::string& output_path,
                       std::stop_token stop) {
    if (!ARRAYS_AVAILABLE) return false;
    try {
        const std::string ext = lower_extension(input_path);
        const TagSet tags = read_metadata(input_path);
        const std::optional<CoverArt> cover = extract_cover_art(input_path);
        const std::unique_ptr<SampleSource> source = open_source(input_path, ext, stop);
        if (!source || !stream_to_cd_wav(*source, output_path, stop)) return false;
        write_id3v2_to_wav(output_path, tags, cover_bytes(cover), cover_mime_or_jpeg(cover));
        return true;
    } catch (const std::exception& failure) {
        std::cout << "CD WAV conversion error: " << failure.what() << std::endl;
        return false;
    }
}

#else

// Without libsndfile or libsoxr there is no CD WAV conversion.
bool convert_to_cd_wav(const std::string&, const std::string&, std::stop_token) {
    return false;
}

#endif
