#pragma once

// Integer samples as the CD WAV conversion takes them: v / 2^(b-1), the floats ffmpeg gives.

#include <memory>

#include "codecs/signal_source.h"

// A float source over inner, with inner's depth as the source depth; inner's failures pass on.
std::unique_ptr<FloatSource> pcm_as_floats(std::unique_ptr<IntegerSource> inner);
