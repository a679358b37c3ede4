#pragma once

// What a CD WAV conversion wrote, for verifying it by reading it back: the 16-bit samples
// fingerprinted, each checked against the signal it was quantised from.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/fingerprint.h"

class WrittenSamplesCheck {
  public:
    explicit WrittenSamplesCheck(bool dithered);

    // A block of the signal and the samples quantised from it, of the same length.
    void add(std::span<const float> signal, std::span<const std::int16_t> written);

    // The fingerprint of every sample written (as SampleFingerprinter of 16 bits reads them back);
    // none where one was off the signal, so that verification makes the signal again to say where.
    std::optional<SampleFingerprint> print() const;

  private:
    bool dithered_;
    bool within_ = true;
    SampleFingerprinter hash_;
    std::vector<std::int32_t> left_aligned_;
};
