#pragma once

// Files on their way into the input list are listed and inspected here, on a thread of its own,
// so that a drop of a thousand files never holds up the window.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/input_list_rules.h"

class InputInspector {
  public:
    // Called on the inspector's thread: one verdict per candidate, in the order submitted, then
    // `done` once per submission.
    // An accepted album image comes with how many tracks its cue sheet cuts it into.
    using VerdictHandler =
        std::function<void(unsigned generation, InputVerdict verdict, std::optional<int> tracks)>;
    using DoneHandler = std::function<void(unsigned generation)>;

    InputInspector(VerdictHandler on_verdict, DoneHandler on_done);

    // How a submission's paths become candidates.
    enum class Listing {
        files,       // each path is a candidate itself
        folders,     // folders give their audio files
        subfolders,  // and those of their subfolders
    };

    // Paths to judge, in order.
    void submit(unsigned generation, std::vector<std::string> paths, Listing listing);

  private:
    struct Job {
        unsigned generation;
        std::vector<std::string> paths;
        Listing listing;
    };
    void run(const std::stop_token& stop);

    VerdictHandler on_verdict_;
    DoneHandler on_done_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;
    std::jthread thread_;  // last: it is stopped and joined before the queue goes away
};
