// ffprobe's JSON as our reader takes it: any text gives an answer or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inputs/probe_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    parse_probe_json(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
