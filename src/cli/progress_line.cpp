/*
 * Keeps the finished files and the fraction as state: file_done and show each change one of them
 * under the mutex and redraw the whole line, so either brings it back after clear.
 */
#include "progress_line.h"

#include <cstdio>

#include <unistd.h>

ProgressLine::ProgressLine(int total) : enabled_(isatty(STDERR_FILENO) == 1), total_(total) {}

ProgressLine::~ProgressLine() {
    if (enabled_) std::fputs("\r\033[K", stderr);
}

void ProgressLine::file_done() {
    std::lock_guard lock(mutex_);
    ++done_;
    draw();
}

void ProgressLine::clear() {
    std::lock_guard lock(mutex_);
    if (enabled_) std::fputs("\r\033[K", stderr);
}

void ProgressLine::show(double fraction) {
    std::lock_guard lock(mutex_);
    fraction_ = fraction;
    draw();
}

void ProgressLine::draw() {
    if (!enabled_) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char left[32] = "";
    // Also keeps a fraction of zero out of the division.
    if (fraction_ > 0.01) {
        // Assumes the average speed so far: 30 s at 0.25 gives 30 * 0.75 / 0.25 = 90 s, shown as
        // 1:30.
        const long seconds = static_cast<long>(elapsed * (1 - fraction_) / fraction_);
        std::snprintf(left, sizeof left, ", %ld:%02ld left", seconds / 60, seconds % 60);
    }
    std::fprintf(stderr, "\r\033[K[%d/%d] %3.0f%%%s", done_, total_, fraction_ * 100, left);
    std::fflush(stderr);
}
