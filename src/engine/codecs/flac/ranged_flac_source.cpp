#include "codecs/flac/ranged_flac_source.h"

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/flac/flac_frame_samples.h"
#include "codecs/flac/flac_frames.h"

namespace {

// An eighth of a megabyte of samples a range: enough frames that cutting costs little
// beside decoding, few enough that the ranges in flight keep memory small.
constexpr long long RANGE_SAMPLES = 1 << 15;
// A stream of fewer ranges decodes on one decoder.
constexpr long long MIN_RANGES = 8;
// Ranges decoded ahead of the reader beyond one a decoder, to ride out uneven frame costs.
constexpr long long EXTRA_IN_FLIGHT = 2;
// The longest frame header: sync and codes, a seven-byte number, block size, rate, CRC-8.
constexpr std::size_t MAX_HEADER = 16;

class File {
  public:
    explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool is_open() const { return fd_ >= 0; }

    // The bytes at `at`; fewer at the end of the file or where reading fails.
    std::size_t read(std::uint64_t at, unsigned char* out, std::size_t size) const {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got =
                ::pread(fd_, out + done, size - done, static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // Its size where it is a regular file, which can be read at any offset; 0 otherwise.
    std::uint64_t regular_size() const {
        struct stat status {};
        if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
        return static_cast<std::uint64_t>(status.st_size);
    }

  private:
    int fd_;
};

// Where the first frame header at or after `from` begins; `end` where none does before it.
std::uint64_t next_frame_start(const File& file, std::uint64_t from, std::uint64_t end) {
    std::vector<unsigned char> chunk(1 << 15);
    while (from < end) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - from));
        const std::size_t got = file.read(from, chunk.data(), want);
        const std::span<const unsigned char> bytes(chunk.data(), got);
        // A header cut by the chunk's end is looked at again from the next chunk.
        const bool last = got < want || from + got >= end;
        const std::size_t scan = last ? got : got - MAX_HEADER;
        for (std::size_t i = 0; i < scan; ++i)
            if (bytes[i] == 0xff && frame_header_length(bytes.subspan(i))) return from + i;
        if (last) break;
        from += scan;
    }
    return end;
}

// One range's samples as its decoder found them.
struct DecodedRange {
    std::vector<std::int32_t> samples;  // the first `count` are the range's; it only grows
    std::size_t count = 0;
    long long first_frame = -1;  // the stream's number of its first frame; -1 when it holds none
    bool clean = true;           // decoded without a complaint, its frames numbered without a gap
};

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// A libFLAC decoder that reads the stream information once, then any run of whole frames between
// two byte offsets: what it reads ends there, and a flush starts it at the next run.
class RangeDecoder {
  public:
    RangeDecoder(const std::string& path, const PcmFormat& format, std::uint64_t audio_start)
        : file_(path), format_(format), decoder_(FLAC__stream_decoder_new()) {
        if (!file_.is_open() || !decoder_) return;
        if (FLAC__stream_decoder_init_stream(decoder_.get(), on_read, nullptr, nullptr, nullptr,
                                             nullptr, on_frame, nullptr, on_error,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;
        // Frames may take their rate and depth from the stream information.
        end_ = audio_start;
        ready_ = FLAC__stream_decoder_process_until_end_of_metadata(decoder_.get());
    }

    const File& file() const { return file_; }

    void decode(std::uint64_t begin, std::uint64_t end, bool at_stream_end, DecodedRange& out) {
        out.count = 0;
        out.first_frame = -1;
        out.clean = ready_ && FLAC__stream_decoder_flush(decoder_.get());
        position_ = begin;
        end_ = end;
        lost_sync_ = false;
        out_ = &out;
        while (out.clean) {
            if (!FLAC__stream_decoder_process_single(decoder_.get())) out.clean = false;
            if (FLAC__stream_decoder_get_state(decoder_.get()) ==
                FLAC__STREAM_DECODER_END_OF_STREAM)
                break;
        }
        // Lost sync after the last frame is bytes after it (an ID3v1 tag, say); anywhere else
        // it is damage.
        if (lost_sync_ && !at_stream_end) out.clean = false;
        out_ = nullptr;
    }

  private:
    static FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                 std::size_t* bytes, void* data) {
        auto& self = *static_cast<RangeDecoder*>(data);
        const std::uint64_t left = self.end_ > self.position_ ? self.end_ - self.position_ : 0;
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, left));
        *bytes = want == 0 ? 0 : self.file_.read(self.position_, buffer, want);
        self.position_ += *bytes;
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                           : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder*,
                                                   const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* data) {
        auto& self = *static_cast<RangeDecoder*>(data);
        return self.take_frame(frame->header, buffer) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                      : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                         void* data) {
        auto& self = *static_cast<RangeDecoder*>(data);
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC)
            self.lost_sync_ = true;
        else if (self.out_)
            self.out_->clean = false;
    }

    bool take_frame(const FLAC__FrameHeader& header, const FLAC__int32* const buffer[]) {
        DecodedRange& out = *out_;
        const bool same_format = static_cast<int>(header.channels) == format_.channels &&
                                 static_cast<int>(header.bits_per_sample) == format_.bits &&
                                 static_cast<int>(header.sample_rate) == format_.sample_rate;
        if (lost_sync_ || !same_format ||
            header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER) {
            out.clean = false;
            return false;
        }
        const auto number = static_cast<long long>(header.number.sample_number);
        if (out.first_frame < 0)
            out.first_frame = number;
        else if (number != next_frame_) {
            out.clean = false;
            return false;
        }
        next_frame_ = number + header.blocksize;
        const std::size_t end =
            out.count + static_cast<std::size_t>(header.blocksize) * header.channels;
        if (out.samples.size() < end) out.samples.resize(end);
        interleave_frame(header, buffer, out.samples.data() + out.count);
        out.count = end;
        return true;
    }

    File file_;
    PcmFormat format_;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder_;
    bool ready_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
    bool lost_sync_ = false;
    long long next_frame_ = 0;
    DecodedRange* out_ = nullptr;
};

class RangedFlacSource : public IntegerSource {
  public:
    RangedFlacSource(std::string path, const RangedFlacStream& stream, std::uint64_t file_end,
                     long long ranges, int decoders, OneDecoder one_decoder)
        : IntegerSource(stream.format),
          path_(std::move(path)),
          audio_start_(stream.audio_start),
          file_end_(file_end),
          total_(stream.total_frames),
          ranges_(ranges),
          in_flight_(decoders + EXTRA_IN_FLIGHT),
          one_decoder_(std::move(one_decoder)) {
        for (int i = 0; i < decoders; ++i)
            workers_.emplace_back([this](const std::stop_token& stop) { work(stop); });
    }

    ~RangedFlacSource() override { stop_workers(); }

    std::span<const std::int32_t> next_block() override {
        if (rest_) return next_from_one_decoder();
        recycle(std::move(current_));
        while (taken_ < ranges_) {
            DecodedRange range = take(taken_);
            const auto frames = static_cast<long long>(range.count) / format().channels;
            if (!range.clean || (frames > 0 && range.first_frame != handed_) ||
                handed_ + frames > total_)
                return next_from_one_decoder();
            if (frames == 0) {
                recycle(std::move(range));
                continue;
            }
            handed_ += frames;
            current_ = std::move(range);
            return {current_.samples.data(), current_.count};
        }
        if (handed_ != total_) return next_from_one_decoder();
        return {};
    }

  private:
    void work(const std::stop_token& stop) {
        RangeDecoder decoder(path_, format(), audio_start_);
        for (;;) {
            long long index = 0;
            DecodedRange range;
            {
                std::unique_lock lock(mutex_);
                const bool go = changed_.wait(
                    lock, stop, [this] { return next_ == ranges_ || next_ < taken_ + in_flight_; });
                if (!go || next_ == ranges_) return;
                index = next_++;
                if (!spare_.empty()) {
                    range = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            decode(decoder, index, range);
            {
                std::lock_guard lock(mutex_);
                done_.emplace(index, std::move(range));
            }
            changed_.notify_all();
        }
    }

    // The range's bytes run from the frame at or after its share of the file to the frame at or
    // after the next range's share.
    void decode(RangeDecoder& decoder, long long index, DecodedRange& range) const {
        try {
            const bool at_stream_end = index + 1 == ranges_;
            const std::uint64_t begin =
                index == 0 ? audio_start_
                           : next_frame_start(decoder.file(), share(index), file_end_);
            const std::uint64_t end =
                at_stream_end ? file_end_
                              : next_frame_start(decoder.file(), share(index + 1), file_end_);
            decoder.decode(begin, end, at_stream_end, range);
        } catch (...) {  // out of memory: the one decoder may yet do with less
            range.clean = false;
        }
    }

    std::uint64_t share(long long index) const {
        return audio_start_ + (file_end_ - audio_start_) * static_cast<std::uint64_t>(index) /
                                  static_cast<std::uint64_t>(ranges_);
    }

    DecodedRange take(long long index) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_.contains(index); });
        auto found = done_.find(index);
        DecodedRange range = std::move(found->second);
        done_.erase(found);
        ++taken_;
        changed_.notify_all();
        return range;
    }

    void recycle(DecodedRange range) {
        if (range.samples.empty()) return;
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(range));
    }

    void stop_workers() {
        for (std::jthread& worker : workers_) worker.request_stop();
        workers_.clear();
    }

    // The stream from the one decoder, past the frames the ranges handed on.
    std::span<const std::int32_t> next_from_one_decoder() {
        if (!rest_) {
            stop_workers();
            rest_ = one_decoder_();
            skip_ = handed_;
        }
        const auto channels = static_cast<std::size_t>(format().channels);
        for (;;) {
            const std::span<const std::int32_t> block = rest_->next_block();
            const auto frames = static_cast<long long>(block.size() / channels);
            if (skip_ == 0 || block.empty()) return block;
            if (frames > skip_)
                return block.subspan(static_cast<std::size_t>(std::exchange(skip_, 0)) * channels);
            skip_ -= frames;
        }
    }

    const std::string path_;
    const std::uint64_t audio_start_;
    const std::uint64_t file_end_;
    const long long total_;
    const long long ranges_;
    const long long in_flight_;
    OneDecoder one_decoder_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    long long next_ = 0;   // the next range a decoder starts
    long long taken_ = 0;  // ranges the reader has taken
    std::map<long long, DecodedRange> done_;
    std::vector<DecodedRange> spare_;

    DecodedRange current_;
    long long handed_ = 0;  // frames handed on
    std::unique_ptr<IntegerSource> rest_;
    long long skip_ = 0;
    std::vector<std::jthread> workers_;  // last: they stop before the rest goes
};

}  // namespace

std::unique_ptr<IntegerSource> open_ranged_flac_source(const std::string& path,
                                                       const RangedFlacStream& stream, int decoders,
                                                       OneDecoder one_decoder) {
    if (decoders < 2 || stream.total_frames <= 0 || stream.format.channels <= 0) return nullptr;
    const long long range_frames = std::max<long long>(1, RANGE_SAMPLES / stream.format.channels);
    const long long ranges = stream.total_frames / range_frames;
    if (ranges < MIN_RANGES) return nullptr;
    const std::uint64_t file_end = File(path).regular_size();
    if (file_end <= stream.audio_start) return nullptr;
    return std::make_unique<RangedFlacSource>(path, stream, file_end, ranges, decoders,
                                              std::move(one_decoder));
}
