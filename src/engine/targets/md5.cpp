/*
 * Computes an MD5 digest of data that arrives in pieces of any size. Input is gathered into blocks
 * of 64 bytes, each of which is mixed into the four state words; fewer than 64 bytes wait in
 * pending_ between calls. Finishing sends the padding and length through the same path as the
 * data, then reads the digest out of the state.
 */
#include "targets/md5.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

constexpr std::uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int SHIFT[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must lie between 1 and 31, as a shift by 32 is undefined; the SHIFT table runs from 4 to 23.
std::uint32_t rotate_left(std::uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

}  // namespace

void Md5::add_block(const unsigned char* block) {
    std::uint32_t m[16];
    // Words are little-endian: the bytes 01 02 03 04 give 0x04030201. The top byte is cast first,
    // because as a promoted int a value from 0x80 up would shift into the sign bit.
    for (std::size_t i = 0; i < 16; ++i)
        m[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // The 64 steps written out at compile time, each with its own constants, which is what makes
    // MD5 fast; the rotation of a, b, c, d then costs no moves.
    auto step = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        std::uint32_t f;
        std::size_t g;
        if constexpr (I < 16) {
            f = (b & c) | (~b & d);
            g = I;
        } else if constexpr (I < 32) {
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in its own order: here steps 16, 17 and 18 read words
            // 1, 6 and 11.
            g = (5 * I + 1) % 16;
        } else if constexpr (I < 48) {
            f = b ^ c ^ d;
            g = (3 * I + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * I) % 16;
        }
        // The old d must be saved before it is overwritten, since it becomes the new a. Likewise c
        // takes b before b changes.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + rotate_left(a + f + K[I] + m[g], SHIFT[I]);
        a = next;
    };
    // The comma fold runs the steps strictly from 0 to 63, which matters because each one builds
    // on the last.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (step(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<64>{});
    // The block's result is added to the earlier state, not put in its place, so the digest
    // depends on every block before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::add(const unsigned char* data, std::size_t size) {
    total_ += size;
    if (pending_size_ > 0) {
        // Tops up the waiting bytes first. With 10 pending and 100 arriving, 54 complete a block
        // and the other 46 wait for the next call.
        const std::size_t take = std::min(size, 64 - pending_size_);
        std::memcpy(pending_ + pending_size_, data, take);
        pending_size_ += take;
        data += take;
        size -= take;
        if (pending_size_ < 64) return;
        add_block(pending_);
        pending_size_ = 0;
    }
    for (; size >= 64; data += 64, size -= 64) add_block(data);
    // Fewer than 64 bytes are left here, so they fit.
    std::memcpy(pending_, data, size);
    pending_size_ = size;
}

std::array<unsigned char, 16> Md5::finish() {
    // Taken before the padding, because add() counts those bytes in total_ too.
    const std::uint64_t bits = total_ * 8;
    const unsigned char one = 0x80;
    add(&one, 1);
    // Zeros run until 8 bytes of a block are free for the length. A message of 3 bytes needs 52;
    // one of 60 fills its block with 3 and then needs 56 more.
    const unsigned char zero = 0;
    while (pending_size_ != 56) add(&zero, 1);
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
    // These 8 bytes complete the block, so add() processes it and nothing is left pending. The
    // state is not reset, so the object cannot begin another message.
    add(length, 8);
    std::array<unsigned char, 16> digest;
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(state_[i / 4] >> (8 * (i % 4)));
    return digest;
}
