/*
 * Holds the table of output formats and its two lookups, by type and by command-line word, both
 * linear scans over the four rows.
 */
#include "engine/formats.h"

#include <algorithm>

namespace {

constexpr int kFlacLevel = 8;
constexpr int kAlacLevel = 2;

}  // namespace

const std::array<FormatFacts, 4> kFormats = {{
    {FormatType::wav, "wav", "WAV", "WAV", Container::wav, "", std::nullopt, Container::wav},
    {FormatType::flac, "flac", "FLAC", "FLAC", Container::flac, "", kFlacLevel, Container::flac},
    {FormatType::alac, "alac", "ALAC", "ALAC", Container::mp4, "", kAlacLevel, Container::mp4},
    {FormatType::cd_wav, "cd_wav", "CD WAV (44.1kHz/16bit)", "CD WAV (44.1kHz / 16bit)",
     Container::wav, "_cd", std::nullopt, std::nullopt},
}};

const FormatFacts& format_facts(FormatType format) {
    // The result is dereferenced unchecked, so each FormatType needs its row in the table; a new
    // one without a row would read past the end.
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [&](const FormatFacts& facts) { return facts.type == format; });
}

// The match is exact, letter case included: "flac" is found, "FLAC" gives none.
std::optional<FormatType> parse_format(std::string_view name) {
    for (const FormatFacts& facts : kFormats)
        if (facts.name == name) return facts.type;
    return std::nullopt;
}
