/*
 * Finds the sheet for an image by trying places in a fixed order. sheets_beside collects the .cue
 * files of the image's folder whose FILE lines name it, and find_image_sheet picks one of them by
 * its stem or because it is alone. The sheet inside a FLAC image is looked at only when no .cue
 * names the image, so a chosen .cue that fails to parse is a failure and not a reason to look
 * further.
 */
#include "cue/image_sheet.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/text_util.h"
#include "cue/cue_files.h"
#include "cue/cue_parser.h"
#include "cue/embedded_sheet.h"
#include "cue/sheet_text.h"

namespace fs = std::filesystem;

namespace {

using Found = Result<std::optional<ImageSheet>>;

// A sheet's bytes as UTF-8 and its FILE names.
struct SheetFile {
    fs::path path;
    std::string text;
    std::vector<std::string> files;
};

// A FILE line's name as a file name: what follows its last separator, of either system.
std::string last_component(const std::string& name) {
    // Both separators are looked for by hand, since std::filesystem on Linux takes a backslash for
    // part of the name: "C:\Rips\album.wav" gives "album.wav".
    const std::size_t separator = name.find_last_of("/\\");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

// The stem drops just the last extension, so "Disc.1.WAV" matches "disc.1.flac" but not
// "disc.flac".
bool names_image(const std::string& file, const fs::path& image) {
    const fs::path named(to_lower(last_component(file)));
    const std::string wanted = to_lower(image.filename().string());
    return named == wanted || named.stem() == fs::path(wanted).stem();
}

Result<std::string> read_bytes(const fs::path& path) {
    // A sheet of 99 tracks with every field is a few kilobytes; a file far larger is no sheet,
    // and is not read into memory.
    constexpr std::uintmax_t kLargest = 1 << 20;
    std::error_code error;
    // file_size returns the largest possible value when it fails, so without the test of error a
    // missing file would be called too large. Such a file goes on to the open below, which gives
    // the system's reason.
    if (fs::file_size(path, error) > kLargest && !error)
        return Result<std::string>::failure("it is too large to be a cue sheet");
    std::ifstream file(path, std::ios::binary);
    if (!file) return Result<std::string>::failure("cannot open it: " + last_system_error());
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return Result<std::string>::failure("cannot read it: " + last_system_error());
    return bytes;
}

// The .cue files beside the image that name it; sheets that cannot be read as text name
// nothing, unless they are the image's own by their stem.
Result<std::vector<SheetFile>> sheets_beside(const fs::path& image) {
    std::vector<SheetFile> sheets;
    // A bare "album.flac" has no parent path; its folder is the current one.
    const fs::path folder = image.parent_path().empty() ? fs::path(".") : image.parent_path();
    for (const fs::path& path : cue_files_in(folder)) {
        const bool own = to_lower(path.stem().string()) == to_lower(image.stem().string());
        Result<std::string> bytes = read_bytes(path);
        Result<std::string> text =
            bytes.ok() ? sheet_text_as_utf8(*bytes) : Result<std::string>::failure(bytes.reason());
        if (!text.ok()) {
            // An unreadable sheet with the image's stem is reported, while a stranger's is skipped
            // so that it cannot block this image.
            if (own)
                return Result<std::vector<SheetFile>>::failure(
                    "cue sheet " + path.filename().string() + ": " + text.reason());
            continue;
        }
        SheetFile sheet{path, text.take(), {}};
        sheet.files = sheet_file_names(sheet.text);
        // The stem alone is not enough: an album.cue whose FILE lines name just "other.wav" is not
        // taken for album.flac.
        if (std::any_of(sheet.files.begin(), sheet.files.end(),
                        [&](const std::string& file) { return names_image(file, image); }))
            sheets.push_back(std::move(sheet));
    }
    return sheets;
}

Found parsed(std::string name, const std::string& text, int sample_rate) {
    Result<CueSheet> sheet = parse_cue_sheet(text, sample_rate);
    if (!sheet.ok()) return Found::failure("cue sheet " + name + ": " + sheet.reason());
    // The sheet is parsed before its files are counted, so a faulty sheet of several files fails
    // instead of giving none.
    if (sheet->files.size() > 1) return std::optional<ImageSheet>();
    return std::optional<ImageSheet>(ImageSheet{std::move(name), sheet.take()});
}

// The comment comes before the block and settles the matter: if it cannot be read or parsed, or
// names several files, the block is not tried. The block needs no sample rate, its positions being
// samples already.
Found embedded(const fs::path& image, const StreamInfo& stream) {
    if (stream.container != Container::flac) return std::optional<ImageSheet>();
    EmbeddedSheet sheet = read_embedded_sheet(image.string());
    const std::string name = image.filename().string();
    if (sheet.comment) {
        Result<std::string> text = sheet_text_as_utf8(*sheet.comment);
        if (!text.ok())
            return Found::failure("cue sheet " + name + " (CUESHEET comment): " + text.reason());
        return parsed(name + " (CUESHEET comment)", *text, stream.sample_rate);
    }
    if (sheet.block)
        return std::optional<ImageSheet>(
            ImageSheet{name + " (CUESHEET block)", std::move(*sheet.block)});
    return std::optional<ImageSheet>();
}

}  // namespace

Result<std::optional<ImageSheet>> find_image_sheet(const std::string& image_path,
                                                   const StreamInfo& stream) {
    const fs::path image(image_path);
    Result<std::vector<SheetFile>> beside = sheets_beside(image);
    if (!beside.ok()) return Found::failure(beside.reason());
    std::vector<SheetFile> sheets = beside.take();
    if (sheets.empty()) return embedded(image, stream);
    // With album.cue and "album (1).cue" both naming the image album.flac, album.cue is taken.
    // Where two stems differ just in case, the first in the folder's list wins.
    const auto own = std::find_if(sheets.begin(), sheets.end(), [&](const SheetFile& sheet) {
        return to_lower(sheet.path.stem().string()) == to_lower(image.stem().string());
    });
    if (own == sheets.end() && sheets.size() > 1) {
        std::string names;
        for (const SheetFile& sheet : sheets)
            names += (names.empty() ? "" : ", ") + sheet.path.filename().string();
        return Found::failure("cue sheets " + names + " all name " + image.filename().string() +
                              ", and none has its name");
    }
    const SheetFile& chosen = own != sheets.end() ? *own : sheets.front();
    return parsed(chosen.path.filename().string(), chosen.text, stream.sample_rate);
}
