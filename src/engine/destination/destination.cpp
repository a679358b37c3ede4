#include "destination/destination.h"

// Linux's own file systems until the mount table is read.
Destination find_destination(const std::filesystem::path& /*folder*/) {
    return {};
}
