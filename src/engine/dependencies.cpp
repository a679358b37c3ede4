/*
 * Reports what this build or machine lacks, as text for the user: FFmpeg is checked by a call, the
 * libraries by availability flags.
 */
#include "engine/dependencies.h"

#include "availability.h"
#include "tools/tool_runner.h"

// Entries keep the order of the checks, and an empty list means nothing is missing.
std::vector<std::string> missing_dependencies() {
    std::vector<std::string> entries;
    if (!check_ffmpeg()) entries.emplace_back("FFmpeg (required for ALAC conversion)");
    if (!SNDFILE_AVAILABLE) entries.emplace_back("libsndfile library");
    if (!TAGGER_AVAILABLE) entries.emplace_back("TagLib library (for metadata)");
    if (!SOXR_AVAILABLE) entries.emplace_back("soxr library (for CD WAV resampling)");
    if (!ARRAYS_AVAILABLE) entries.emplace_back("C++ standard library");
    return entries;
}

// With no entries the heading alone comes back, so test the list for emptiness first.
std::string describe_missing_dependencies(const std::vector<std::string>& entries) {
    std::string text = "Missing dependencies:";
    for (const auto& entry : entries) text += "\n- " + entry;
    return text;
}

// No value means the tags can be written and there is nothing to tell.
std::optional<std::string> replaygain_limitation() {
    if (TAGGER_AVAILABLE) return std::nullopt;
    return "ReplayGain tags not written: this build has no tag library (the gains are only "
           "measured)";
}

std::optional<std::string> split_limitation() {
    if (TAGGER_AVAILABLE) return std::nullopt;
    return "Tracks not tagged: this build has no tag library (album images are split into "
           "tracks without tags)";
}
