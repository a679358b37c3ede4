/*
 * Converts one integer block to floats each time a block is asked for, with both ways of reading
 * sharing one buffer.
 */
#include "dsp/pcm_as_floats.h"

#include <utility>
#include <vector>

namespace {

class PcmAsFloats : public FloatSource {
  public:
    // The base is initialised before inner_, so the format is read while inner still owns its
    // source.
    explicit PcmAsFloats(std::unique_ptr<IntegerSource> inner)
        : FloatSource(inner->format()), inner_(std::move(inner)) {}

    std::span<const float> next_block() override {
        const std::span<const std::int32_t> block = inner_->next_block();
        floats_.resize(block.size());
        // Left-aligned samples all scale by 2^-31; exact in float up to 24 bits.
        for (std::size_t i = 0; i < block.size(); ++i)
            floats_[i] = static_cast<float>(block[i] * (1.0 / 2147483648.0));
        return floats_;
    }

    // The spent buffer becomes floats_, so its capacity is reused; next_block fills it and the
    // exchange hands it over. Spans from earlier next_block calls are invalid afterwards.
    std::vector<float> take_block(std::vector<float> spent) override {
        floats_ = std::move(spent);
        next_block();
        return std::exchange(floats_, {});
    }

  private:
    std::unique_ptr<IntegerSource> inner_;
    std::vector<float> floats_;
};

}  // namespace

std::unique_ptr<FloatSource> pcm_as_floats(std::unique_ptr<IntegerSource> inner) {
    return std::make_unique<PcmAsFloats>(std::move(inner));
}
