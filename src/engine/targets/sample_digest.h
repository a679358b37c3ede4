#pragma once

// The MD5 of a signal in FLAC's form, the one its stream information stores: each sample as
// little-endian bytes of its own width.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "targets/md5.h"

class SampleDigest {
  public:
    // For left-aligned samples of which the upper `bits` count.
    explicit SampleDigest(int bits);

    void add(std::span<const std::int32_t> samples);
    std::array<unsigned char, 16> finish() { return md5_.finish(); }

  private:
    template <std::size_t Width>
    void pack(std::span<const std::int32_t> samples);

    int shift_;
    std::size_t width_;
    Md5 md5_;
    std::vector<unsigned char> bytes_;
};
