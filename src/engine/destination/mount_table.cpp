/*
 * Parses the kernel's mount table and finds the mount a path lives on. Each line is split on
 * spaces first and its fields unescaped afterwards, so an escaped space stays inside its field.
 * The lookup then compares whole path components and keeps the deepest match, relying on the table
 * order that parsing preserves.
 */
#include "destination/mount_table.h"

#include <sstream>

namespace fs = std::filesystem;

namespace {

// The table writes space, tab, newline and backslash in a field as octal escapes ("\040").
std::string unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto is_octal = [&](std::size_t at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        // Three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a space. A
        // backslash without three such digits after it is kept as it is.
        if (field[i] == '\\' && is_octal(i + 1) && is_octal(i + 2) && is_octal(i + 3)) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// Whether `point` is `path` or one of its parents, by whole names.
bool holds(const fs::path& point, const fs::path& path) {
    auto at = path.begin();
    for (const fs::path& part : point) {
        if (part.empty()) continue;  // a trailing separator
        if (at == path.end() || *at != part) return false;
        ++at;
    }
    return true;
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view mountinfo) {
    // id parent major:minor root mount-point options [optional fields...] - type source options
    std::vector<MountEntry> table;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> before;
        std::string field;
        while (fields >> field && field != "-") before.push_back(field);
        MountEntry entry;
        // The optional fields vary in number, so the type is found by the "-" and not by position.
        // Six fields must come before it; a missing source is tolerated and stays empty.
        if (before.size() < 6 || field != "-" || !(fields >> entry.type)) continue;
        fields >> entry.source;
        entry.point = unescape(before[4]);
        entry.type = unescape(entry.type);
        entry.source = unescape(entry.source);
        table.push_back(std::move(entry));
    }
    return table;
}

std::optional<MountEntry> mount_holding(const std::vector<MountEntry>& table,
                                        const fs::path& path) {
    std::optional<MountEntry> best;
    std::size_t best_depth = 0;
    for (const MountEntry& entry : table) {
        if (!holds(entry.point, path)) continue;
        std::size_t depth = 0;
        for (const fs::path& part : entry.point) depth += part.empty() ? 0 : 1;
        // "/" has depth 1 and "/mnt/usb" depth 3. The >= lets a later mount on the same point
        // replace the one it covers.
        if (!best || depth >= best_depth) {
            best = entry;
            best_depth = depth;
        }
    }
    return best;
}
