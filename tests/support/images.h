#pragma once

// Image bytes for covers, made here rather than kept as bytes in the tests.

#include <string>

namespace fixtures {

// A valid RGB PNG of noise, the same on every run, its image data stored uncompressed: about
// width x height x 3 bytes.
std::string png_image(int width = 1, int height = 1);

// A 1x1 GIF.
std::string gif_image();

}  // namespace fixtures
