#pragma once

// libsndfile handles that close themselves. Built only with libsndfile.

#include <memory>
#include <string>

#include <sndfile.h>

struct SoundFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;

// Opens path for reading and fills info with its header; null when libsndfile cannot open it.
SoundFile open_sound_read(const std::string& path, SF_INFO& info);

// Creates path with info's format, sample rate and channel count; null on failure.
SoundFile open_sound_write(const std::string& path, SF_INFO& info);

// Closes a written file. False when the last data could not be written: libsndfile (and the FLAC
// encoder behind it) flushes its buffers only on close.
bool finish_sound_write(SoundFile file);

// The frame count of every read and write block: large enough that the per-call cost vanishes,
// small enough that memory stays flat.
inline constexpr sf_count_t SOUND_BLOCK_FRAMES = 1 << 15;
