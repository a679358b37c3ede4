#include "destination/name_refusal.h"

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

std::optional<NameChanges> refused_names(int error, const fs::path& path) {
    if (error != EINVAL && error != EILSEQ && error != EPERM && error != ENOENT)
        return std::nullopt;
    // The refused name is one that is not there yet, below the nearest folder that is.
    NameChanges changes;
    std::error_code failure;
    for (fs::path missing = path.lexically_normal();
         missing.has_relative_path() && !fs::exists(missing, failure) && !failure;
         missing = missing.parent_path()) {
        if (missing.has_filename()) changes.add(portable_name(missing.filename().string()).changes);
    }
    if (!changes.any()) return std::nullopt;
    return changes;
}
