#include "run/albums.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "availability.h"
#include "dsp/loudness_meter.h"
#include "run/conversion_in_progress.h"
#include "run/convert_one.h"
#include "run/replaygain.h"
#include "tags/gain_fields.h"
#include "tags/tag_transfer.h"

namespace {

// A file's ALBUM tag as its conversion read it; read here for a file that was never converted
// (skipped, failed in planning, left out by a stop).
std::optional<std::string> album_of(const PlannedConversion& file) {
    if (file.running && file.running->album_tag) return file.running->album_tag->name;
    return carried_tags(file).album;
}

// The folder's files grouped by album, each album's in list order, the albums in the order of
// their first file.
std::vector<std::vector<std::size_t>> albums_of(const std::vector<PlannedConversion>& plan,
                                                const std::vector<std::size_t>& files) {
    std::vector<std::vector<std::size_t>> albums;
    std::map<std::optional<std::string>, std::size_t> ids;
    for (const std::size_t file : files) {
        const auto [found, added] = ids.try_emplace(album_of(plan[file]), albums.size());
        if (added) albums.emplace_back();
        albums[found->second].push_back(file);
    }
    return albums;
}

// Gives the album's values to every held track of it, which then takes its final name.
void complete_album(std::vector<PlannedConversion>& plan, const std::vector<std::size_t>& tracks) {
    const auto held = [&plan](std::size_t track) { return is_held(plan[track]); };
    const bool whole = std::all_of(tracks.begin(), tracks.end(), held);
    std::vector<const TrackLoudness*> meters;
    for (const std::size_t track : tracks)
        if (held(track) && plan[track].running->loudness)
            meters.push_back(&*plan[track].running->loudness);
    // Where a path wrote a track without measuring it, the album has no values either.
    const std::optional<GainValues> values =
        whole && meters.size() == tracks.size() ? album_gain(meters) : std::nullopt;
    for (const std::size_t track : tracks) {
        if (!held(track)) continue;
        PlannedConversion& file = plan[track];
        if (values)
            add_album_gain(file, *values);
        else if (!whole)
            file.result.notes.emplace_back(
                "Note: no album gain (not every track of the album was converted)");
        commit_held_output(file);
    }
}

}  // namespace

BatchAlbums::BatchAlbums(const std::vector<PlannedConversion>& plan) {
    // A run without ReplayGain has no albums, and keeps nothing of each file for them.
    if (std::none_of(plan.begin(), plan.end(),
                     [](const PlannedConversion& file) { return file.options.replaygain; }))
        return;
    folder_of_.resize(plan.size());
    counts_done_.resize(plan.size(), 0);
    std::map<std::filesystem::path, std::size_t> ids;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedConversion& file = plan[i];
        if (!file.options.replaygain) continue;
        const std::filesystem::path folder =
            file.folder ? file.folder->lexically_normal() : std::filesystem::path();
        const auto [found, added] = ids.try_emplace(folder, folders_.size());
        if (added) folders_.emplace_back();
        folders_[found->second].files.push_back(i);
        folder_of_[i] = found->second;
    }
}

std::vector<std::pair<std::size_t, bool>> BatchAlbums::finish(std::vector<PlannedConversion>& plan,
                                                              std::size_t index, bool counts) {
    Folder& folder = folders_[*folder_of_[index]];
    {
        std::lock_guard lock(mutex_);
        counts_done_[index] = counts ? 1 : 0;
        if (++folder.finished < folder.files.size()) return {};
    }
    for (const std::vector<std::size_t>& album : albums_of(plan, folder.files))
        complete_album(plan, album);
    std::vector<std::pair<std::size_t, bool>> done;
    for (const std::size_t file : folder.files) done.emplace_back(file, counts_done_[file] != 0);
    return done;
}

void add_album_gain(PlannedConversion& plan, const GainValues& album) {
    plan.result.album_gain = album;
    if (!TAGGER_AVAILABLE) return;
    // Added to the tags the output has already; every other field and picture stays.
    TagWrite write{.tags = {}, .keep = {.unnamed_fields = true, .pictures = true}};
    set_gain_fields(write.tags, GainScope::album, album.gain_db, album.peak);
    const FormatFacts& format = format_facts(plan.result.output_format);
    const TagWriteReport report =
        write_tags(plan.running->pending.working_path().string(), format.container, write);
    if (report.tags_failure)
        plan.result.notes.push_back("Tags not written: " + *report.tags_failure);
}
