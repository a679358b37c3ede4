#pragma once

// Decodes on a second thread while the caller resamples or encodes on its own, so two cores share
// the work.

#include <memory>

#include "codecs/pcm_source.h"

// A source handing out the blocks of inner, which a worker thread reads a few blocks ahead. The
// inner source's failures reach the caller at the block where they happened.
std::unique_ptr<SampleSource> read_ahead(std::unique_ptr<SampleSource> inner);
std::unique_ptr<PcmSource> read_ahead(std::unique_ptr<PcmSource> inner);
