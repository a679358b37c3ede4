/*
 * Wraps libsndfile's open and close calls so that each opened handle has an owner at once.
 */
#include "engine/targets/sound_file.h"

SoundFile open_sound_read(const std::string& path, SF_INFO& info) {
    info = SF_INFO{};
    return SoundFile(sf_open(path.c_str(), SFM_READ, &info));
}

SoundFile open_sound_write(const std::string& path, SF_INFO& info) {
    return SoundFile(sf_open(path.c_str(), SFM_WRITE, &info));
}

bool finish_sound_write(SoundFile file) {
    // Releasing the handle first keeps its deleter from closing it a second time.
    return file && sf_close(file.release()) == 0;
}
