#pragma once

// Channel layouts as WAVE_FORMAT_EXTENSIBLE speaker masks: how FLAC names them in a comment,
// what each container (and ffmpeg's decoders) assume when the file names none, the one layout
// per channel count that the ALAC encoder knows, and how ffmpeg names a layout for raw samples,
// which carry none of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/container.h"

// The comment the reference FLAC encoder writes for a WAVE_FORMAT_EXTENSIBLE source:
// "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0033".
std::string channel_mask_comment(std::uint32_t mask);
// The mask such a comment names (the name in any letter case); none for any other comment.
std::optional<std::uint32_t> channel_mask_of_comment(std::string_view comment);

// The mask an ALAC file's channels have: ALAC defines one layout per channel count.
std::optional<std::uint32_t> alac_channel_mask(int channels);

// The layout a file's channels have: the one it names, or else its container's own for the
// count (FLAC's, ALAC's, and mono and stereo in a plain WAV); none where nothing says.
std::optional<std::uint32_t> channel_layout(Container container, int channels,
                                            std::optional<std::uint32_t> named);

// ffmpeg's name of the layout ("5.1(side)"), or the mask in hexadecimal ("0x60F").
std::string layout_name(std::uint32_t mask);

// The layout FLAC gives a channel count when the file does not say otherwise.
std::uint32_t flac_channel_mask(int channels);

// The layout ffmpeg's FLAC decoder gives a channel count when the file does not say otherwise:
// FLAC's own, but for 5 and 6 channels, whose surround pair it places at the sides.
std::uint32_t ffmpeg_flac_channel_mask(int channels);

// How ffmpeg names the layout of mask for raw samples of that many channels (a name, or the mask
// in hex); none when there is no mask or it names another number of channels.
std::optional<std::string> ffmpeg_layout_of(std::optional<std::uint32_t> mask, int channels);

// ffmpeg's name of the one layout its ALAC encoder takes for the count (1 to 8 channels), given
// to it so that it never remixes; none for other counts.
std::optional<std::string> alac_layout_name(int channels);

// "Channel layout quad stored as 4.0 (channels kept in order)" when the source's layout is not
// the one ALAC stores for that count; none when they agree or the source names none.
std::optional<std::string> alac_layout_note(std::optional<std::uint32_t> source_mask, int channels);
