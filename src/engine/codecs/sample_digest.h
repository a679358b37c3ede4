#pragma once

// The MD5 of a signal in FLAC's form, the one its stream information stores: each sample as
// little-endian bytes of its own width. Nettle does the hashing.

#include <nettle/md5.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class SampleDigest {
  public:
    // For left-aligned samples of which the upper `bits` count.
    explicit SampleDigest(int bits);

    void add(std::span<const std::int32_t> samples);
    std::array<unsigned char, 16> finish();

  private:
    template <std::size_t Width>
    void pack(std::span<const std::int32_t> samples);

    int shift_;
    std::size_t width_;
    md5_ctx md5_{};
    std::vector<unsigned char> bytes_;
};
