// Tags written on several workers at once, as a batch's first outputs are: each round runs in a
// fresh process, since what goes wrong there can only go wrong before the first tag write of a
// process is over.
//
// PELDORA_STRESS_ROUNDS sets the number of rounds (a few hundred for a stress run; a short run by
// default).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include "tags/fixed_set.h"
#include "tags/tag_tools.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWorkers = 8;

int rounds() {
    const char* text = std::getenv("PELDORA_STRESS_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 20;
}

// Whether the M4A holds its title in the title atom, where players look for it.
bool title_in_its_atom(const fs::path& m4a, const std::string& title) {
    TagLib::MP4::File file(m4a.c_str());
    const TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    const TagLib::String atom("\251nam", TagLib::String::Latin1);
    return tag && tag->contains(atom) &&
           tag->item(atom).toStringList().toString() == TagLib::String(title, TagLib::String::UTF8);
}

// One round in a child process: every worker writes its file's tags at the same moment. The exit
// status says how many outputs lack their title atom; a crash ends the child with its signal.
[[noreturn]] void write_all_at_once(const std::vector<fs::path>& outputs) {
    std::barrier start(static_cast<std::ptrdiff_t>(outputs.size()));
    std::vector<int> written(outputs.size(), 0);
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < outputs.size(); ++i)
            workers.emplace_back([&, i] {
                TagSet tags;
                tags.set("title", "Title " + std::to_string(i));
                tags.set("artist", "Artist");
                tags.set("album", "Album");
                start.arrive_and_wait();
                const TagWriteReport report = write_mp4_tags(outputs[i].string(), tags, {});
                written[i] = !report.tags_failure &&
                             title_in_its_atom(outputs[i], "Title " + std::to_string(i));
            });
    }
    int missing = 0;
    for (const int ok : written) missing += ok ? 0 : 1;
    std::_Exit(missing);
}

TEST(ConcurrentTagWrites, FirstMp4WritesOfAProcessOnEveryWorker) {
    const fixtures::TempDir dir;
    const fs::path untagged =
        tag_tools::make_untagged(dir.path(), "untagged", tag_tools::Container::m4a);
    const int total = rounds();
    int crashed = 0;
    int untitled = 0;
    for (int round = 0; round < total; ++round) {
        std::vector<fs::path> outputs;
        for (int i = 0; i < kWorkers; ++i) {
            outputs.push_back(dir / ("out" + std::to_string(i) + ".m4a"));
            fs::copy_file(untagged, outputs.back(), fs::copy_options::overwrite_existing);
        }
        // This process never writes MP4 tags itself, so each child starts as a new program does.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) write_all_at_once(outputs);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status))
            ++crashed;
        else if (WEXITSTATUS(status) != 0)
            ++untitled;
    }
    EXPECT_EQ(crashed, 0) << "rounds that crashed, of " << total;
    EXPECT_EQ(untitled, 0) << "rounds with a title outside its atom, of " << total;
}

}  // namespace
