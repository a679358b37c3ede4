#pragma once

// Files as the input list hands them on: each inspected once.

#include <filesystem>
#include <vector>

#include "engine/inspection.h"

namespace fixtures {

inline std::vector<InputFile> inspected(const std::vector<std::filesystem::path>& paths) {
    std::vector<InputFile> inputs;
    inputs.reserve(paths.size());
    for (const std::filesystem::path& path : paths)
        inputs.push_back({path.string(), inspect_stream(path.string())});
    return inputs;
}

}  // namespace fixtures
