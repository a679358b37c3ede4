#include "codecs/flac/parallel_flac_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "codecs/audio_md5.h"
#include "codecs/flac/flac_encoder_setup.h"
#include "codecs/flac/flac_frames.h"
#include "codecs/output_file.h"

// Exported by libFLAC from 1.1 on, though its header leaves it out: the stream's MD5 is ours to
// compute here, since each chunk's encoder sees only its chunk.
// NOLINTNEXTLINE(bugprone-reserved-identifier): libFLAC's own name for it
extern "C" FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder,
                                                      FLAC__bool value);

namespace {

// Samples of all channels a chunk holds, about 128 KB: small enough that the chunks in flight
// stay under a megabyte, large enough that starting an encoder per chunk costs little.
constexpr std::size_t kChunkSamples = 1 << 15;

// Where the stream information's body starts: after "fLaC" and its block header.
constexpr std::size_t kStreamInfoAt = 8;
constexpr std::size_t kStreamInfoBytes = 34;

struct Chunk {
    std::vector<FLAC__int32> samples;  // interleaved, right-aligned
    std::uint32_t first_frame = 0;     // the stream's number of its first frame
    std::vector<unsigned char> frames;
    std::uint32_t min_frame_bytes = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t max_frame_bytes = 0;
    std::exception_ptr failure;
    bool done = false;
};

class ParallelFlacEncoder : public PcmSink {
  public:
    ParallelFlacEncoder(const std::string& path, const PcmFormat& format, int level,
                        FlacEncoderPtr header_encoder, int threads)
        : file_(path),
          format_(format),
          level_(level),
          shift_(32 - format.bits),
          channels_(static_cast<std::size_t>(format.channels)),
          digest_(format.bits) {
        write_stream_header(std::move(header_encoder));
        const std::size_t frames = std::max<std::size_t>(1, kChunkSamples / channels_ / blocksize_);
        chunk_frames_ = frames * blocksize_;
        filling_ = new_chunk();
        for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
        max_in_flight_ = static_cast<std::size_t>(threads) + 1;
    }

    ~ParallelFlacEncoder() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        queued_changed_.notify_all();
        workers_.clear();  // joins
    }

    ParallelFlacEncoder(const ParallelFlacEncoder&) = delete;
    ParallelFlacEncoder& operator=(const ParallelFlacEncoder&) = delete;

    void write(std::span<const std::int32_t> samples) override {
        digest_.add(samples);
        const std::size_t chunk_samples = chunk_frames_ * channels_;
        while (!samples.empty()) {
            std::vector<FLAC__int32>& chunk = filling_->samples;
            const std::size_t take = std::min(samples.size(), chunk_samples - chunk.size());
            const std::size_t at = chunk.size();
            chunk.resize(at + take);
            // libFLAC takes the samples right-aligned.
            for (std::size_t i = 0; i < take; ++i) chunk[at + i] = samples[i] >> shift_;
            samples = samples.subspan(take);
            if (chunk.size() == chunk_samples) submit_filling();
        }
    }

    void finish() override {
        if (!filling_->samples.empty()) submit_filling();
        while (!in_flight_.empty()) write_oldest();
        totals_.md5 = digest_.finish();
        if (totals_.samples == 0) totals_.min_frame_bytes = 0;
        set_stream_totals(std::span<unsigned char, kStreamInfoBytes>(stream_info_), totals_);
        file_.seek(static_cast<long long>(kStreamInfoAt), SEEK_SET);
        file_.write(stream_info_.data(), stream_info_.size());
        file_.close();
        signature_ = totals_.md5;
    }

    std::optional<Md5Signature> signature() const override { return signature_; }

  private:
    // The stream header as a single encoder would write it, from an encoder that then encodes
    // nothing: it is deleted unfinished, so it writes no frame and no final stream information.
    void write_stream_header(FlacEncoderPtr encoder) {
        FlacHeaderBlocks blocks(format_);
        blocks.attach(encoder.get());
        std::vector<unsigned char> header;
        require_started(FLAC__stream_encoder_init_stream(encoder.get(), collect_header, nullptr,
                                                         nullptr, nullptr, &header));
        blocksize_ = FLAC__stream_encoder_get_blocksize(encoder.get());
        if (header.size() < kStreamInfoAt + kStreamInfoBytes ||
            std::memcmp(header.data(), "fLaC", 4) != 0)
            throw std::runtime_error("the FLAC encoder wrote no stream header");
        std::copy_n(header.begin() + kStreamInfoAt, kStreamInfoBytes, stream_info_.begin());
        file_.write(header.data(), header.size());
    }

    static FLAC__StreamEncoderWriteStatus collect_header(const FLAC__StreamEncoder*,
                                                         const FLAC__byte buffer[], size_t bytes,
                                                         uint32_t, uint32_t, void* data) {
        auto* header = static_cast<std::vector<unsigned char>*>(data);
        try {
            header->insert(header->end(), buffer, buffer + bytes);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        } catch (...) {
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }

    // A chunk to fill, with the memory of one written out where there is one.
    std::unique_ptr<Chunk> new_chunk() {
        auto chunk = std::make_unique<Chunk>();
        if (!spare_samples_.empty()) {
            chunk->samples = std::move(spare_samples_.back());
            spare_samples_.pop_back();
            chunk->samples.clear();
        }
        chunk->samples.reserve(chunk_frames_ * channels_);
        chunk->first_frame = next_frame_;
        return chunk;
    }

    void submit_filling() {
        next_frame_ += static_cast<std::uint32_t>(
            (filling_->samples.size() / channels_ + blocksize_ - 1) / blocksize_);
        {
            std::lock_guard lock(mutex_);
            queued_.push_back(filling_.get());
        }
        queued_changed_.notify_one();
        in_flight_.push_back(std::move(filling_));
        while (in_flight_.size() >= max_in_flight_) write_oldest();
        filling_ = new_chunk();
    }

    // Waits for the oldest chunk in flight and appends its frames to the file.
    void write_oldest() {
        std::unique_ptr<Chunk> chunk = std::move(in_flight_.front());
        in_flight_.pop_front();
        {
            std::unique_lock lock(mutex_);
            done_changed_.wait(lock, [&] { return chunk->done; });
        }
        if (chunk->failure) std::rethrow_exception(chunk->failure);
        file_.write(chunk->frames.data(), chunk->frames.size());
        totals_.samples += chunk->samples.size() / channels_;
        totals_.min_frame_bytes = std::min(totals_.min_frame_bytes, chunk->min_frame_bytes);
        totals_.max_frame_bytes = std::max(totals_.max_frame_bytes, chunk->max_frame_bytes);
        spare_samples_.push_back(std::move(chunk->samples));
    }

    void work() {
        for (;;) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock lock(mutex_);
                queued_changed_.wait(lock, [this] { return !queued_.empty() || closing_; });
                if (closing_) return;
                chunk = queued_.front();
                queued_.pop_front();
            }
            try {
                encode(*chunk);
            } catch (...) {
                chunk->failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                chunk->done = true;
            }
            done_changed_.notify_all();
        }
    }

    void encode(Chunk& chunk) const {
        FlacEncoderPtr encoder = new_flac_encoder(format_, level_);
        FLAC__StreamEncoder* e = encoder.get();
        FLAC__stream_encoder_set_do_md5(e, false);
        chunk.frames.reserve(chunk.samples.size() * static_cast<std::size_t>(format_.bits) / 8);
        require_started(
            FLAC__stream_encoder_init_stream(e, collect_frame, nullptr, nullptr, nullptr, &chunk));
        const bool ok =
            FLAC__stream_encoder_process_interleaved(
                e, chunk.samples.data(), static_cast<unsigned>(chunk.samples.size() / channels_)) &&
            FLAC__stream_encoder_finish(e);
        if (!ok)
            throw std::runtime_error(std::string("the FLAC encoder failed: ") +
                                     FLAC__stream_encoder_get_resolved_state_string(e));
    }

    // Takes the chunk's frames as its encoder writes them, numbered as the stream numbers them;
    // the stream header each chunk's encoder writes first (no samples) is left out.
    static FLAC__StreamEncoderWriteStatus collect_frame(const FLAC__StreamEncoder*,
                                                        const FLAC__byte buffer[], size_t bytes,
                                                        uint32_t samples, uint32_t current_frame,
                                                        void* data) {
        if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        auto* chunk = static_cast<Chunk*>(data);
        try {
            const std::size_t before = chunk->frames.size();
            if (chunk->first_frame == 0) {
                chunk->frames.insert(chunk->frames.end(), buffer, buffer + bytes);
            } else if (!append_renumbered_frame(chunk->frames, {buffer, bytes},
                                                chunk->first_frame + current_frame)) {
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            }
            const auto written = static_cast<std::uint32_t>(chunk->frames.size() - before);
            chunk->min_frame_bytes = std::min(chunk->min_frame_bytes, written);
            chunk->max_frame_bytes = std::max(chunk->max_frame_bytes, written);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        } catch (...) {
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }

    OutputFile file_;
    PcmFormat format_;
    int level_;
    int shift_;
    std::size_t channels_;
    unsigned blocksize_ = 0;
    std::size_t chunk_frames_ = 0;
    std::size_t max_in_flight_ = 0;
    AudioMd5 digest_;
    std::array<unsigned char, kStreamInfoBytes> stream_info_{};
    StreamTotals totals_{.min_frame_bytes = std::numeric_limits<std::uint32_t>::max()};
    std::optional<Md5Signature> signature_;

    // The caller's side: the chunk being filled, those handed to the workers in stream order,
    // and sample memory to reuse.
    std::unique_ptr<Chunk> filling_;
    std::deque<std::unique_ptr<Chunk>> in_flight_;
    std::vector<std::vector<FLAC__int32>> spare_samples_;
    std::uint32_t next_frame_ = 0;

    std::mutex mutex_;
    std::condition_variable queued_changed_;
    std::condition_variable done_changed_;
    std::deque<Chunk*> queued_;  // in flight, not yet taken by a worker
    bool closing_ = false;
    std::vector<std::jthread> workers_;  // last: they use everything above
};

}  // namespace

std::unique_ptr<PcmSink> open_parallel_flac_encoder(const std::string& path,
                                                    const PcmFormat& format, int compression_level,
                                                    FlacEncoderPtr header_encoder, int threads) {
    return std::make_unique<ParallelFlacEncoder>(path, format, compression_level,
                                                 std::move(header_encoder), threads);
}
