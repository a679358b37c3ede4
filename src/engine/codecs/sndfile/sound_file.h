#pragma once

// libsndfile handles that close themselves, and the WAV writer. Built only with libsndfile.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <sndfile.h>

#include "codecs/output_file.h"
#include "codecs/signal_source.h"

// Closes the handle, then lets go of what libsndfile read through (a file of our own, for BW64).
struct SoundFileCloser {
    std::shared_ptr<void> read_through;
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// Opens path for reading and fills info with its header; null when libsndfile cannot open it.
// libsndfile 1.2 knows RF64 but not BW64, which differs from it only in its first four bytes:
// a BW64 file is read as the RF64 file it would be.
SoundFile open_sound_read(const std::string& path, SF_INFO& info);

// The frame count of every read and write block: large enough that the per-call cost vanishes,
// small enough that memory stays flat.
inline constexpr sf_count_t kSoundBlockFrames = 1 << 15;

// A file's frames read in blocks of kSoundBlockFrames. Each read answers the frame count, 0 at
// the end; it throws with the reason on a read error or when the frames end before the count
// inspection read from the header (`frames`; 0 where the header leaves the length open).
class SoundReader {
  public:
    SoundReader(SoundFile file, sf_count_t frames) : file_(std::move(file)), expected_(frames) {}
    sf_count_t read(float* buffer) {
        return checked(sf_readf_float(file_.get(), buffer, kSoundBlockFrames));
    }
    sf_count_t read(double* buffer) {
        return checked(sf_readf_double(file_.get(), buffer, kSoundBlockFrames));
    }
    sf_count_t read(int* buffer) {
        return checked(sf_readf_int(file_.get(), buffer, kSoundBlockFrames));
    }

  private:
    sf_count_t checked(sf_count_t got);

    SoundFile file_;
    sf_count_t expected_;
    sf_count_t read_ = 0;
};

// A WAV file written by libsndfile through an OutputFile, so that a failed write reports the
// system's reason. Every call throws with the reason on failure.
class WavWriter : public PcmSink {
  public:
    // subtype: libsndfile's SF_FORMAT_PCM_16, _24, _32 or SF_FORMAT_FLOAT. The file is RF64 when
    // the frames planned pass the RIFF limit (wav_form.h), WAVE_FORMAT_EXTENSIBLE naming the
    // format's channel layout where it needs one, and plain RIFF WAV otherwise. Audio that turns
    // out longer than a plain file holds fails instead of wrapping its sizes.
    WavWriter(const std::string& path, int subtype, const PcmFormat& format,
              std::optional<long long> frames);
    // Interleaved full-scale 32-bit integers, or 16-bit samples.
    void write(std::span<const std::int32_t> samples) override;
    void write(std::span<const std::int16_t> samples);
    // Where the bytes are this file's data for the samples (the format's depth is the file's),
    // they are written as they are, without libsndfile converting the samples again.
    void write_packed(std::span<const std::int32_t> samples,
                      std::span<const unsigned char> packed) override;
    // Writes what libsndfile still holds and the final header, and closes the file.
    void finish() override;

  private:
    [[noreturn]] void fail();
    void count(sf_count_t frames);
    static SF_VIRTUAL_IO virtual_io();
    // Runs a file operation for libsndfile: answers as the C library would (failed) on an error
    // and keeps its reason.
    template <typename Work>
    static sf_count_t guarded(void* writer, sf_count_t failed, Work work);

    OutputFile file_;
    std::exception_ptr io_failure_;  // what the file itself said, for fail()
    SoundFile sound_;
    std::size_t channels_;
    // The bytes a sample takes in the file, where they are exactly the format's depth; 0 otherwise.
    std::size_t packed_width_;
    // Of a plain RIFF file: how many frames it holds at most, and how many it has been given.
    std::optional<long long> frame_limit_;
    long long frames_ = 0;
};
