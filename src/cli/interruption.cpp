/*
 * A watcher thread waits for one of the blocked signals, stores its number and then requests the
 * stop, so whoever sees the stop can already read which signal caused it.
 */
#include "interruption.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <pthread.h>

namespace {

std::stop_source interrupt_source;
std::atomic<int> caught_signal{0};

}  // namespace

std::stop_token stop_on_interrupt_signals() {
    // Static, since the detached thread still reads the set after this function has returned.
    static sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Detached: the program ends with main, whether or not a signal came.
    std::thread([] {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) return;
        caught_signal = signal;
        interrupt_source.request_stop();
    }).detach();
    return interrupt_source.get_token();
}

int caught_interrupt_signal() {
    return caught_signal;
}
