#pragma once

// A WAV file read in-process by libsndfile as integers for the lossless targets. Built only with
// libsndfile.

#include <memory>
#include <string>

#include "common/result.h"
#include "targets/pcm_source.h"

// Integer WAV samples arrive unchanged, at the file's depth (16, 32, or 24 for every other
// encoding, which holds them all). Float samples become 24-bit integers, rounded and clipped,
// and the source's loss note says how many changed. Fails with the reason when libsndfile cannot
// open the file; reading fails when fewer frames arrive than the header declares.
Result<std::unique_ptr<PcmSource>> open_wav_pcm_source(const std::string& path);
