/*
 * Turns a cue sheet's text into a CueSheet in two passes. read_own_fields goes first: it refuses
 * lines it cannot accept, keeps the REM fields, catalogue number and track numbers, and builds the
 * copy of the text that libcue gets. parse_cue_sheet then runs libcue on that copy under a lock,
 * and fill_from_libcue joins both results, matching tracks by their place in the sheet.
 * sheet_file_names shares the line splitting but makes neither pass, so it also answers for sheets
 * that would fail to parse.
 */
#include "cue/cue_parser.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <libcue.h>

#include "common/text_util.h"

namespace {

using Sheet = Result<CueSheet>;

// libcue's parser keeps its state in globals: one sheet at a time.
std::mutex& parser_mutex() {
    static std::mutex mutex;
    return mutex;
}

// One line of the sheet: its command in upper case and the rest, trimmed.
struct Line {
    std::string command;
    std::string rest;
};

// Splits at the first space or tab, so that the rest can be split again: "TRACK 01 AUDIO" gives
// TRACK and "01 AUDIO", and a second call on that rest gives 01. A blank line gives an empty
// command.
Line split_line(const std::string& raw) {
    const std::string text = trim(raw);
    const std::size_t space = text.find_first_of(" \t");
    if (space == std::string::npos) return {to_upper(text), ""};
    return {to_upper(text.substr(0, space)), trim(text.substr(space + 1))};
}

// A value as the sheet writes it: in double quotes, or the rest of the line.
std::string unquoted(const std::string& value) {
    // What follows the closing quote is dropped. A value whose quote is not closed comes back as
    // it stands, quote included.
    if (value.size() >= 2 && value.front() == '"') {
        const std::size_t close = value.find('"', 1);
        if (close != std::string::npos) return value.substr(1, close - 1);
    }
    return value;
}

// A FILE line's name: quoted, or the words before its type ("FILE album.wav WAVE").
std::string file_name_of(const std::string& rest) {
    if (!rest.empty() && rest.front() == '"') return unquoted(rest);
    // The last word is taken for the type, so "my album.wav WAVE" gives "my album.wav"; a single
    // word is the name itself.
    const std::size_t last_space = rest.find_last_of(" \t");
    return last_space == std::string::npos ? rest : trim(rest.substr(0, last_space));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

const std::set<std::string>& known_commands() {
    static const std::set<std::string> commands = {
        "REM",       "CATALOG",   "CDTEXTFILE", "FILE",     "FLAGS",      "INDEX",
        "ISRC",      "PERFORMER", "POSTGAP",    "PREGAP",   "SONGWRITER", "TITLE",
        "TRACK",     "COMPOSER",  "ARRANGER",   "MESSAGE",  "DISC_ID",    "GENRE",
        "TOC_INFO1", "TOC_INFO2", "UPC_EAN",    "SIZE_INFO"};
    return commands;
}

// "mm:ss:ff" with seconds below 60 and frames below 75.
bool is_position(const std::string& text) {
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
    char end = 0;
    // %d would also take signs and leading spaces, so the characters are checked first. The
    // trailing %c has to stay unread: "03:15:20" converts three values, "03:15:20:1" four, and is
    // refused.
    const bool digits = text.find_first_not_of("0123456789:") == std::string::npos;
    return digits &&
           std::sscanf(text.c_str(), "%d:%d:%d%c", &minutes, &seconds, &frames, &end) == 3 &&
           seconds < 60 && frames < 75;
}

// What this program reads by itself before libcue sees the text: the disc's REM fields and
// catalogue number, the tracks' numbers, and lines no sheet has (libcue would only print them).
struct OwnReading {
    CueSheet sheet;
    // In the order of the TRACK lines, and empty until the first of them.
    std::vector<int> track_numbers;
    std::string for_libcue;  // the text without its REM lines, line numbers kept
};

// Walks the sheet once and stops at the first line it refuses. A line belongs to the disc as long
// as track_numbers is empty, so a REM GENRE or CATALOG below the first TRACK does not overwrite
// the disc's.
Result<OwnReading> read_own_fields(const std::string& text) {
    OwnReading reading;
    int number = 0;
    bool file_named = false;
    const auto failure = [&](const std::string& what) {
        return Result<OwnReading>::failure("line " + std::to_string(number) + ": " + what);
    };
    for (const std::string& raw : lines_of(text)) {
        ++number;
        const Line line = split_line(raw);
        if (line.command.empty()) {
            reading.for_libcue += "\n";
            continue;
        }
        if (!known_commands().contains(line.command))
            return failure("unknown command " + line.command);
        const bool disc_level = reading.track_numbers.empty();
        if (line.command == "REM") {
            // The rest is split like a line of its own: "GENRE Alternative Rock" gives GENRE and
            // "Alternative Rock". A field without a value stays unset, and of a repeated field the
            // later value wins.
            const Line field = split_line(line.rest);
            if (disc_level && !field.rest.empty()) {
                const std::string value = unquoted(field.rest);
                if (field.command == "DATE") reading.sheet.date = value;
                if (field.command == "GENRE") reading.sheet.genre = value;
                if (field.command == "DISCNUMBER") reading.sheet.disc_number = value;
            }
            reading.for_libcue += "\n";
            continue;
        }
        if (line.command == "CATALOG" && disc_level) reading.sheet.catalog = unquoted(line.rest);
        if (line.command == "FILE") file_named = true;
        if (line.command == "TRACK") {
            if (!file_named) return failure("TRACK before any FILE");
            // "01 AUDIO" gives 1. Rising order is checked later, in fill_from_libcue.
            const std::optional<int> track = parse_whole_number(split_line(line.rest).command);
            if (!track || *track < 0 || *track > 99) return failure("no track number");
            reading.track_numbers.push_back(*track);
        }
        if (line.command == "INDEX") {
            if (disc_level) return failure("INDEX outside a track");
            const Line index = split_line(line.rest);
            if (!parse_whole_number(index.command) || !is_position(index.rest))
                return failure("INDEX " + line.rest + " is not a number and mm:ss:ff");
        }
        reading.for_libcue += raw + "\n";
    }
    if (reading.track_numbers.empty()) return Result<OwnReading>::failure("no tracks");
    return reading;
}

// A missing CD-Text, a missing field and an empty one all give nothing. The value is copied, so it
// outlives the Cd.
std::optional<std::string> text_of(Pti field, const Cdtext* cdtext) {
    const char* value = cdtext ? cdtext_get(field, cdtext) : nullptr;
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// Half the divisor is added before dividing: one frame at 44100 Hz is (88200 + 75) / 150 = 588,
// one at 32000 Hz is (64000 + 75) / 150 = 427, for an exact 426.67. 2LL makes the product long
// long even where long has 32 bits.
long long samples_of(long frames, int sample_rate) {
    // Rounded to the nearest sample where the rate is no multiple of 75.
    return (2LL * frames * sample_rate + 75) / 150;
}

// Completes the record that read_own_fields began: sheet refers into reading, which is moved out
// at the end. A failure in one track fails the whole sheet.
Sheet fill_from_libcue(const Cd& cd, OwnReading reading, int sample_rate) {
    CueSheet& sheet = reading.sheet;
    const Cdtext* disc = cd_get_cdtext(&cd);
    sheet.title = text_of(PTI_TITLE, disc);
    sheet.performer = text_of(PTI_PERFORMER, disc);
    sheet.songwriter = text_of(PTI_SONGWRITER, disc);
    const int count = cd_get_ntrack(&cd);
    // Numbers are matched to libcue's tracks by position below, which holds only if both readings
    // counted the same tracks.
    if (count != static_cast<int>(reading.track_numbers.size()))
        return Sheet::failure("the tracks cannot be read");
    for (int i = 1; i <= count; ++i) {
        const Track* track = cd_get_track(&cd, i);
        CueTrack entry;
        entry.number = reading.track_numbers[static_cast<std::size_t>(i - 1)];
        const std::string name = "track " + std::to_string(entry.number);
        const long start = track_get_index(track, 1);
        if (start < 0) return Sheet::failure(name + " has no INDEX 01");
        entry.start = samples_of(start, sample_rate);
        // A gap of 0 is a real INDEX 00; a negative value means that the sheet gives none.
        if (const long gap = track_get_index(track, 0); gap >= 0)
            entry.pregap = samples_of(gap, sample_rate);
        const Cdtext* cdtext = track_get_cdtext(track);
        entry.title = text_of(PTI_TITLE, cdtext);
        entry.performer = text_of(PTI_PERFORMER, cdtext);
        entry.songwriter = text_of(PTI_SONGWRITER, cdtext);
        if (const char* isrc = track_get_isrc(track); isrc && *isrc) entry.isrc = isrc;
        if (const char* file = track_get_filename(track);
            file && std::find(sheet.files.begin(), sheet.files.end(), file) == sheet.files.end())
            sheet.files.emplace_back(file);
        if (!sheet.tracks.empty()) {
            const CueTrack& before = sheet.tracks.back();
            // Numbers must rise but may skip: 1, 2, 5 passes, a second 2 does not.
            if (entry.number <= before.number)
                return Sheet::failure("tracks out of order (" + name + " after track " +
                                      std::to_string(before.number) + ")");
        }
        if (entry.pregap && *entry.pregap > entry.start)
            return Sheet::failure(name + ": INDEX 00 after INDEX 01");
        sheet.tracks.push_back(std::move(entry));
    }
    if (sheet.tracks.empty()) return Sheet::failure("no tracks");
    return std::move(reading.sheet);
}

}  // namespace

Result<CueSheet> parse_cue_sheet(const std::string& text, int sample_rate) {
    Result<OwnReading> reading = read_own_fields(text);
    if (!reading.ok()) return Sheet::failure(reading.reason());
    // Declared outside the locked block, so that the Cd lives on for fill_from_libcue; cd_delete
    // frees it on every return.
    std::unique_ptr<Cd, void (*)(Cd*)> cd(nullptr, cd_delete);
    {
        const std::lock_guard lock(parser_mutex());
        cd.reset(cue_parse_string(reading->for_libcue.c_str()));
    }
    if (!cd) return Sheet::failure("the sheet cannot be parsed");
    return fill_from_libcue(*cd, reading.take(), sample_rate);
}

std::vector<std::string> sheet_file_names(const std::string& text) {
    std::vector<std::string> names;
    for (const std::string& raw : lines_of(text)) {
        const Line line = split_line(raw);
        if (line.command != "FILE") continue;
        const std::string name = file_name_of(line.rest);
        // Compared letter for letter, so "A.wav" and "a.wav" both stay.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}
