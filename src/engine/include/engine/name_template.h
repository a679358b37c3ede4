#pragma once

// A template that names each output from its source's tags, such as
// "{albumartist}/{album}/[{discnumber}-]{tracknumber:02} {title}": parsed once, before anything
// is planned, and rendered for each file (see plan/name_template.h).

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// The template's fields: the fixed tag set, "year" (from the date) and "stem", the input's name
// without its extension.
enum class NameField {
    artist,
    albumartist,
    album,
    title,
    tracknumber,
    discnumber,
    date,
    year,
    genre,
    composer,
    stem,
};

// "albumartist", "stem": as a template writes them.
std::string_view name_field_word(NameField field);

// One piece of a template: text as written, a field ("{tracknumber:02}": padded with zeros to
// `width`), or a section ("[...]") that is left out when a field inside it is missing.
struct NamePiece {
    enum class Kind { text, field, section };
    Kind kind = Kind::text;
    std::string text;
    NameField field = NameField::stem;
    int width = 0;
    std::vector<NamePiece> pieces;  // a section's
};

struct NameTemplate {
    std::vector<NamePiece> pieces;
    std::vector<NameField> fields;  // every field it uses, each once
};

// The template, or why it cannot name an output: an unknown field, a brace or bracket left
// open, an empty name, or a ".." that climbs out of the output folder.
Result<NameTemplate> parse_name_template(std::string_view text);
