// A build without libsndfile or libsoxr has no CD WAV conversion; each file asked for it fails.
#include "targets/cd_wav_target.h"

TargetOutcome convert_to_cd_wav(const TargetRequest&) {
    return target_failure("this build has no CD WAV conversion (it needs libsndfile and libsoxr)");
}
