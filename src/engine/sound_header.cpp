/*
 * Opens a sound file with libsndfile just long enough to copy its header fields, and derives the
 * bit depth from the encoding; a build without the library answers none.
 */
#include "sound_header.h"

#include "availability.h"

#if PELDORA_HAVE_SNDFILE
#include <sndfile.h>
#endif

std::optional<SoundHeader> read_sound_header([[maybe_unused]] const std::string& path) {
#if PELDORA_HAVE_SNDFILE
    // For reading, sf_open wants the format field zeroed beforehand.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return std::nullopt;
    // sf_open has already filled info, so the handle can go before the fields are used.
    sf_close(file);
    SoundHeader header{info.samplerate, info.channels, static_cast<long long>(info.frames),
                       info.format & SF_FORMAT_SUBMASK, std::nullopt};
    switch (header.subtype) {
        case SF_FORMAT_PCM_16:
            header.bit_depth = 16;
            break;
        case SF_FORMAT_PCM_24:
            header.bit_depth = 24;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            header.bit_depth = 32;
            break;
        // Other encodings keep the empty depth, while their subtype is still reported.
        default:
            break;
    }
    return header;
#else
    return std::nullopt;
#endif
}
