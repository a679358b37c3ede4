#pragma once

// A fast fingerprint of a signal's samples, for telling whether two decodes hold the same samples
// without keeping or reading either twice: verification hashes the source as it is converted and
// the output as it is read back. Not a checksum any file stores (that is audio_md5's MD5).

#include <array>
#include <cstdint>
#include <span>

struct SampleFingerprint {
    int bits = 0;  // the upper bits of each left-aligned sample that were hashed
    long long samples = 0;
    std::array<std::uint64_t, 4> lanes{};
    bool operator==(const SampleFingerprint&) const = default;
};

class SampleFingerprinter {
  public:
    // Of the upper `bits` of left-aligned samples.
    explicit SampleFingerprinter(int bits);

    // Interleaved samples, in pieces of any size.
    void add(std::span<const std::int32_t> samples);
    const SampleFingerprint& fingerprint() const { return print_; }

  private:
    SampleFingerprint print_;
};
