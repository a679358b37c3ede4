// A build without libsndfile or libsoxr cannot make a CD WAV output's signal again.
#include <stdexcept>

#include "verify/cd_wav_reference.h"

CdReference open_cd_reference(const TargetRequest&) {
    throw std::runtime_error("this build cannot read a CD WAV output's source again");
}
