#include "cue/cue_files.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "common/text_util.h"

namespace fs = std::filesystem;

namespace {

struct Listing {
    fs::file_time_type modified;
    std::vector<fs::path> sheets;
};

std::vector<fs::path> list_cue_files(const fs::path& folder) {
    std::vector<fs::path> sheets;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (to_lower(entry.path().extension().string()) == ".cue" && entry.is_regular_file(error))
            sheets.push_back(entry.path());
    std::sort(sheets.begin(), sheets.end());
    return sheets;
}

}  // namespace

std::vector<fs::path> cue_files_in(const fs::path& folder) {
    // Planning and the window's inspector ask from their own threads.
    static std::mutex mutex;
    static std::map<fs::path, Listing> listings;
    constexpr std::size_t kFolders = 256;
    std::error_code error;
    const fs::path key = fs::absolute(folder, error).lexically_normal();
    const fs::file_time_type modified = fs::last_write_time(folder, error);
    if (error) return {};
    {
        const std::lock_guard lock(mutex);
        const auto found = listings.find(key);
        if (found != listings.end() && found->second.modified == modified)
            return found->second.sheets;
    }
    std::vector<fs::path> sheets = list_cue_files(folder);
    // The file system's clock ticks coarsely: a folder changed in the last second may change
    // again under the same time, so its listing is not kept.
    if (fs::file_time_type::clock::now() - modified < std::chrono::seconds(1)) return sheets;
    const std::lock_guard lock(mutex);
    if (listings.size() >= kFolders) listings.clear();
    listings[key] = Listing{modified, sheets};
    return sheets;
}
