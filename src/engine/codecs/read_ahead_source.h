#pragma once

// Decodes on a second thread while the caller resamples or encodes on its own, so two cores share
// the work.

#include <memory>

#include "codecs/signal_source.h"

// A source handing out the blocks of inner, which a worker thread reads a few blocks ahead. The
// inner source's failures reach the caller at the block where they happened.
std::unique_ptr<FloatSource> read_ahead(std::unique_ptr<FloatSource> inner);
std::unique_ptr<IntegerSource> read_ahead(std::unique_ptr<IntegerSource> inner);
