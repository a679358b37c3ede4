// docs/tags.md says, for every key it lists, which ID3v2.3 frame, Vorbis comment and MP4 atom
// write_all_tags stores it under. Each key is written alone into each container; mutagen names
// what it became and our reader must give the key back.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "availability.h"
#include "tags/all_tags.h"
#include "tags/tag_tools.h"

namespace {

namespace fs = std::filesystem;
using tag_tools::Container;
using tag_tools::json;

// Both markers are compared with whole lines, so in the document each must stand alone on its
// line, without indentation or trailing spaces.
const std::string table_start = "<!-- mapping table -->";
const std::string table_end = "<!-- end of mapping table -->";

// Splits a table row into trimmed cells without backticks: "| `TITLE` | `TIT2` |" gives TITLE and
// TIT2. The first bar is dropped beforehand, or an empty cell would lead the list; the last bar
// adds none, because getline finds nothing after it. The row must not be empty.
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    std::istringstream in(row.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) {
        cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
        // A cell of nothing but spaces has no first character to cut from and becomes an empty
        // string, so the later columns keep their places.
        const auto first = cell.find_first_not_of(' ');
        cells.push_back(first == std::string::npos
                            ? std::string()
                            : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
    }
    return cells;
}

// The rows of the mapping table: key, ID3v2.3, Vorbis comment, MP4.
std::vector<std::vector<std::string>> documented_rows() {
    // A document that cannot be opened gives no rows, which the mapping test catches with its
    // check for an empty table.
    std::ifstream in(TAGS_DOC);
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == table_start) inside = true;
        if (line == table_end) inside = false;
        // Skips the heading row, and a separator such as "|---|", which has no space after its
        // first bar.
        if (inside && line.rfind("| ", 0) == 0 && line.rfind("| Key", 0) != 0)
            rows.push_back(cells_of(line));
    }
    return rows;
}

// Picks a value of the form the key's storage expects, since numbers and dates may be refused or
// changed when they are free text. The tests run from special to general: CATALOGNUMBER contains
// NUMBER but holds text, so it falls through to "Value of CATALOGNUMBER", while ORIGINALDATE gets
// a full date.
std::string value_for(const std::string& key) {
    if (key == "COMPILATION") return "1";
    if (key == "BPM") return "120";
    if (key.find("NUMBER") != std::string::npos && key != "CATALOGNUMBER") return "7";
    if (key.find("TOTAL") != std::string::npos) return "12";
    if (key.find("DATE") != std::string::npos) return "2021-03-04";
    return "Value of " + key;
}

std::string quoted(const std::string& name) {
    return "`" + name + "`";
}

// What a container made of the key: the stored names, in order, or "—" when our reader does not
// give the key back with its value.
std::string stored_as(const json& dump, const AllTags& read_back, const std::string& key) {
    // The key counts as returned only if one field has both this key and exactly this one value; a
    // changed value is treated like a lost one.
    const std::vector<std::string> wanted{value_for(key)};
    const bool came_back = std::find(read_back.fields.begin(), read_back.fields.end(),
                                     std::make_pair(key, wanted)) != read_back.fields.end();
    std::string names;
    std::set<std::string> seen;
    for (const json& field : dump["fields"]) {
        const std::string name = field[0];
        // A name is added only the first time it appears, so the names A, B, A give "`A` + `B`".
        if (seen.insert(name).second) names += (names.empty() ? "" : " + ") + quoted(name);
    }
    // A key that was stored but not returned keeps its names and gains ", not read back"; the dash
    // alone means that nothing was stored either.
    if (!came_back) return names.empty() ? "—" : names + ", not read back";
    return names;
}

// Only the key is quoted here, because the other cells come from stored_as with their backticks
// already in place.
std::string row_text(const std::vector<std::string>& cells) {
    std::string row = "|";
    for (std::size_t i = 0; i < cells.size(); ++i)
        row += " " + (i == 0 ? quoted(cells[i]) : cells[i]) + " |";
    return row;
}

TEST(TagsDocument, NamesWhatEachContainerStoresForEveryKey) {
    if (!TAGGER_AVAILABLE) GTEST_SKIP() << "built without the tag library";
    const auto rows = documented_rows();
    // Without this check a missing table would leave the loops with nothing to compare, and the
    // test would pass.
    ASSERT_FALSE(rows.empty()) << "no mapping table in " << TAGS_DOC;
    fixtures::TempDir dir;
    std::map<std::string, std::vector<std::string>> found;
    // The order must follow the document's columns, ID3v2.3, Vorbis comment and MP4, because each
    // pass appends one cell to every key's list in found.
    for (const Container container : {Container::wav, Container::flac, Container::m4a}) {
        const fs::path untagged = tag_tools::make_untagged(dir.path(), "untagged", container);
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Files are numbered by row, so a key such as PERFORMER:PIANO never becomes part of a
            // file name.
            files.push_back(dir / ("key" + std::to_string(i) + tag_tools::extension_of(container)));
            fs::copy_file(untagged, files.back());
            const std::string& key = rows[i][0];
            // The report is not checked: a key the container refuses is a legitimate result, and
            // shows in the cell that stored_as makes from the file.
            write_all_tags(files.back().string(), AllTags{{{key, {value_for(key)}}}, {}});
        }
        // All files of a container are dumped in one call. The dumps are matched to the rows by
        // index, so their count is checked before any is used.
        const std::vector<json> dumps = tag_tools::dump_all(files);
        ASSERT_EQ(dumps.size(), files.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string& key = rows[i][0];
            found[key].push_back(stored_as(dumps[i], read_all_tags(files[i].string()), key));
        }
    }
    std::string expected_table;
    for (const auto& row : rows) {
        std::vector<std::string> cells{row[0]};
        for (const std::string& cell : found[row[0]]) cells.push_back(cell);
        expected_table += row_text(cells) + "\n";
        // The expected row goes through row_text and cells_of, which strips its backticks just as
        // the documented row lost its own. Only the first four documented cells are compared, so a
        // further column may hold remarks, and a shorter row fails without being read past its
        // end. A key listed twice fails too, as it gathers six cells instead of three.
        EXPECT_EQ(std::vector<std::string>(row.begin(),
                                           row.begin() + std::min<std::size_t>(4, row.size())),
                  cells_of(row_text(cells)))
            << "row of " << row[0];
    }
    // Printed only after a failure, in the document's own row format, so the rows can be compared
    // or copied.
    if (HasFailure()) std::cout << "The rows as the files have them:\n" << expected_table;
}

// The keys the document must list: TagLib's documented property-map vocabulary, ReplayGain,
// the totals and the lyrics.
TEST(TagsDocument, ListsEveryWellKnownKey) {
    // Checks one direction only: the document may list more keys than these. It needs no tag
    // library, since nothing is written.
    std::set<std::string> listed;
    for (const auto& row : documented_rows()) listed.insert(row[0]);
    for (const char* key : {"TITLE",
                            "ALBUM",
                            "ARTIST",
                            "ALBUMARTIST",
                            "SUBTITLE",
                            "TRACKNUMBER",
                            "TRACKTOTAL",
                            "DISCNUMBER",
                            "DISCTOTAL",
                            "DATE",
                            "ORIGINALDATE",
                            "GENRE",
                            "COMMENT",
                            "TITLESORT",
                            "ALBUMSORT",
                            "ARTISTSORT",
                            "ALBUMARTISTSORT",
                            "COMPOSERSORT",
                            "COMPOSER",
                            "LYRICIST",
                            "CONDUCTOR",
                            "REMIXER",
                            "PERFORMER:PIANO",
                            "ISRC",
                            "ASIN",
                            "BPM",
                            "COPYRIGHT",
                            "ENCODEDBY",
                            "MOOD",
                            "MEDIA",
                            "LABEL",
                            "CATALOGNUMBER",
                            "BARCODE",
                            "RELEASECOUNTRY",
                            "RELEASESTATUS",
                            "RELEASETYPE",
                            "MUSICBRAINZ_TRACKID",
                            "MUSICBRAINZ_ALBUMID",
                            "MUSICBRAINZ_RELEASEGROUPID",
                            "MUSICBRAINZ_RELEASETRACKID",
                            "MUSICBRAINZ_WORKID",
                            "MUSICBRAINZ_ARTISTID",
                            "MUSICBRAINZ_ALBUMARTISTID",
                            "ACOUSTID_ID",
                            "ACOUSTID_FINGERPRINT",
                            "MUSICIP_PUID",
                            "REPLAYGAIN_TRACK_GAIN",
                            "REPLAYGAIN_TRACK_PEAK",
                            "REPLAYGAIN_ALBUM_GAIN",
                            "REPLAYGAIN_ALBUM_PEAK",
                            "LYRICS"})
        EXPECT_TRUE(listed.count(key)) << key << " is missing from " << TAGS_DOC;
}

}  // namespace
