#pragma once

// The form of audio CDs, which every CD WAV output takes: 44100 Hz, 16-bit integer PCM.

inline constexpr int kCdRate = 44100;
inline constexpr int kCdBits = 16;
