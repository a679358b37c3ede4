/*
 * Builds command lines for metaflac and a mutagen helper, runs them through the fixtures, and
 * turns their text output into JSON or lists of strings that tests can compare. Requests to the
 * mutagen helper travel as a command name, a path and one more argument; pictures and tags are
 * packed into that argument as JSON. The mutagen writers and run_metaflac throw when the tool
 * reports failure, while the readers hand back null or an empty list when a tool prints nothing.
 * The sample functions rely on one another: make_tagged stores the same facts in each container's
 * own form, and sample_tags_as_read lists what must come back, so a changed sample value has to
 * change in both.
 */
#include "tags/tag_tools.h"

#include <map>
#include <sstream>
#include <stdexcept>

#include "support/mutagen.h"
#include "tags/fixed_set.h"

namespace tag_tools {

namespace {

// No output at all becomes a null JSON value, because json::parse throws on an empty string. A
// test then fails at its comparison, where the expected value is shown, and not with a parse
// error.
json mutagen(const std::string& command, const fs::path& path, const std::string& argument) {
    const std::string output =
        fixtures::command_output(fixtures::mutagen_tool({command, path.string(), argument}));
    return output.empty() ? json() : json::parse(output);
}

// Exit status 0 is the only success. Throwing ends the test at the tool that failed, before any
// check runs on a file that was never prepared.
void require(int status, const std::string& what) {
    if (status != 0) throw std::runtime_error(what + " failed");
}

}  // namespace

namespace {

json pictures_json(const std::vector<Picture>& pictures) {
    // Starting from an explicit array makes an empty picture list arrive as [] and not as null,
    // which a default json value would give.
    json wanted = json::array();
    for (const Picture& picture : pictures)
        wanted.push_back({{"path", picture.image.string()},
                          {"mime", picture.mime_type},
                          {"type", picture.type}});
    return wanted;
}

// The whole request is serialised into a single command argument, so text with spaces, quotes or
// line breaks needs no escaping here.
void run_mutagen_writer(const std::string& command, const fs::path& path, const json& wanted) {
    require(fixtures::run_command(fixtures::mutagen_tool({command, path.string(), wanted.dump()})),
            "mutagen " + command);
}

}  // namespace

// The nested vectors become arrays of arrays: {{"TIT2", "Old"}} is sent as "frames": [["TIT2",
// "Old"]]. The outer braces hold pairs that begin with a string, which the JSON library turns into
// an object.
void write_id3(const fs::path& wav, const Frames& frames, const std::vector<Picture>& pictures) {
    run_mutagen_writer("write-id3", wav,
                       {{"frames", json(frames)}, {"pictures", pictures_json(pictures)}});
}

void write_mp4(const fs::path& m4a, const json& atoms, const std::vector<Picture>& pictures) {
    run_mutagen_writer("write-mp4", m4a, {{"atoms", atoms}, {"pictures", pictures_json(pictures)}});
}

json dump_id3(const fs::path& wav, const fs::path& cover_out) {
    return mutagen("dump-id3", wav, cover_out.string());
}

json dump_mp4(const fs::path& m4a, const fs::path& cover_out) {
    return mutagen("dump-mp4", m4a, cover_out.string());
}

// One helper process reads all the files, which costs a single start of Python however long the
// list is. The answer must be a JSON array; it is split into one value per element.
std::vector<json> dump_all(const std::vector<fs::path>& files) {
    std::vector<std::string> args{"dump-all"};
    for (const fs::path& file : files) args.push_back(file.string());
    const std::string output = fixtures::command_output(fixtures::mutagen_tool(args));
    return output.empty() ? std::vector<json>() : json::parse(output).get<std::vector<json>>();
}

json dump_all(const fs::path& file) {
    // The vector is spelled out to choose the overload for lists; passing the path itself would
    // call this function again without end.
    const std::vector<json> found = dump_all(std::vector<fs::path>{file});
    return found.empty() ? json() : found.front();
}

void run_metaflac(const std::vector<std::string>& args, const fs::path& flac) {
    std::vector<std::string> command{"metaflac"};
    command.insert(command.end(), args.begin(), args.end());
    // The file goes after all the options, whatever the caller passed.
    command.push_back(flac.string());
    require(fixtures::run_command(command), "metaflac");
}

namespace {

// A final line break adds no empty line: "a\nb\n" gives "a" and "b", and empty text gives no
// lines. An empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The label must stand at the very start of the line, indentation included. An empty answer means
// either that the label is absent or that nothing follows it, and flac_blocks treats both alike.
std::string after(const std::string& line, const std::string& label) {
    return line.rfind(label, 0) == 0 ? line.substr(label.size()) : std::string();
}

}  // namespace

std::vector<std::string> flac_comments(const fs::path& flac) {
    return lines_of(fixtures::command_output({"metaflac", "--export-tags-to=-", flac.string()}));
}

// Each block heading opens an empty entry, which the lines below it fill. For a front cover, "
// type: 6 (PICTURE)" gives "PICTURE": the brackets are at 2 and 10, so 7 characters are taken from
// position 3. The second type line, "  type: 3 (Cover (front))", adds " 3", and the MIME line adds
// " image/png", which makes "PICTURE 3 image/png".
std::vector<std::string> flac_blocks(const fs::path& flac) {
    std::vector<std::string> blocks;
    for (const std::string& line :
         lines_of(fixtures::command_output({"metaflac", "--list", flac.string()}))) {
        if (line.rfind("METADATA block", 0) == 0) {
            blocks.emplace_back();
        } else if (blocks.empty()) {
            // Anything printed before the first heading has no entry to go to, and back() on an
            // empty vector is undefined.
            continue;
        } else if (const std::string type = after(line, "  type: "); !type.empty()) {
            // The block's own type, "6 (PICTURE)", then a picture's type, "3 (Cover (front))".
            if (blocks.back().empty())
                blocks.back() =
                    type.substr(type.find('(') + 1, type.rfind(')') - type.find('(') - 1);
            else
                blocks.back().append(" ").append(type, 0, type.find(' '));
        } else if (const std::string mime = after(line, "  MIME type: "); !mime.empty()) {
            blocks.back() += " " + mime;
        }
    }
    return blocks;
}

// The picture passes through the scratch file because its bytes are binary; whatever the scratch
// path held before should not matter to the caller.
std::string flac_first_picture(const fs::path& flac, const fs::path& scratch) {
    fixtures::run_command({"metaflac", "--export-picture-to=" + scratch.string(), flac.string()});
    return fixtures::read_bytes(scratch);
}

std::string extension_of(Container container) {
    // Without a default label the compiler can warn when a new container is added and not handled
    // here.
    switch (container) {
        case Container::wav:
            return ".wav";
        case Container::flac:
            return ".flac";
        case Container::m4a:
            return ".m4a";
    }
    return {};
}

// Every container starts from the same kind of WAV. For wav the returned path is that very file;
// for the others the WAV is the encoder's input, and nothing here deletes it from the folder.
fs::path make_untagged(const fs::path& folder, const std::string& stem, Container container) {
    const fs::path wav =
        fixtures::make_wav(folder, stem + ".wav", 44100, 2, fixtures::WavEncoding::pcm16, 0.2);
    const fs::path path = folder / (stem + extension_of(container));
    if (container == Container::flac) fixtures::make_flac(wav, path);
    if (container == Container::m4a) fixtures::make_alac(wav, path);
    return path;
}

fs::path make_tagged(const fs::path& folder, const std::string& stem, Container container,
                     const fs::path& cover_png) {
    const fs::path path = make_untagged(folder, stem, container);
    // The picture type keeps its default of 3, the same number that the metaflac picture argument
    // below spells out.
    const Picture cover{cover_png, "image/png"};
    switch (container) {
        case Container::wav:
            // ID3v2.3 splits the date: TYER has the year and TDAT the day and month, so "2021" and
            // "0403" mean 2021-03-04. Track and disc share a frame with their totals, as in
            // "5/10".
            write_id3(path,
                      {{"TIT2", sample_title},
                       {"TPE1", "Björk"},
                       {"TALB", "Homogenic"},
                       {"TYER", "2021"},
                       {"TDAT", "0403"},
                       {"TCON", "Electronic"},
                       {"TRCK", "5/10"},
                       {"TPOS", "1/2"},
                       {"TPE2", "Various"},
                       {"TCOM", "Sjón"}},
                      {cover});
            break;
        case Container::flac:
            // FLAC has a comment of its own for each total. The picture argument reads type, MIME
            // type, description, size and file; description and size are left empty, so metaflac
            // takes the size from the image.
            run_metaflac(
                {"--set-tag=TITLE=" + sample_title, "--set-tag=ARTIST=Björk",
                 "--set-tag=ALBUM=Homogenic", "--set-tag=DATE=2021-03-04",
                 "--set-tag=GENRE=Electronic", "--set-tag=TRACKNUMBER=5",
                 "--set-tag=TOTALTRACKS=10", "--set-tag=DISCNUMBER=1", "--set-tag=TOTALDISCS=2",
                 "--set-tag=ALBUMARTIST=Various", "--set-tag=COMPOSER=Sjón",
                 "--import-picture-from=3|image/png|||" + cover_png.string()},
                path);
            break;
        case Container::m4a:
            // Text atoms hold lists of strings, while trkn and disk hold lists of number pairs,
            // hence the double arrays.
            write_mp4(path,
                      {{"©nam", json::array({sample_title})},
                       {"©ART", json::array({"Björk"})},
                       {"©alb", json::array({"Homogenic"})},
                       {"©day", json::array({"2021-03-04"})},
                       {"©gen", json::array({"Electronic"})},
                       {"trkn", json::array({json::array({5, 10})})},
                       {"disk", json::array({json::array({1, 2})})},
                       {"aART", json::array({"Various"})},
                       {"©wrt", json::array({"Sjón"})}},
                      {cover});
            break;
    }
    return path;
}

// The values are the same for all containers and only the order differs. For example, WAV has the
// album artist and composer before the disc numbers, and FLAC has them after.
TagSet sample_tags_as_read(Container container) {
    const std::vector<std::string> order =
        container == Container::wav
            ? std::vector<std::string>{"title",    "artist",      "album",       "date",
                                       "genre",    "tracknumber", "totaltracks", "albumartist",
                                       "composer", "discnumber",  "totaldiscs"}
        : container == Container::flac
            ? std::vector<std::string>{"title",      "artist",      "album",       "date",
                                       "genre",      "tracknumber", "totaltracks", "discnumber",
                                       "totaldiscs", "albumartist", "composer"}
            : std::vector<std::string>{"title",       "artist",      "album",     "date",
                                       "genre",       "albumartist", "composer",  "tracknumber",
                                       "totaltracks", "discnumber",  "totaldiscs"};
    const std::map<std::string, std::string> values{
        {"title", sample_title},    {"artist", "Björk"},     {"album", "Homogenic"},
        {"date", "2021-03-04"},     {"genre", "Electronic"}, {"tracknumber", "5"},
        {"totaltracks", "10"},      {"discnumber", "1"},     {"totaldiscs", "2"},
        {"albumartist", "Various"}, {"composer", "Sjón"}};
    TagSet tags;
    // at() throws for a key that is in an order list but not in the table, so a misspelt name
    // cannot pass as an empty tag.
    for (const std::string& key : order) tags.set(key, values.at(key));
    return tags;
}

// The WAV and FLAC writers take the image and its MIME type as two strings, so no cover becomes
// two empty ones; the MP4 writer takes the optional as it is.
TagWriteReport write_ours(Container container, const fs::path& path, const TagSet& tags,
                          const std::optional<CoverArt>& cover) {
    switch (container) {
        case Container::wav:
            return write_id3v2_to_wav(path.string(), tags, cover ? cover->data : "",
                                      cover ? cover->mime_type : "");
        case Container::flac:
            return write_flac_tags(path.string(), tags, cover ? cover->data : "",
                                   cover ? cover->mime_type : "");
        case Container::m4a:
            return write_mp4_tags(path.string(), tags, cover);
    }
    return tags_not_written("no such container");
}

TagSet tag_set(const std::vector<std::pair<std::string, std::string>>& entries) {
    TagSet tags;
    for (const auto& [key, value] : entries) tags.set(key, value);
    return tags;
}

}  // namespace tag_tools
