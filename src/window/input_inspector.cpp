/*
 * Expands and inspects submitted paths on a thread of its own and hands the verdicts back in
 * batches. submit() queues a job and wakes run(), which takes the oldest job first and works on it
 * outside the lock, so submitting does not wait for an inspection. Both handlers are called on
 * that thread, with the generation the job was submitted under.
 */
#include "input_inspector.h"

#include <utility>

#include "engine/album_image.h"

InputInspector::InputInspector(VerdictHandler on_verdict, DoneHandler on_done)
    : on_verdict_(std::move(on_verdict)),
      on_done_(std::move(on_done)),
      thread_([this](const std::stop_token& stop) { run(stop); }) {}

void InputInspector::submit(unsigned generation, std::vector<std::string> paths, Listing listing) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({generation, std::move(paths), listing});
    }
    wake_.notify_one();
}

void InputInspector::run(const std::stop_token& stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The wait returns the predicate's value, so after a stop it is false only when the
            // queue is empty; with a job left, the check before each candidate ends the thread.
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::vector<ListCandidate> candidates;
        if (job.listing == Listing::files)
            for (std::string& path : job.paths) candidates.push_back({std::move(path), {}});
        else
            candidates = expand_input_paths(job.paths, nullptr, job.listing == Listing::subfolders);
        std::vector<Inspected> batch;
        auto batch_started = std::chrono::steady_clock::now();
        for (ListCandidate& candidate : candidates) {
            // A stop drops the batch gathered so far, and on_done_ is not called for this job.
            if (stop.stop_requested()) return;
            InputVerdict verdict =
                inspect_input_candidate(candidate.path, std::move(candidate.subfolder));
            // Here, off the window's thread: it reads the cue sheets beside the file, once for
            // the list and the run.
            std::optional<int> tracks;
            if (verdict.accepted) {
                read_album_sheet(verdict.accepted->file);
                tracks = album_track_count(verdict.accepted->file);
            }
            batch.push_back({std::move(verdict), tracks});
            const auto now = std::chrono::steady_clock::now();
            // The interval is checked only once a candidate is done, so a slow file holds back the
            // verdicts batched before it.
            if (batch.size() >= kBatchLimit || now - batch_started >= kBatchInterval) {
                on_verdict_(job.generation, std::exchange(batch, {}));
                batch_started = now;
            }
        }
        if (!batch.empty()) on_verdict_(job.generation, std::move(batch));
        on_done_(job.generation);
    }
}
