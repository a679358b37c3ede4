#include "codecs/audio_md5.h"

#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// Hashes blocks in the order they come, on its own thread. The blocks live in a ring of buffers:
// the caller packs into the next one once the thread has hashed what it held, so the thread
// never waits for a copy and memory stays at a few blocks.
class AudioMd5::Hasher {
  public:
    explicit Hasher(md5_ctx& md5) : md5_(md5), worker_([this] { run(); }) {}

    ~Hasher() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // The buffer for the next block, `size` bytes; waits while every buffer is still queued.
    std::span<unsigned char> next_buffer(std::size_t size) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return submitted_ - hashed_ < kRing; });
        lock.unlock();
        std::vector<unsigned char>& buffer = ring_[submitted_ % kRing];
        buffer.resize(size + kSlack);
        return {buffer.data(), size};
    }

    // Queues the buffer next_buffer gave.
    void submit() {
        {
            std::lock_guard lock(mutex_);
            ++submitted_;
        }
        changed_.notify_all();
    }

    // Waits until every block queued is hashed.
    void drain() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return hashed_ == submitted_; });
    }

  private:
    // Enough to ride out uneven block times of the six threads a CD WAV conversion shares two
    // cores with (four blocks left the hashing waiting now and then: 3 % slower); the caller
    // reads the newest while older ones hash.
    static constexpr std::size_t kRing = 8;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return hashed_ < submitted_ || closing_; });
            if (hashed_ == submitted_) return;  // closing, with nothing left
            const std::vector<unsigned char>& buffer = ring_[hashed_ % kRing];
            lock.unlock();
            md5_update(&md5_, buffer.size() - kSlack, buffer.data());
            lock.lock();
            ++hashed_;
            changed_.notify_all();
        }
    }

    md5_ctx& md5_;
    std::vector<unsigned char> ring_[kRing];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t submitted_ = 0;  // blocks queued
    std::size_t hashed_ = 0;     // blocks hashed
    bool closing_ = false;
    std::thread worker_;  // last: starts once everything it uses exists
};

AudioMd5::AudioMd5(int bits, bool own_thread)
    : shift_(32 - bits), width_(static_cast<std::size_t>(bits + 7) / 8) {
    md5_init(&md5_);
    if (own_thread) hasher_ = std::make_unique<Hasher>(md5_);
}

AudioMd5::~AudioMd5() = default;

void AudioMd5::add(std::span<const std::int32_t> samples) {
    const std::size_t size = samples.size() * width_;
    std::span<unsigned char> bytes;
    if (hasher_) {
        bytes = hasher_->next_buffer(size);
    } else {
        bytes_.resize(size + kSlack);
        bytes = {bytes_.data(), size};
    }
    switch (width_) {  // a loop of fixed width per depth, which the compiler unrolls
        case 1:
            pack<1>(samples, bytes.data());
            break;
        case 2:
            pack<2>(samples, bytes.data());
            break;
        case 3:
            pack<3>(samples, bytes.data());
            break;
        default:
            pack<4>(samples, bytes.data());
            break;
    }
    packed_ = bytes;
    if (hasher_)
        hasher_->submit();
    else
        md5_update(&md5_, bytes.size(), bytes.data());
}

std::array<unsigned char, 16> AudioMd5::finish() {
    if (hasher_) hasher_->drain();
    std::array<unsigned char, 16> digest{};
    md5_digest(&md5_, digest.size(), digest.data());
    return digest;
}

template <std::size_t Width>
void AudioMd5::pack(std::span<const std::int32_t> samples, unsigned char* out) const {
    for (const std::int32_t sample : samples) {
        const auto value = static_cast<std::uint32_t>(sample >> shift_);
        if constexpr (std::endian::native == std::endian::little) {
            // All four bytes in one store, the next sample's overwriting what is not this one's:
            // the buffers have kSlack bytes past their end for the last.
            std::memcpy(out, &value, 4);
            out += Width;
        } else {
            for (std::size_t b = 0; b < Width; ++b)
                *out++ = static_cast<unsigned char>(value >> (8 * b));
        }
    }
}
