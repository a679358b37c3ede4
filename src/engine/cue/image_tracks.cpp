/*
 * Turns a parsed cue sheet into the cuts of one audio image. The public function first checks the
 * track starts, then decides whether the audio before the first track becomes a hidden track 0,
 * and last builds one cut per listed track in sheet order. Each cut gets its frame range, file
 * stem and tag fields from the helpers above, which take a null track for the hidden one. The
 * sheet must list at least one track.
 */
#include "cue/image_tracks.h"

#include <optional>

namespace {

// Pads to two places without cutting longer numbers: 7 gives "07", 100 gives "100".
std::string two_digits(int number) {
    std::string digits = number < 10 ? "0" : "";
    return digits.append(std::to_string(number));
}

// A title as a file name: "/" and NUL cannot be in one.
std::string file_name_safe(std::string title) {
    for (char& c : title)
        if (c == '/' || c == '\0') c = '_';
    return title;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// An absent value adds no field, while a present but empty one is still added.
void add(Fields& fields, const char* key, const std::optional<std::string>& value) {
    if (value) fields.emplace_back(key, *value);
}

Fields fields_of(const CueSheet& sheet, const CueTrack* track, int number) {
    Fields fields;
    if (track) add(fields, "TITLE", track->title);
    // The track's own performer wins over the sheet's; a hidden track has none, so it takes the
    // sheet's.
    add(fields, "ARTIST", track && track->performer ? track->performer : sheet.performer);
    add(fields, "ALBUM", sheet.title);
    add(fields, "ALBUMARTIST", sheet.performer);
    add(fields, "COMPOSER", track && track->songwriter ? track->songwriter : sheet.songwriter);
    // The total counts listed tracks, so a hidden track before twelve others is "0/12".
    fields.emplace_back("TRACKNUMBER",
                        std::to_string(number) + "/" + std::to_string(sheet.tracks.size()));
    add(fields, "DATE", sheet.date);
    add(fields, "GENRE", sheet.genre);
    add(fields, "DISCNUMBER", sheet.disc_number);
    if (track) add(fields, "ISRC", track->isrc);
    add(fields, "CATALOGNUMBER", sheet.catalog);
    return fields;
}

ImageTrack track_from(const CueSheet& sheet, const CueTrack* track, int number, long long first,
                      long long end, const std::string& image_stem) {
    ImageTrack cut;
    cut.number = number;
    // A range is a start and a length, not a start and an end.
    cut.range = {first, end - first};
    cut.stem = track && track->title ? two_digits(number) + " - " + file_name_safe(*track->title)
                                     : image_stem + " - " + two_digits(number);
    cut.fields = fields_of(sheet, track, number);
    return cut;
}

}  // namespace

Result<std::vector<ImageTrack>> image_tracks(const CueSheet& sheet, long long total_frames,
                                             const std::string& image_stem) {
    std::vector<ImageTrack> tracks;
    const std::vector<CueTrack>& listed = sheet.tracks;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string name = "track " + std::to_string(listed[i].number);
        if (listed[i].start >= total_frames)
            return Result<std::vector<ImageTrack>>::failure(name + " starts after the audio ends");
        // Equal starts fail too, as the earlier track would be left with no frames.
        if (i > 0 && listed[i].start <= listed[i - 1].start)
            return Result<std::vector<ImageTrack>>::failure(
                "tracks out of order (" + name + " starts before track " +
                std::to_string(listed[i - 1].number) + " ends)");
    }
    const CueTrack& opening = listed.front();
    const bool hidden = opening.start > 0 && opening.pregap && *opening.pregap < opening.start;
    if (hidden) tracks.push_back(track_from(sheet, nullptr, 0, 0, opening.start, image_stem));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // Without a hidden track the first cut begins at 0, so no leading frames are lost. Starts
        // of 500, 1000 and 2500 in 4000 frames give {0, 1000}, {1000, 1500} and {2500, 1500}.
        const long long first = i == 0 && !hidden ? 0 : listed[i].start;
        const long long end = i + 1 < listed.size() ? listed[i + 1].start : total_frames;
        tracks.push_back(track_from(sheet, &listed[i], listed[i].number, first, end, image_stem));
    }
    return tracks;
}
