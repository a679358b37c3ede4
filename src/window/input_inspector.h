#pragma once

// Files on their way into the input list are listed and inspected here, on a thread of its own,
// so that a drop of a hundred thousand files never holds up the window: their answers go to the
// window in batches, each small enough to enter the list at once.

#include <chrono>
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
    // One candidate's answer. An accepted album image comes with how many tracks its cue sheet
    // cuts it into.
    struct Inspected {
        InputVerdict verdict;
        std::optional<int> tracks;
    };
    // Called on the inspector's thread: the verdicts in the order submitted, a batch at a time
    // (every few dozen milliseconds, and at most kBatchLimit), then `done` once per submission.
    using VerdictHandler = std::function<void(unsigned generation, std::vector<Inspected> batch)>;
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

    // A batch never waits longer than this for more answers, so the list fills as it goes, nor
    // grows past kBatchLimit, so the window takes each in a few milliseconds.
    static constexpr std::chrono::milliseconds kBatchInterval{50};
    static constexpr std::size_t kBatchLimit = 1000;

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
