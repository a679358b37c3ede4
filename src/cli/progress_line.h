#pragma once

// The one-line progress display on standard error while a batch runs: files done, percent and
// time left, redrawn in place. Drawn only when standard error is a terminal.

#include <chrono>
#include <mutex>

class ProgressLine {
  public:
    explicit ProgressLine(int total);
    ~ProgressLine();  // clears the line

    void file_done();
    void clear();  // before other text is written to the terminal
    void show(double fraction);

  private:
    void draw();  // with the mutex held

    bool enabled_;
    int total_;
    int done_ = 0;
    double fraction_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
};
