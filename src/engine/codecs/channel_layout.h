#pragma once

// Channel layouts as WAVE_FORMAT_EXTENSIBLE speaker masks, as ffmpeg names them: for the ALAC
// encoder, which knows only one layout per channel count, and for raw samples handed to ffmpeg,
// which carry no layout of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The mask a FLAC comment "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0033" names (the key in any
// letter case), which flac writes for a layout other than FLAC's own for the channel count; none
// for any other comment.
std::optional<std::uint32_t> channel_mask_comment(std::string_view comment);

// The layout FLAC gives a channel count when the file does not say otherwise.
std::uint32_t flac_channel_mask(int channels);

// The layout ffmpeg's FLAC decoder gives a channel count when the file does not say otherwise:
// FLAC's own, but for 5 and 6 channels, whose surround pair it places at the sides.
std::uint32_t ffmpeg_flac_channel_mask(int channels);

// ffmpeg's name of the one layout its ALAC encoder takes for the count (1 to 8 channels), given
// to it so that it never remixes; none for other counts.
std::optional<std::string> alac_layout_name(int channels);

// The mask of the layout ffmpeg's ALAC decoder gives the count; 0 for other counts.
std::uint32_t alac_channel_mask(int channels);

// How ffmpeg names the layout of mask for raw samples of that many channels (a name, or the mask
// in hex); none when there is no mask or it names another number of channels.
std::optional<std::string> ffmpeg_layout_of(std::optional<std::uint32_t> mask, int channels);

// "Channel layout quad stored as 4.0 (channels kept in order)" when the source's layout is not
// the one ALAC stores for that count; none when they agree or the source names none.
std::optional<std::string> alac_layout_note(std::optional<std::uint32_t> source_mask, int channels);
