/*
 * Translates between the ways a channel layout is written: a mask of speaker bits, ffmpeg's name
 * for it, a FLAC comment, and the default a container implies by its channel count. One table
 * pairs names with masks and is searched in both directions. Two more, indexed by channel count,
 * give the layouts of FLAC and ALAC. Functions that return an optional give none where no layout
 * can be told, while the FLAC mask functions give 0.
 */
#include "codecs/channel_layout.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Speaker bits: FL FR FC LFE BL BR FLC FRC BC SL SR.
constexpr std::uint32_t FL = 0x1, FR = 0x2, FC = 0x4, LFE = 0x8, BL = 0x10, BR = 0x20, FLC = 0x40,
                        FRC = 0x80, BC = 0x100, SL = 0x200, SR = 0x400;

struct NamedLayout {
    const char* name;  // as ffmpeg names it
    std::uint32_t mask;
};

// Each mask appears once, so the search by mask has one answer; a second name for a mask would
// never be found.
constexpr NamedLayout named_layouts[] = {
    {"mono", FC},
    {"stereo", FL | FR},
    {"2.1", FL | FR | LFE},
    {"3.0", FL | FR | FC},
    {"3.0(back)", FL | FR | BC},
    {"4.0", FL | FR | FC | BC},
    {"quad", FL | FR | BL | BR},
    {"quad(side)", FL | FR | SL | SR},
    {"3.1", FL | FR | FC | LFE},
    {"5.0", FL | FR | FC | BL | BR},
    {"5.0(side)", FL | FR | FC | SL | SR},
    {"4.1", FL | FR | FC | LFE | BC},
    {"5.1", FL | FR | FC | LFE | BL | BR},
    {"5.1(side)", FL | FR | FC | LFE | SL | SR},
    {"6.0", FL | FR | FC | BC | SL | SR},
    {"6.1", FL | FR | FC | LFE | BC | SL | SR},
    {"6.1(back)", FL | FR | FC | LFE | BL | BR | BC},
    {"7.0", FL | FR | FC | BL | BR | SL | SR},
    {"7.1", FL | FR | FC | LFE | BL | BR | SL | SR},
    {"7.1(wide)", FL | FR | FC | LFE | BL | BR | FLC | FRC},
    {"7.1(wide-side)", FL | FR | FC | LFE | FLC | FRC | SL | SR},
};

// FLAC's own assignment by channel count, and the one ALAC layout ffmpeg encodes for each count.
constexpr std::uint32_t flac_masks[] = {FC,
                                        FL | FR,
                                        FL | FR | FC,
                                        FL | FR | BL | BR,
                                        FL | FR | FC | BL | BR,
                                        FL | FR | FC | LFE | BL | BR,
                                        FL | FR | FC | LFE | BC | SL | SR,
                                        FL | FR | FC | LFE | BL | BR | SL | SR};
// Each name must also stand in named_layouts, or its mask is not found. These layouts match
// flac_masks except for 4, 7 and 8 channels: for 4, FLAC has "quad" and ALAC "4.0".
constexpr const char* alac_names[] = {"mono", "stereo", "3.0",       "4.0",
                                      "5.0",  "5.1",    "6.1(back)", "7.1(wide)"};

std::optional<std::uint32_t> mask_of(const char* name) {
    // The comparison goes through std::string because == on two char pointers would compare
    // addresses, not text.
    for (const NamedLayout& layout : named_layouts)
        if (std::string(layout.name) == name) return layout.mask;
    return std::nullopt;
}

// Guards both tables by count, which have eight entries each and are read at `channels` - 1.
bool is_known_count(int channels) {
    return channels >= 1 && channels <= 8;
}

}  // namespace

// Must stay in upper case, since the parser raises the comment's letters before comparing them.
constexpr std::string_view kMaskKey = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";

std::string channel_mask_comment(std::uint32_t mask) {
    char text[16];
    // Quad, 0x33, is written as "0x0033". A mask that needs all 32 bits takes 10 characters and
    // still fits.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(mask));
    return std::string(kMaskKey) + text;
}

std::optional<std::uint32_t> channel_mask_of_comment(std::string_view comment) {
    // A comment that ends right after the equals sign has no value and gives none.
    if (comment.size() <= kMaskKey.size()) return std::nullopt;
    for (std::size_t i = 0; i < kMaskKey.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(comment[i])) != kMaskKey[i])
            return std::nullopt;
    // Copied because strtoul needs a terminated string, which a string_view does not promise.
    const std::string value(comment.substr(kMaskKey.size()));
    char* end = nullptr;
    // Base 16 takes the value with or without its "0x": "0x0033" and "33" both give 0x33.
    const unsigned long mask = std::strtoul(value.c_str(), &end, 16);
    // Text with no digits leaves `end` at its start, so this turns it away along with trailing
    // characters.
    if (!end || *end != '\0') return std::nullopt;
    return static_cast<std::uint32_t>(mask);
}

std::optional<std::uint32_t> alac_channel_mask(int channels) {
    if (!is_known_count(channels)) return std::nullopt;
    return mask_of(alac_names[channels - 1]);
}

std::string layout_name(std::uint32_t mask) {
    for (const NamedLayout& layout : named_layouts)
        if (layout.mask == mask) return layout.name;
    // A mask without a name is written in hexadecimal: front left with front centre gives "0x5".
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(mask));
    return text;
}

std::optional<std::uint32_t> channel_layout(Container container, int channels,
                                            std::optional<std::uint32_t> named) {
    // A layout the file names wins over every default, even a mask of 0.
    if (named) return named;
    switch (container) {
        case Container::wav:
            // For WAV only mono and stereo are assumed; more channels without a mask stay unknown
            // instead of being guessed.
            if (channels <= 2) return flac_channel_mask(channels);
            return std::nullopt;
        case Container::flac:
            if (!is_known_count(channels)) return std::nullopt;
            return flac_channel_mask(channels);
        case Container::mp4:
            return alac_channel_mask(channels);
    }
    return std::nullopt;
}

std::uint32_t flac_channel_mask(int channels) {
    return is_known_count(channels) ? flac_masks[channels - 1] : 0;
}

// Differs from flac_channel_mask at 5 and 6 channels, where the surround pair is at the side
// instead of the back: 6 channels give 0x60F, not 0x3F.
std::uint32_t ffmpeg_flac_channel_mask(int channels) {
    if (channels == 5) return FL | FR | FC | SL | SR;
    if (channels == 6) return FL | FR | FC | LFE | SL | SR;
    return flac_channel_mask(channels);
}

std::optional<std::string> ffmpeg_layout_of(std::optional<std::uint32_t> mask, int channels) {
    // A mask must name as many speakers as there are channels: 0x3F has six bits, so it gives
    // "5.1" for 6 channels and none for 8.
    if (!mask || *mask == 0 || std::popcount(*mask) != channels) return std::nullopt;
    return layout_name(*mask);
}

std::optional<std::string> alac_layout_name(int channels) {
    if (!is_known_count(channels)) return std::nullopt;
    return alac_names[channels - 1];
}

std::optional<std::string> alac_layout_note(std::optional<std::uint32_t> source_mask,
                                            int channels) {
    const std::optional<std::string> alac = alac_layout_name(channels);
    // No note where the source names no layout, ALAC has none for the count, or the two are the
    // same. Four channels in "quad" (0x33) do get one, since ALAC's "4.0" is 0x107.
    if (!source_mask || *source_mask == 0 || !alac || mask_of(alac->c_str()) == source_mask)
        return std::nullopt;
    return "Channel layout " + layout_name(*source_mask) + " stored as " + *alac +
           " (channels kept in order)";
}
