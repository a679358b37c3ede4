#pragma once

// A destination whose mount does not say that it needs portable names (a FUSE mount of an image
// file, a share) may refuse a name only when it is created, with EINVAL, EILSEQ, EPERM or even
// ENOENT for a name whose folder exists.

#include <filesystem>
#include <optional>

#include "destination/portable_names.h"

// Whether creating `path` failed with `error` because of names the destination cannot hold:
// what making the missing names of the path portable would change, or none where the error has
// another cause (or every missing name is portable already).
std::optional<NameChanges> refused_names(int error, const std::filesystem::path& path);
