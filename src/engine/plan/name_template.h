#pragma once

// An output's path below its output folder, made from its source's tags by a name template.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/name_template.h"

// The values a template may insert, by field; none where the source has no such tag.
using NameValues =
    std::array<std::optional<std::string>, static_cast<std::size_t>(NameField::stem) + 1>;

// The values of the fields the template uses: the input's own tags (read for this file only),
// under the fields of a cue sheet's track where given (unified keys: "TITLE", "ARTIST", ...),
// and the stem.
NameValues name_values(const NameTemplate& name, const std::string& path, const std::string& stem,
                       const std::vector<std::pair<std::string, std::string>>* sheet_fields);

// Where a template puts an output: the folders below the output folder ("Artist/Album", or
// empty) and the stem of its name ("01 Intro"), before the format's suffix and extension.
struct TemplatedName {
    std::string subfolder;
    std::string stem;
};

// Renders the template. A field missing outside a section gives "Unknown Artist" (artist,
// albumartist), "Unknown Album" (album), the stem (title) or nothing; albumartist falls back to
// artist; "/" inside a value becomes "_". The path never leaves the output folder, and an empty
// name becomes the stem.
TemplatedName render_name_template(const NameTemplate& name, const NameValues& values);
