// Preloaded by bench/compare_outputs.sh so that two runs of the program can be compared byte for
// byte: every std::random_device draw gives the same number, so the CD WAV dither, which is seeded
// afresh for every conversion, makes the same noise each time. Never part of the program.
#include <random>

unsigned int std::random_device::_M_getval() {
    return 0x5EED5EEDU;
}
