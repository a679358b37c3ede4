#pragma once

// Names that FAT, exFAT, NTFS with Windows names and SMB shares can hold, and names the program
// makes up shortened to fit a destination's limit. Pure functions: a name in, a name out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "destination/destination.h"

// What making names portable changed, to tell the user.
struct NameChanges {
    std::vector<std::string> characters;    // replaced by "_", in order of first appearance
    bool control_characters = false;        // control characters replaced by "_"
    std::vector<char> trailing;             // dropped from a name's end ('.', ' '), last first
    std::vector<std::string> device_names;  // "CON", "aux": given a "_" after them

    bool any() const;
    // Adds what `other` changed, keeping the order of first appearance.
    void add(const NameChanges& other);
};

struct PortableName {
    std::string name;
    NameChanges changes;
};

// One name (a file's or a folder's, not a path): \ : * ? " < > | and control characters become
// "_", trailing dots and spaces are dropped, a Windows device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9 in any case, alone or before a dot) gets "_" after it; a name left empty becomes "_".
PortableName portable_name(std::string_view name);

// The characters of `name` that portable names replace, each once, in order of first appearance.
std::string replaced_characters(std::string_view name);

// Whether a name is portable already.
bool is_portable(std::string_view name);

// The name's length as `limit` counts it: bytes of UTF-8, or UTF-16 code units (a character
// past U+FFFF takes two).
std::size_t name_length(std::string_view name, NameLimit limit);

// How long one name may be under `limit`.
constexpr std::size_t kNameLimit = 255;

// `stem`, cut at a character boundary where needed, so that stem + tail fits within the limit;
// the tail (a suffix, room for "_99", the extension) is kept whole.
std::string shortened_to_fit(std::string_view stem, std::string_view tail, NameLimit limit);

// The reason a destination refused names with these changes:
// "the destination does not allow ":" or "?" in names".
std::string refusal_text(const NameChanges& changes);
