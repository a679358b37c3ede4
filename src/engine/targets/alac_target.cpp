#include "engine/targets/alac_target.h"

// Not built yet: the driver reports "Conversion failed".
bool convert_to_alac(const std::string&, const std::string&, int, std::stop_token) { return false; }
