#include "engine/targets/wav_target.h"

// Not built yet: the driver reports "Conversion failed".
bool convert_to_wav(const std::string&, const std::string&, std::stop_token) { return false; }
