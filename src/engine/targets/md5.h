#pragma once

// MD5 (RFC 1321), for the signature FLAC stores of its decoded audio. libFLAC checks it on the
// decoding thread; computing it here lets the check run beside the decoder instead.

#include <array>
#include <cstddef>
#include <cstdint>

class Md5 {
  public:
    void add(const unsigned char* data, std::size_t size);
    std::array<unsigned char, 16> finish();

  private:
    void add_block(const unsigned char* block);

    std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    unsigned char pending_[64] = {};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};
