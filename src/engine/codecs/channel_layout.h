#pragma once

// Channel layouts as WAVE_FORMAT_EXTENSIBLE speaker masks, for the ALAC encoder, which knows
// only one layout per channel count.

#include <cstdint>
#include <optional>
#include <string>

// The layout FLAC gives a channel count when the file does not say otherwise.
std::uint32_t flac_channel_mask(int channels);

// ffmpeg's name of the one layout its ALAC encoder takes for the count (1 to 8 channels), given
// to it so that it never remixes; none for other counts.
std::optional<std::string> alac_layout_name(int channels);

// "Channel layout quad stored as 4.0 (channels kept in order)" when the source's layout is not
// the one ALAC stores for that count; none when they agree or the source names none.
std::optional<std::string> alac_layout_note(std::optional<std::uint32_t> source_mask, int channels);
