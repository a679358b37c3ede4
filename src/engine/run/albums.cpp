#include "run/albums.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "availability.h"
#include "dsp/loudness_meter.h"
#include "plan/pending_output.h"
#include "run/convert_one.h"
#include "run/replaygain.h"
#include "tags/fixed_set.h"
#include "tags/gain_fields.h"
#include "tags/tag_transfer.h"

namespace {

// A track's album is its cue sheet's where the sheet names one, else the image's.
std::optional<std::string> album_of(const PlannedConversion& file) {
    if (file.track)
        for (const auto& [key, value] : file.track->fields)
            if (key == "ALBUM") return value;
    const TagSet tags = read_metadata(file.input.path);
    if (const std::string* name = tags.get("album")) return *name;
    return std::nullopt;
}

// Gives the album's values to every held track of it, which then takes its final name.
void complete_album(std::vector<PlannedConversion>& plan, const std::vector<std::size_t>& tracks) {
    const auto held = [&plan](std::size_t track) { return is_held(plan[track]); };
    const bool whole = std::all_of(tracks.begin(), tracks.end(), held);
    std::vector<const TrackLoudness*> meters;
    for (const std::size_t track : tracks)
        if (held(track) && plan[track].loudness) meters.push_back(plan[track].loudness.get());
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

BatchAlbums::BatchAlbums(const std::vector<PlannedConversion>& plan)
    : album_of_(plan.size()), counts_done_(plan.size(), 0) {
    std::map<std::pair<std::filesystem::path, std::optional<std::string>>, std::size_t> ids;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedConversion& file = plan[i];
        if (!file.options.replaygain) continue;
        std::optional<std::string> album = album_of(file);
        const auto key =
            std::make_pair(file.folder ? file.folder->lexically_normal() : std::filesystem::path(),
                           std::move(album));
        const auto [found, added] = ids.try_emplace(key, albums_.size());
        if (added) albums_.emplace_back();
        albums_[found->second].tracks.push_back(i);
        album_of_[i] = found->second;
    }
}

std::vector<std::pair<std::size_t, bool>> BatchAlbums::finish(std::vector<PlannedConversion>& plan,
                                                              std::size_t index, bool counts) {
    Album& album = albums_[*album_of_[index]];
    {
        std::lock_guard lock(mutex_);
        counts_done_[index] = counts ? 1 : 0;
        if (++album.finished < album.tracks.size()) return {};
    }
    complete_album(plan, album.tracks);
    std::vector<std::pair<std::size_t, bool>> done;
    for (const std::size_t track : album.tracks) done.emplace_back(track, counts_done_[track] != 0);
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
        write_tags(plan.pending->working_path().string(), format.container, write);
    if (report.tags_failure)
        plan.result.notes.push_back("Tags not written: " + *report.tags_failure);
}
