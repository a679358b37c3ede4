#pragma once

// The MD5 of a signal in FLAC's form, the one its stream information stores: each sample as
// little-endian bytes of its own width. Nettle does the hashing, on the caller's thread or on a
// thread of its own.

#include <nettle/md5.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class AudioMd5 {
  public:
    // For left-aligned samples of which the upper `bits` count. With `own_thread`, the bytes are
    // packed on the caller's thread and hashed on a thread of its own, a few blocks behind.
    explicit AudioMd5(int bits, bool own_thread = false);
    ~AudioMd5();
    AudioMd5(const AudioMd5&) = delete;
    AudioMd5& operator=(const AudioMd5&) = delete;

    void add(std::span<const std::int32_t> samples);
    // The bytes the last add packed, valid until the next add: for a depth of 16, 24 or 32 bits,
    // exactly a WAV file's data for those samples.
    std::span<const unsigned char> packed() const { return packed_; }
    std::array<unsigned char, 16> finish();

  private:
    class Hasher;  // the thread of its own

    // Room past the packed bytes, for packing that stores four bytes at a time.
    static constexpr std::size_t kSlack = 4;

    template <std::size_t Width>
    void pack(std::span<const std::int32_t> samples, unsigned char* out) const;

    int shift_;
    std::size_t width_;
    md5_ctx md5_{};
    std::vector<unsigned char> bytes_;  // without a thread of its own
    std::unique_ptr<Hasher> hasher_;
    std::span<const unsigned char> packed_;
};
