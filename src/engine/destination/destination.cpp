#include "destination/destination.h"

#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "destination/mount_table.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kFat32LargestFile = (std::uintmax_t{4} << 30) - 1;

bool is_one_of(const std::string& type, std::initializer_list<const char*> types) {
    for (const char* one : types)
        if (type == one) return true;
    return false;
}

// The folder itself or its nearest existing parent, absolute and without links.
fs::path existing_folder(const fs::path& folder) {
    std::error_code error;
    fs::path at = fs::absolute(folder, error).lexically_normal();
    while (!fs::is_directory(at, error) && at.has_relative_path()) at = at.parent_path();
    fs::path real = fs::canonical(at, error);
    return error ? at : real;
}

std::string swapped_case(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

bool exists_as_named(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::set<std::string> listed_names(const fs::path& folder) {
    std::error_code error;
    std::set<std::string> listed;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        listed.insert(it->path().filename().string());
    return listed;
}

// Whether the folder's file system finds a name through another spelling of it: a look through
// a case variant of a name listed there or of the folder's own name (never created, never
// opened), or else of a hidden file made for the purpose and removed at once. Where none can be
// had, case counts.
bool probe_ignores_case(const fs::path& folder) {
    const std::set<std::string> listed = listed_names(folder);
    for (const std::string& name : listed) {
        const std::string variant = swapped_case(name);
        if (variant != name && !listed.contains(variant)) return exists_as_named(folder / variant);
    }
    // An empty folder: its own name, looked at from its parent on the same file system.
    const fs::path parent = folder.parent_path();
    const std::string own = swapped_case(folder.filename().string());
    struct stat here {};
    struct stat above {};
    if (own != folder.filename().string() && ::stat(folder.c_str(), &here) == 0 &&
        ::stat(parent.c_str(), &above) == 0 && here.st_dev == above.st_dev &&
        !listed_names(parent).contains(own))
        return exists_as_named(parent / own);
    std::random_device seed;
    const fs::path probe = folder / (".peldora-case-probe-" + std::to_string(seed()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    const bool ignores = exists_as_named(folder / swapped_case(probe.filename().string()));
    ::unlink(probe.c_str());
    return ignores;
}

std::string read_mount_table() {
    std::ifstream table("/proc/self/mountinfo");
    return {std::istreambuf_iterator<char>(table), std::istreambuf_iterator<char>()};
}

}  // namespace

TypeFacts destination_of_type(const std::string& type) {
    TypeFacts facts;
    Destination& destination = facts.destination;
    destination.file_system = type;
    destination.fuse = type == "fuse" || type == "fuseblk" || type.starts_with("fuse.");
    destination.portable_names = is_one_of(type, {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "cifs",
                                                  "smb3", "fuseblk", "fuse.fusefat"});
    // FUSE mounts of block devices are exFAT or NTFS in practice (exfat-fuse, ntfs-3g).
    if (is_one_of(type, {"vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "fuse.fusefat"}))
        destination.name_limit = NameLimit::utf16_units_255;
    if (is_one_of(type, {"vfat", "msdos", "fuse.fusefat"}))
        destination.largest_file = kFat32LargestFile;
    // FAT and exFAT always ignore case; NTFS, shares and FUSE mounts depend on how they are set up.
    destination.ignores_case = is_one_of(type, {"vfat", "msdos", "exfat", "fuse.fusefat"});
    facts.case_known =
        destination.ignores_case || !(destination.portable_names || destination.fuse);
    return facts;
}

Destination find_destination(const fs::path& folder) {
    const fs::path existing = existing_folder(folder);
    const std::optional<MountEntry> mount =
        mount_holding(parse_mount_table(read_mount_table()), existing);
    if (!mount) return {};
    TypeFacts facts = destination_of_type(mount->type);
    if (!facts.case_known) facts.destination.ignores_case = probe_ignores_case(existing);
    return facts.destination;
}

std::string file_size_limit_reason(std::uintmax_t largest_file) {
    const std::uintmax_t size = largest_file + 1;
    std::string amount = std::to_string(largest_file) + " bytes";
    for (const auto& [unit, name] :
         std::array<std::pair<int, const char*>, 3>{{{30, "GiB"}, {20, "MiB"}, {10, "KiB"}}}) {
        if (size >= (std::uintmax_t{1} << unit) && size % (std::uintmax_t{1} << unit) == 0) {
            amount = std::to_string(size >> unit) + " " + name;
            break;
        }
    }
    return "the destination holds files of at most " + amount;
}
