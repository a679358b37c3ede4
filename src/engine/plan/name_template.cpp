/*
 * Turns a name template into a tree of pieces and uses that tree to make an output's folders and
 * stem. Parsing builds the tree, notes which fields it uses and tries it on sample values, so that
 * a bad template is refused before a source is looked at. For a source, name_values gathers what
 * those fields need, and rendering puts the values in and splits the result at its slashes. The
 * steps share no state beyond the template and the array of values passed between them. Rendering
 * reports no errors, so it needs a template that the parse accepted.
 */
#include "plan/name_template.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "common/text_util.h"
#include "destination/portable_names.h"
#include "tags/fixed_set.h"

namespace {

// Read in both directions: word to field while parsing, field to word when a tag is looked up. An
// error message lists the fields in this order. A field left out here could not be written in a
// template, and name_values would not fill it.
constexpr std::pair<NameField, std::string_view> kFieldWords[] = {
    {NameField::artist, "artist"},
    {NameField::albumartist, "albumartist"},
    {NameField::album, "album"},
    {NameField::title, "title"},
    {NameField::tracknumber, "tracknumber"},
    {NameField::discnumber, "discnumber"},
    {NameField::date, "date"},
    {NameField::year, "year"},
    {NameField::genre, "genre"},
    {NameField::composer, "composer"},
    {NameField::stem, "stem"},
};

// NameValues has one entry more than the number of NameField::stem, so the index is in range as
// long as stem stays the last field.
std::size_t slot(NameField field) {
    return static_cast<std::size_t>(field);
}

// The match is exact, letter case included: "{Artist}" is an unknown field.
std::optional<NameField> field_named(std::string_view word) {
    for (const auto& [field, name] : kFieldWords)
        if (name == word) return field;
    return std::nullopt;
}

std::string field_list() {
    std::string list;
    for (const auto& [field, name] : kFieldWords)
        list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

// Empty text is not a number. The characters go in as unsigned char because isdigit is undefined
// for negative values, which the bytes of UTF-8 text can be.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Where pieces stand: at the template's top, or inside a "[...]" section.
enum class Level { top, section };

// Whether a rendering keeps the sections or leaves them all out.
enum class Sections { kept, left_out };

// Reads pieces up to the end, or up to the "]" that closes a section.
class TemplateParser {
  public:
    // Only a view is kept, so the text must outlive the parser.
    explicit TemplateParser(std::string_view text) : text_(text) {}

    // Calls itself through section() for nested brackets, all calls moving the one position at_.
    // The first error ends every level's loop, and the pieces returned are then incomplete.
    std::vector<NamePiece> pieces(Level level) {
        std::vector<NamePiece> pieces;
        while (at_ < text_.size() && !error) {
            const char c = text_[at_];
            if (c == ']') {
                // The bracket is left unread, so that section() can tell a closed section from one
                // that ran into the end of the text.
                if (level == Level::section) return pieces;
                error = "a ] without its [";
            } else if (c == '}') {
                error = "a } without its {";
            } else if (c == '{') {
                field(pieces);
            } else if (c == '[') {
                section(pieces);
            } else {
                // Closing signs end a run of text too, so that a stray one is reported rather than
                // copied. The run has at least one character, as the branches above took the four
                // signs, so the loop always advances.
                const std::size_t end = text_.find_first_of("{}[]", at_);
                const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
                NamePiece piece;
                piece.text = text_.substr(at_, stop - at_);
                pieces.push_back(std::move(piece));
                at_ = stop;
            }
        }
        return pieces;
    }

    // The fields in order of first use, each once, however often the template repeats them.
    std::vector<NameField> used;
    std::optional<std::string> error;

  private:
    void field(std::vector<NamePiece>& pieces) {
        const std::size_t close = text_.find('}', at_);
        // An opening sign before the "}" means that this field was never closed: in "{artist -
        // {title}" the only "}" belongs to the second field. Where no such sign follows, npos is
        // not below close and the field passes.
        const std::size_t next_open = text_.find_first_of("{[]", at_ + 1);
        if (close == std::string_view::npos || next_open < close) {
            error = "an unclosed brace in \"" + std::string(text_.substr(at_)) + "\"";
            return;
        }
        // "{tracknumber:02}" gives the word "tracknumber" and the padding "02". Without a colon
        // the word is all that is inside.
        const std::string_view inside = text_.substr(at_ + 1, close - at_ - 1);
        const std::size_t colon = inside.find(':');
        const std::string_view word = inside.substr(0, colon);
        const std::optional<NameField> known = field_named(word);
        if (!known) {
            error = "unknown field {" + std::string(word) + "} (the fields: " + field_list() + ")";
            return;
        }
        NamePiece piece;
        piece.kind = NamePiece::Kind::field;
        piece.field = *known;
        if (colon != std::string_view::npos) {
            const std::string_view padding = inside.substr(colon + 1);
            // A zero, then one or two digits: ":02" gives width 2 and ":010" gives width 10. The
            // limit on length also keeps the number within what stoi can read.
            if (padding.size() < 2 || padding.size() > 3 || padding[0] != '0' ||
                !all_digits(padding)) {
                error = "unknown padding \":" + std::string(padding) + "\" in {" +
                        std::string(inside) + "} (\":02\" pads a number with zeros to 2 digits)";
                return;
            }
            piece.width = std::stoi(std::string(padding.substr(1)));
        }
        if (std::find(used.begin(), used.end(), *known) == used.end()) used.push_back(*known);
        pieces.push_back(std::move(piece));
        at_ = close + 1;
    }

    void section(std::vector<NamePiece>& pieces) {
        // Steps over the "[" before the inner pieces are read, or they would start with the same
        // section again; its place is kept for the error message.
        const std::size_t open = at_++;
        NamePiece piece;
        piece.kind = NamePiece::Kind::section;
        // Written with this-> because the parameter hides the method of the same name.
        piece.pieces = this->pieces(Level::section);
        if (error) return;
        if (at_ >= text_.size()) {
            error = "an unclosed bracket in \"" + std::string(text_.substr(open)) + "\"";
            return;
        }
        ++at_;
        pieces.push_back(std::move(piece));
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// A value as a part of a name: "/" cannot be in one, and a value of dots alone would name the
// folder itself or its parent.
std::string value_text(std::string value, int width) {
    // "AC/DC" becomes "AC_DC", so a value cannot add a folder of its own, and ".." becomes "__".
    std::replace(value.begin(), value.end(), '/', '_');
    if (value.find_first_not_of('.') == std::string::npos)
        std::replace(value.begin(), value.end(), '.', '_');
    // Only whole numbers are padded: at width 2, "7" becomes "07", while "A1" and "123" stay as
    // they are. The comparison also keeps the subtraction from going below zero.
    if (all_digits(value) && static_cast<int>(value.size()) < width)
        value.insert(0, static_cast<std::size_t>(width) - value.size(), '0');
    return value;
}

// Reached only at the top level, since inside a section a missing field drops the section instead.
// With values from name_values, albumartist comes here only when there is no artist either.
std::string fallback(NameField field, const NameValues& values) {
    switch (field) {
        case NameField::artist:
        case NameField::albumartist:
            return "Unknown Artist";
        case NameField::album:
            return "Unknown Album";
        case NameField::title:
            return values[slot(NameField::stem)].value_or("");
        default:
            return "";
    }
}

// The pieces as text; none when a field inside a section is missing.
std::optional<std::string> rendered(const std::vector<NamePiece>& pieces, const NameValues& values,
                                    Level level, Sections sections) {
    // At Level::top there is always a result, because only a section can answer none; the callers
    // that start there dereference it without a check.
    std::string text;
    for (const NamePiece& piece : pieces) {
        switch (piece.kind) {
            case NamePiece::Kind::text:
                text += piece.text;
                break;
            case NamePiece::Kind::field:
                if (const auto& value = values[slot(piece.field)])
                    text += value_text(*value, piece.width);
                else if (level == Level::section)
                    return std::nullopt;
                else
                    text += value_text(fallback(piece.field, values), piece.width);
                break;
            case NamePiece::Kind::section:
                // An inner section with a missing field vanishes alone: its missing result is not
                // passed on, and the section around it stays.
                if (sections == Sections::left_out) break;
                if (const auto inner = rendered(piece.pieces, values, Level::section, sections))
                    text += *inner;
                break;
        }
    }
    return text;
}

// The path's names, without the spaces at their ends that a field giving nothing leaves.
std::vector<std::string> components(const std::string& path) {
    // Never empty, so callers may use back(): an empty path gives one empty name, and "a//b" gives
    // "a", "" and "b".
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        parts.push_back(trim(path.substr(from, slash - from)));
        if (slash == std::string::npos) return parts;
        from = slash + 1;
    }
}

// What is wrong with a path the template makes: none when it stays below the output folder
// and ends in a name.
std::optional<std::string> path_problem(const std::string& path) {
    if (path.starts_with('/'))
        return "the template starts with \"/\" (names are made below the output folder)";
    const std::vector<std::string> parts = components(path);
    // Checked at each step and not just at the end: "../a" ends at depth 0 but has been outside.
    // "a/../b" goes 1, 0, 1 and passes.
    int depth = 0;
    for (const std::string& part : parts) {
        if (part == "..") {
            if (--depth < 0) return "\"..\" climbs out of the output folder";
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    const std::string& last = parts.back();
    if (last.empty() || last == "." || last == "..") return "an empty name";
    return std::nullopt;
}

}  // namespace

std::string_view name_field_word(NameField field) {
    for (const auto& [known, word] : kFieldWords)
        if (known == field) return word;
    return {};
}

Result<NameTemplate> parse_name_template(std::string_view text) {
    TemplateParser parser(text);
    NameTemplate name{parser.pieces(Level::top), {}};
    // Must come before the trial renderings, since the pieces are incomplete after an error.
    if (parser.error) return Result<NameTemplate>::failure(*parser.error);
    if (text.empty()) return Result<NameTemplate>::failure("an empty name");
    name.fields = std::move(parser.used);
    // Every field given, with every section kept and with every section left out: the two
    // paths between which the files' own paths lie.
    NameValues present;
    present.fill(std::string("x"));
    // Both are needed. "[{album}]" makes "x" with its section but an empty name without it;
    // "[{album}/]../{title}" makes "x/../x", which is fine, but then "../x", which climbs out.
    for (const Sections sections : {Sections::kept, Sections::left_out})
        if (const auto problem =
                path_problem(*rendered(name.pieces, present, Level::top, sections)))
            return Result<NameTemplate>::failure(*problem);
    return name;
}

NameValues name_values(const NameTemplate& name, const std::string& path, const std::string& stem,
                       const std::vector<std::pair<std::string, std::string>>* sheet_fields) {
    const auto uses = [&](NameField field) {
        return std::find(name.fields.begin(), name.fields.end(), field) != name.fields.end();
    };
    // Read only where a tag is used; kept only where the template uses it.
    TagSet tags;
    if (std::any_of(name.fields.begin(), name.fields.end(),
                    [](NameField field) { return field != NameField::stem; }))
        tags = read_metadata(path);
    const auto tag = [&](NameField field) -> std::optional<std::string> {
        // The year has no tag of its own and is cut from the date below.
        std::string_view word = field == NameField::year ? "date" : name_field_word(field);
        std::optional<std::string> value;
        if (const std::string* found = tags.get(word)) value = *found;
        // A field of the sheet replaces the file's tag, even with a blank value, which then counts
        // as missing. Where a key occurs twice, the last one holds.
        if (sheet_fields)
            for (const auto& [key, sheet_value] : *sheet_fields)
                if (to_lower(key) == word) value = sheet_value;
        if (!value) return std::nullopt;
        std::string text = trim(*value);
        // "3/12" gives "3"; text without a slash is kept whole.
        if (field == NameField::tracknumber || field == NameField::discnumber)
            text = trim(text.substr(0, text.find('/')));
        if (field == NameField::year) {
            // "2004-05-01" gives "2004", while "04" and "May 2004" give no year.
            if (text.size() < 4 || !all_digits(std::string_view(text).substr(0, 4)))
                return std::nullopt;
            text.resize(4);
        }
        // Blank counts as missing, so that it drops a section or brings in the fallback.
        if (text.empty()) return std::nullopt;
        return text;
    };
    NameValues values;
    // Set even when the template does not use it: a missing title and an empty name both fall back
    // to it.
    values[slot(NameField::stem)] = stem;
    for (const auto& [field, word] : kFieldWords)
        if (field != NameField::stem && uses(field)) values[slot(field)] = tag(field);
    // Asks for the tag itself, because the artist's slot is filled only when the template uses
    // that field too.
    if (uses(NameField::albumartist) && !values[slot(NameField::albumartist)])
        values[slot(NameField::albumartist)] = tag(NameField::artist);
    return values;
}

TemplatedName render_name_template(const NameTemplate& name, const NameValues& values) {
    // Lexically normal: a ".." of the template takes back the folder before it, and the parse
    // made sure that there is one.
    std::vector<std::string> path =
        components(*rendered(name.pieces, values, Level::top, Sections::kept));
    TemplatedName named;
    named.stem = std::move(path.back());
    path.pop_back();
    // Missing fields can leave no usable name: without a genre, "{genre}" gives nothing and
    // "{genre}.." gives "..".
    if (named.stem.empty() || named.stem == "." || named.stem == "..")
        named.stem = values[slot(NameField::stem)].value_or("");
    std::vector<std::string> parts;
    for (std::string& part : path) {
        if (part == "..") {
            // A field that gave nothing leaves no folder to take back: "{genre}/../x" without a
            // genre comes here with an empty list, and the path stays at the output folder.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
    }
    std::filesystem::path subfolder;
    // A folder's name is cut to fit any destination's limit: 255 bytes are at most 255 UTF-16
    // units.
    for (const std::string& part : parts)
        subfolder /= shortened_to_fit(part, "", NameLimit::bytes_255);
    named.subfolder = subfolder.generic_string();
    return named;
}
