#include "engine/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <sched.h>

#include "conversion_stopped.h"
#include "cue/image_parts.h"
#include "cue/image_split.h"
#include "plan/conversion_steps.h"
#include "plan/pending_output.h"
#include "run/replaygain.h"
#include "tags/fixed_set.h"

namespace {

// The frames a file's conversion reads: a track's part of its image, else the whole file's
// where the header gives it; 0 when unknown.
long long frames_of(const PlannedConversion& file) {
    if (file.track) return file.track->frames;
    const Result<StreamInfo>& stream = file.input.stream;
    return stream.ok() ? stream->frames.value_or(0) : 0;
}

// A file's share of the batch: its length in seconds where the header gives it; skipped files
// take no time.
double weight_of(const PlannedConversion& file) {
    if (!file.output) return 0;
    if (const long long frames = frames_of(file); frames > 0)
        return static_cast<double>(frames) / file.input.stream->sample_rate;
    return 1;
}

// Held: converted whole and waiting under its temporary name.
bool is_held(const PlannedConversion& file) {
    return file.output && file.result.status == ConversionStatus::pending;
}

// What one worker takes at a time: a file, or all tracks of one album image, which share one
// reading of it.
struct WorkUnit {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::vector<WorkUnit> work_units(const std::vector<PlannedConversion>& plan) {
    std::vector<WorkUnit> units;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const bool same_image = !units.empty() && plan[i].track && plan[i - 1].track &&
                                plan[i].track->image == plan[i - 1].track->image;
        if (same_image)
            units.back().end = i + 1;
        else
            units.push_back({i, i + 1});
    }
    return units;
}

// The tracks of one album of a ReplayGain run, in list order, and how many of them are
// converted, skipped or failed so far.
struct Album {
    std::vector<std::size_t> tracks;
    std::size_t finished = 0;
};

// What the workers and the thread that reports share: the plan, the next file to take, which
// files started and finished, and how far each is. Workers only ever record and move on; the
// reporting thread hands results and progress to the front end outside the lock, so a front end
// that is slow to read never holds up a conversion.
class BatchRun {
  public:
    BatchRun(std::vector<PlannedConversion> plan, std::vector<WorkUnit> units, std::stop_token stop,
             bool spare_cores, BatchHooks hooks)
        : spare_cores_(spare_cores),
          hooks_(std::move(hooks)),
          plan_(std::move(plan)),
          stop_(std::move(stop)),
          done_(plan_.size(), false),
          fraction_(plan_.size(), 0.0),
          album_of_(plan_.size()),
          counts_done_(plan_.size(), 0),
          units_(std::move(units)) {
        for (const PlannedConversion& file : plan_) {
            weights_.push_back(weight_of(file));
            total_weight_ += weights_.back();
        }
        group_albums();
    }

    void work() {
        for (;;) {
            const std::size_t unit = next_.fetch_add(1);
            if (unit >= units_.size()) return;
            if (plan_[units_[unit].begin].track)
                convert_image(units_[unit]);
            else
                convert(units_[unit].begin);
        }
    }

    // Hands every event to the callbacks, in list order for the results, until every file is
    // done; runs on the thread that called run_batch.
    RunCounts report(const BatchCallbacks& callbacks) {
        RunCounts counts;
        std::size_t released = 0;
        double shown = -1;
        std::unique_lock lock(mutex_);
        while (released < plan_.size()) {
            changed_.wait_for(lock, kProgressInterval, [&] {
                return done_[released] || !started_.empty() || !finished_.empty();
            });
            std::vector<std::pair<std::size_t, ConversionResult>> started;
            started.swap(started_);
            std::vector<std::size_t> finished;
            finished.swap(finished_);
            std::size_t ready = released;
            while (ready < plan_.size() && done_[ready]) ++ready;
            const double share = share_done(ready);
            lock.unlock();
            // A running file's plan is its worker's: the callback gets its entry as it began. A
            // finished file's plan is no worker's any more.
            if (callbacks.on_started)
                for (const auto& [index, entry] : started)
                    callbacks.on_started(static_cast<int>(index), entry);
            if (callbacks.on_finished)
                for (const std::size_t index : finished)
                    callbacks.on_finished(static_cast<int>(index));
            for (; released < ready; ++released) {
                counts.count(plan_[released].result);
                if (callbacks.on_result)
                    callbacks.on_result(static_cast<int>(released), plan_[released]);
            }
            if (callbacks.on_progress && share != shown) callbacks.on_progress(share);
            shown = share;
            lock.lock();
        }
        return counts;
    }

  private:
    static constexpr auto kProgressInterval = std::chrono::milliseconds(50);

    // A ReplayGain run's albums: the files of one output folder and one ALBUM tag (or of one
    // folder, without one), skipped and failed files too, since they leave the album unwhole.
    void group_albums() {
        std::map<std::pair<std::filesystem::path, std::optional<std::string>>, std::size_t> ids;
        for (std::size_t i = 0; i < plan_.size(); ++i) {
            const PlannedConversion& file = plan_[i];
            if (!file.options.replaygain) continue;
            std::optional<std::string> album = album_of(file);
            const auto key = std::make_pair(file.folder.lexically_normal(), std::move(album));
            const auto [found, added] = ids.try_emplace(key, albums_.size());
            if (added) albums_.emplace_back();
            albums_[found->second].tracks.push_back(i);
            album_of_[i] = found->second;
        }
    }

    // A track's album is its cue sheet's where the sheet names one, else the image's.
    static std::optional<std::string> album_of(const PlannedConversion& file) {
        if (file.track)
            for (const auto& [key, value] : file.track->fields)
                if (key == "ALBUM") return value;
        const TagSet tags = read_metadata(file.input.path);
        if (const std::string* name = tags.get("album")) return *name;
        return std::nullopt;
    }

    void convert(std::size_t index) {
        const bool counts = convert_one(index, !album_of_[index]);
        finish(index, counts);
    }

    void finish(std::size_t index, bool counts) {
        if (album_of_[index])
            finish_album_track(index, counts);
        else
            mark_done(index, counts);
    }

    // The tracks of one image in order, each held whole until the image's reading is whole (a
    // FLAC's MD5 is checked at its end): then they take their final names, or where the image
    // broke or a stop came, every one of them goes, its entry saying why.
    void convert_image(const WorkUnit& unit) {
        for (std::size_t i = unit.begin; i < unit.end; ++i) convert_one(i, false);
        std::optional<std::string> broken;
        bool stopped = false;
        try {
            plan_[unit.begin].track->image->finish(stop_);
        } catch (const ConversionStopped&) {
            stopped = true;
        } catch (const std::exception& failure) {
            broken = failure.what();
        }
        for (std::size_t i = unit.begin; i < unit.end; ++i) {
            PlannedConversion& file = plan_[i];
            if (is_held(file) && (stopped || broken)) {
                file.pending->discard();
                file.result.status =
                    stopped ? ConversionStatus::cancelled : ConversionStatus::failed;
                file.result.failed_step = FailedStep::conversion;
                if (broken) file.result.reason = *broken;
            }
            if (is_held(file) && !album_of_[i]) commit_held_output(file);
            finish(i, !file.output || file.result.status != ConversionStatus::cancelled);
        }
    }

    // Converts one file, committing it at once where commit_now; answers whether it counts as
    // done on the bar.
    bool convert_one(std::size_t index, bool commit_now) {
        PlannedConversion& file = plan_[index];
        bool converted = false;
        if (file.output && stop_.stop_requested()) {
            // Never started: its reservation goes, and nothing of it is counted as done.
            file.pending->discard();
            file.result.status = ConversionStatus::cancelled;
        } else if (file.output) {
            {
                std::lock_guard lock(mutex_);
                started_.emplace_back(index, file.result);
            }
            changed_.notify_one();
            const long long frames = frames_of(file);
            const RunControl control{
                stop_,
                [this, index, frames](long long done) {
                    if (frames > 0)
                        advance(index, std::min(1.0, static_cast<double>(done) /
                                                         static_cast<double>(frames)));
                    if (hooks_.frames_done) hooks_.frames_done(static_cast<int>(index), done);
                },
                spare_cores_};
            const auto start = std::chrono::steady_clock::now();
            // A track of an album waits under its temporary name until the album's values are in.
            if (convert_and_hold(file, control) && commit_now) commit_held_output(file);
            file.result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            converted = file.result.status != ConversionStatus::cancelled;
        }
        // A file the stop left unconverted leaves the bar where it was.
        return converted || !file.output;
    }

    void mark_done(std::size_t index, bool counts) {
        {
            std::lock_guard lock(mutex_);
            done_[index] = true;
            finished_.push_back(index);
            if (counts) fraction_[index] = 1;
        }
        changed_.notify_one();
    }

    // The album's last track to finish, on whichever worker, completes the album: its values go
    // into every held track, which then takes its final name; only then are its tracks done.
    void finish_album_track(std::size_t index, bool counts) {
        Album& album = albums_[*album_of_[index]];
        {
            std::lock_guard lock(albums_mutex_);
            counts_done_[index] = counts ? 1 : 0;
            if (++album.finished < album.tracks.size()) return;
        }
        complete_album(album);
        for (const std::size_t track : album.tracks) mark_done(track, counts_done_[track] != 0);
    }

    void complete_album(const Album& album) {
        const auto held = [this](std::size_t track) { return is_held(plan_[track]); };
        const bool whole = std::all_of(album.tracks.begin(), album.tracks.end(), held);
        std::vector<const TrackLoudness*> meters;
        for (const std::size_t track : album.tracks)
            if (held(track) && plan_[track].loudness) meters.push_back(plan_[track].loudness.get());
        // Where a path wrote a track without measuring it, the album has no values either.
        const std::optional<GainValues> values =
            whole && meters.size() == album.tracks.size() ? album_gain(meters) : std::nullopt;
        for (const std::size_t track : album.tracks) {
            if (!held(track)) continue;
            PlannedConversion& file = plan_[track];
            if (values)
                add_album_gain(file, *values);
            else if (!whole)
                file.result.notes.emplace_back(
                    "Note: no album gain (not every track of the album was converted)");
            commit_held_output(file);
        }
    }

    void advance(std::size_t index, double fraction) {
        std::lock_guard lock(mutex_);
        fraction_[index] = fraction;
    }

    // The share of the batch done, weighted by length; by count when no file has a length.
    // Called with the mutex held.
    double share_done(std::size_t released) const {
        if (total_weight_ <= 0)
            return static_cast<double>(released) /
                   static_cast<double>(std::max<std::size_t>(1, plan_.size()));
        double done = 0;
        for (std::size_t i = 0; i < plan_.size(); ++i) done += weights_[i] * fraction_[i];
        return std::min(1.0, done / total_weight_);
    }

    bool spare_cores_;
    BatchHooks hooks_;
    std::vector<PlannedConversion> plan_;
    std::stop_token stop_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> done_;
    // Started since the reporter last looked, with their entries as they began.
    std::vector<std::pair<std::size_t, ConversionResult>> started_;
    // Finished since the reporter last looked, in the order they finished.
    std::vector<std::size_t> finished_;
    std::vector<double> fraction_;
    std::vector<double> weights_;
    double total_weight_ = 0;
    std::vector<Album> albums_;
    std::vector<std::optional<std::size_t>> album_of_;  // none without ReplayGain
    std::mutex albums_mutex_;
    // Per held track: whether it counts as done on the bar. One byte each, not vector<bool>'s
    // shared words, which workers of other albums write at the same time.
    std::vector<unsigned char> counts_done_;
    std::vector<WorkUnit> units_;
};

}  // namespace

std::vector<PlannedConversion> plan_batch(const std::vector<InputFile>& inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options, bool reserve) {
    BatchNames names;
    names.reserve = reserve;
    return plan_batch(inputs, format, output_dir, options, names);
}

std::vector<PlannedConversion> plan_batch(const std::vector<InputFile>& inputs, FormatType format,
                                          const std::optional<std::string>& output_dir,
                                          const ConversionOptions& options, BatchNames& names) {
    std::vector<PlannedConversion> plan;
    plan.reserve(inputs.size());
    for (const InputFile& input : inputs) {
        if (!options.split_tracks) {
            plan.push_back(plan_conversion(input, format, output_dir, options, names));
            continue;
        }
        Result<std::optional<std::vector<ImageTrack>>> split = split_image(input);
        if (!split.ok()) {
            plan.push_back(failed_image_plan(input, format, options, split.reason()));
        } else if (!*split) {
            plan.push_back(plan_conversion(input, format, output_dir, options, names));
        } else {
            const auto image = std::make_shared<ImageReader>();
            std::vector<ImageTrack> tracks = *split.take();
            for (ImageTrack& track : tracks)
                plan.push_back(plan_conversion(
                    input, format, output_dir, options, names,
                    TrackPart{track.number, track.first, track.frames, std::move(track.stem),
                              std::move(track.fields), image}));
        }
    }
    return plan;
}

RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks) {
    return run_batch(std::move(plan), jobs, std::move(stop), callbacks, BatchHooks{});
}

RunCounts run_batch(std::vector<PlannedConversion> plan, int jobs, std::stop_token stop,
                    const BatchCallbacks& callbacks, const BatchHooks& hooks) {
    // An image's tracks are one worker's, so they count once.
    std::vector<WorkUnit> units = work_units(plan);
    const auto to_convert = std::count_if(units.begin(), units.end(), [&](const WorkUnit& unit) {
        return std::any_of(plan.begin() + static_cast<long>(unit.begin),
                           plan.begin() + static_cast<long>(unit.end),
                           [](const PlannedConversion& file) { return file.output.has_value(); });
    });
    const int workers = static_cast<int>(std::clamp<long>(to_convert, 1, std::max(1, jobs)));
    // Where every core has a worker, a conversion's own helper threads would only compete.
    BatchRun run(std::move(plan), std::move(units), std::move(stop), workers < default_jobs(),
                 hooks);
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i) threads.emplace_back([&run] { run.work(); });
    return run.report(callbacks);
}

int default_jobs() {
    // The cores this process may run on, which a container or taskset can make fewer than the
    // machine's; hardware_concurrency counts the machine's.
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof(cores), &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
