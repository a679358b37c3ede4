#include "mp4_free_room.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

namespace {

struct Atom {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::array<char, 4> name{};
    std::uint64_t end() const { return offset + size; }
    bool is(std::string_view wanted) const { return std::string_view(name.data(), 4) == wanted; }
};

std::optional<Atom> atom_at(std::fstream& file, std::uint64_t offset, std::uint64_t limit) {
    if (offset + 8 > limit) return std::nullopt;
    std::array<unsigned char, 8> header{};
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
    Atom atom;
    atom.offset = offset;
    atom.size = std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
                std::uint32_t{header[2]} << 8 | header[3];
    for (std::size_t i = 0; i < 4; ++i) atom.name[i] = static_cast<char>(header[4 + i]);
    // Sizes 0 (to the end) and 1 (64 bits follow) are not what an encoder's index holds.
    if (atom.size < 8 || atom.end() > limit) return std::nullopt;
    return atom;
}

// The last child of the atom whose children run from `first` to its end; it ends where the
// parent does.
std::optional<Atom> last_child(std::fstream& file, std::uint64_t first, const Atom& parent) {
    std::optional<Atom> last;
    for (std::uint64_t at = first; at < parent.end();) {
        const std::optional<Atom> child = atom_at(file, at, parent.end());
        if (!child) return std::nullopt;
        last = child;
        at = child->end();
    }
    return last;
}

void write_size(std::fstream& file, const Atom& atom, std::uint64_t size) {
    const std::array<char, 4> bytes = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                       static_cast<char>(size >> 8), static_cast<char>(size)};
    file.seekp(static_cast<std::streamoff>(atom.offset));
    file.write(bytes.data(), bytes.size());
}

}  // namespace

void free_room_after_tag_list(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) return;
    file.seekg(0, std::ios::end);
    const auto length = static_cast<std::uint64_t>(file.tellg());
    std::optional<Atom> moov;
    for (std::uint64_t at = 0; !moov || !moov->is("moov");) {
        moov = atom_at(file, at, length);
        if (!moov) return;
        at = moov->end();
    }
    const std::optional<Atom> room = atom_at(file, moov->end(), length);
    // An atom of 8 bytes is a header alone, which ffmpeg leaves before the audio in any case.
    if (!room || !room->is("free") || room->size == 8) return;
    // The tag list must be the last of the index: then the room follows it in every parent.
    const std::optional<Atom> udta = last_child(file, moov->offset + 8, *moov);
    if (!udta || !udta->is("udta")) return;
    const std::optional<Atom> meta = last_child(file, udta->offset + 8, *udta);
    if (!meta || !meta->is("meta")) return;
    const std::optional<Atom> ilst = last_child(file, meta->offset + 12, *meta);
    if (!ilst || !ilst->is("ilst")) return;
    if (std::uint64_t{moov->size} + room->size > UINT32_MAX) return;
    for (const Atom& parent : {*moov, *udta, *meta})
        write_size(file, parent, std::uint64_t{parent.size} + room->size);
    file.flush();
}
