#include "engine/formats.h"

#include <algorithm>

#include "tags/flac_vorbis.h"
#include "tags/mp4_atoms.h"
#include "tags/wav_id3.h"
#include "targets/alac_target.h"
#include "targets/cd_wav_target.h"
#include "targets/flac_target.h"
#include "targets/wav_target.h"

namespace {

constexpr int kFlacLevel = 8;
constexpr int kAlacLevel = 2;

TargetOutcome flac_at_level(const std::string& input, const StreamInfo& source,
                            const std::string& output, const RunControl& control) {
    return convert_to_flac(input, source, output, kFlacLevel, control);
}

TargetOutcome alac_at_level(const std::string& input, const StreamInfo& source,
                            const std::string& output, const RunControl& control) {
    return convert_to_alac(input, source, output, kAlacLevel, control);
}

TagWriteReport id3_in_wav(const std::string& path, const TagSet& tags,
                          const std::optional<CoverArt>& cover) {
    return write_id3v2_to_wav(path, tags, cover_bytes(cover), cover_mime_or_jpeg(cover));
}

TagWriteReport vorbis_in_flac(const std::string& path, const TagSet& tags,
                              const std::optional<CoverArt>& cover) {
    return write_flac_tags(path, tags, cover_bytes(cover), cover_mime_or_jpeg(cover));
}

}  // namespace

const std::array<FormatFacts, 4> kFormats = {{
    {FormatType::wav, "wav", "WAV", "WAV", ".wav", Container::wav, "", std::nullopt, Container::wav,
     convert_to_wav, id3_in_wav},
    {FormatType::flac, "flac", "FLAC", "FLAC", ".flac", Container::flac, "", kFlacLevel,
     Container::flac, flac_at_level, vorbis_in_flac},
    {FormatType::alac, "alac", "ALAC", "ALAC", ".m4a", Container::mp4, "", kAlacLevel,
     Container::mp4, alac_at_level, write_mp4_tags},
    {FormatType::cd_wav, "cd_wav", "CD WAV (44.1kHz/16bit)", "CD WAV (44.1kHz / 16bit)", ".wav",
     Container::wav, "_cd", std::nullopt, std::nullopt, convert_to_cd_wav, id3_in_wav},
}};

const FormatFacts& format_facts(FormatType format) {
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [&](const FormatFacts& facts) { return facts.type == format; });
}

std::optional<FormatType> parse_format(std::string_view name) {
    for (const FormatFacts& facts : kFormats)
        if (facts.name == name) return facts.type;
    return std::nullopt;
}
