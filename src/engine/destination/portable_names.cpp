/*
 * Makes single file names acceptable to stricter file systems, measures and shortens them, and
 * words the reason for a refusal. The conversion returns the new name along with a record of what
 * it changed; such records can be merged across several names and then turned into one sentence.
 * Measuring and shortening share one splitter of UTF-8 characters, so both count alike. Nothing
 * here touches the disk or keeps state between calls.
 */
#include "destination/portable_names.h"

#include <algorithm>
#include <array>

namespace {

// "/" is not in the list, so a path passed as a name keeps its separators.
constexpr std::string_view kRefused = "\\:*?\"<>|";

bool is_control(char c) {
    // Where char is signed, the bytes of UTF-8 sequences are negative and would pass as below 0x20
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case.
bool is_device_name(std::string_view base) {
    std::string upper(base);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    if (std::find(plain.begin(), plain.end(), upper) != plain.end()) return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

template <typename T>
void add_once(std::vector<T>& list, const T& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// The bytes of the UTF-8 sequence that starts with `lead`; 1 for a byte that starts none.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xf0 && lead < 0xf8) return 4;
    // Bytes from 0xf8 up start no sequence and count as 1, as do stray continuation bytes (0x80 to
    // 0xbf) at the end.
    if (lead >= 0xe0) return lead < 0xf0 ? 3 : 1;
    if (lead >= 0xc0) return 2;
    return 1;
}

struct Character {
    std::size_t start = 0;
    std::size_t bytes = 1;
};

// The characters of `name`, each as where it starts and how many bytes it takes; a sequence cut
// short or broken counts byte by byte.
std::vector<Character> characters_of(std::string_view name) {
    std::vector<Character> characters;
    for (std::size_t at = 0; at < name.size();) {
        std::size_t bytes = sequence_length(static_cast<unsigned char>(name[at]));
        // Setting bytes to 1 also ends this loop, and the bytes after the broken lead are then
        // looked at afresh.
        for (std::size_t i = 1; i < bytes; ++i)
            if (at + i >= name.size() || (static_cast<unsigned char>(name[at + i]) & 0xc0) != 0x80)
                bytes = 1;
        characters.push_back({at, bytes});
        at += bytes;
    }
    return characters;
}

// One character's length: its bytes, or its UTF-16 units (two past U+FFFF, the four-byte ones).
std::size_t length_of(const Character& character, NameLimit limit) {
    if (limit == NameLimit::bytes_255) return character.bytes;
    // "é" takes two bytes but one unit; a four-byte emoji takes two units, a surrogate pair.
    return character.bytes == 4 ? 2 : 1;
}

// Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the operator+ form in release
// builds.
std::string in_quotes(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

// "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

}  // namespace

bool NameChanges::any() const {
    return !characters.empty() || control_characters || !trailing.empty() || !device_names.empty();
}

void NameChanges::add(const NameChanges& other) {
    for (const std::string& character : other.characters) add_once(characters, character);
    control_characters = control_characters || other.control_characters;
    for (const char end : other.trailing) add_once(trailing, end);
    for (const std::string& device : other.device_names) add_once(device_names, device);
}

PortableName portable_name(std::string_view name) {
    PortableName portable;
    std::string& out = portable.name;
    NameChanges& changes = portable.changes;
    // Going byte by byte is enough: the replaced characters are all ASCII, and no byte of a
    // multi-byte UTF-8 sequence is.
    for (const char c : name) {
        if (kRefused.find(c) != std::string_view::npos) {
            add_once(changes.characters, std::string(1, c));
            out += '_';
        } else if (is_control(c)) {
            changes.control_characters = true;
            out += '_';
        } else {
            out += c;
        }
    }
    // Runs before the device check, so that "CON." becomes "CON" and is then caught. "Song. ."
    // loses three characters but records "." and " " once each.
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
        add_once(changes.trailing, out.back());
        out.pop_back();
    }
    // Windows takes "CON.m4a" for the device as well as "CON".
    const std::string_view base = std::string_view(out).substr(0, out.find('.'));
    if (is_device_name(base)) {
        // Recorded before the insert, which changes the text that base looks into. "CON.m4a"
        // becomes "CON_.m4a", with "CON" on record.
        changes.device_names.emplace_back(base);
        out.insert(base.size(), 1, '_');
    }
    // "..." ends up here with its dots on record; an empty name becomes "_" with no change
    // recorded.
    if (out.empty()) out.assign(1, '_');
    return portable;
}

std::string replaced_characters(std::string_view name) {
    std::string replaced;
    for (const char c : name)
        if ((kRefused.find(c) != std::string_view::npos || is_control(c)) &&
            replaced.find(c) == std::string::npos)
            replaced += c;
    return replaced;
}

// Compares names and not the record of changes, so an empty name counts as not portable.
bool is_portable(std::string_view name) {
    return portable_name(name).name == name;
}

std::size_t name_length(std::string_view name, NameLimit limit) {
    std::size_t length = 0;
    for (const Character& character : characters_of(name)) length += length_of(character, limit);
    return length;
}

std::string shortened_to_fit(std::string_view stem, std::string_view tail, NameLimit limit) {
    // The min keeps the unsigned subtraction from wrapping: a tail longer than the limit leaves no
    // room, and the stem comes back empty.
    const std::size_t room = kNameLimit - std::min(kNameLimit, name_length(tail, limit));
    std::size_t used = 0;
    std::size_t cut = 0;
    for (const Character& character : characters_of(stem)) {
        used += length_of(character, limit);
        if (used > room) break;
        // Moves only past characters that fit whole. With ".flac" as the tail, 250 bytes remain;
        // of 84 three-byte characters 83 fit (249 bytes), as the next would reach 252.
        cut = character.start + character.bytes;
    }
    return std::string(stem.substr(0, cut));
}

// Needs at least one change, or the sentence ends without an object; any() tells. A colon and a
// trailing dot give: the destination does not allow ":" in names, nor names ending in ".".
std::string refusal_text(const NameChanges& changes) {
    std::vector<std::string> clauses;
    std::vector<std::string> characters;
    for (const std::string& character : changes.characters)
        characters.push_back(in_quotes(character));
    if (changes.control_characters) characters.emplace_back("control characters");
    if (!characters.empty()) clauses.push_back(listed(characters) + " in names");
    if (!changes.trailing.empty()) {
        std::vector<std::string> ends;
        for (const char end : changes.trailing) ends.push_back(in_quotes(std::string(1, end)));
        clauses.push_back("names ending in " + listed(ends));
    }
    if (!changes.device_names.empty()) {
        std::vector<std::string> devices;
        for (const std::string& device : changes.device_names) devices.push_back(in_quotes(device));
        clauses.push_back((devices.size() == 1 ? "the name " : "the names ") + listed(devices));
    }
    std::string text = "the destination does not allow ";
    for (std::size_t i = 0; i < clauses.size(); ++i) {
        if (i > 0) text += ", nor ";
        text += clauses[i];
    }
    return text;
}
