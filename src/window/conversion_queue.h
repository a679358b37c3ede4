#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "engine/conversion.h"
#include "engine/conversion_log.h"

// What the conversion worker tells the window: one message per finished file, one at the end.
struct ProgressMessage {
    enum class Type { progress, complete };
    Type type = Type::progress;
    int current = 0;          // "progress": 1-based position of the file just finished
    int total = 0;            // "progress": number of files in the run
    ConversionResult result;  // "progress"
    RunCounts counts;         // "complete"
};

// The worker's only channel to the window thread: a FIFO that never makes the reader wait.
class ConversionQueue {
  public:
    void put(ProgressMessage message);
    // The oldest message, or none when the queue is empty.
    std::optional<ProgressMessage> try_get();

  private:
    std::mutex mutex_;
    std::deque<ProgressMessage> messages_;
};
