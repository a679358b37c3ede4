// Name templates: the path each template makes from a source's values, and the templates that
// cannot name an output, each with its reason.
#include <gtest/gtest.h>

#include <map>

#include "plan/name_template.h"

namespace {

// Checks in two table-driven suites how a template text is parsed and then turned into a folder
// and a file stem. Rows of the first table go through parse_name_template and render_name_template
// with a set of field values, and the two parts of the path are compared separately. Rows of the
// second stop at the parse, which has to fail with the exact wording given. No values are known at
// that point, so a template is refused for what its text could lead to, such as a section that may
// be left out.
constexpr const char* kLibrary = "{albumartist}/{album}/[{discnumber}-]{tracknumber:02} {title}";

// A field missing from the map counts as one the source does not have, which is how rows reach the
// fallbacks and the dropped sections. The expected subfolder is empty when the name lies directly
// in the output folder.
struct RenderCase {
    const char* name;
    const char* text;
    std::map<NameField, std::string> values;  // the stem is "track01" unless given
    std::string subfolder;
    std::string stem;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RenderCase; a failure then shows the row's name instead of the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* out) {
    *out << c.name;
}

class TemplateRendering : public testing::TestWithParam<RenderCase> {};

TEST_P(TemplateRendering, MakesThePathBelowTheOutputFolder) {
    const RenderCase& c = GetParam();
    const Result<NameTemplate> name = parse_name_template(c.text);
    // Stops before *name is used below, and prints why a template that should parse was refused.
    ASSERT_TRUE(name.ok()) << name.reason();
    NameValues values;
    // Set before the loop, so that a row which lists F::stem itself replaces it.
    values[static_cast<std::size_t>(NameField::stem)] = "track01";
    for (const auto& [field, value] : c.values) values[static_cast<std::size_t>(field)] = value;
    const TemplatedName named = render_name_template(*name, values);
    EXPECT_EQ(named.subfolder, c.subfolder);
    EXPECT_EQ(named.stem, c.stem);
}

using F = NameField;

// With kLibrary and no values, the track number gives nothing and the title falls back to the
// stem; the space left in front is dropped, so the name is "track01". In NestedSections the
// missing artist removes only the inner section, without taking "Unknown Artist", and the outer
// one keeps "1-". A slash or a name of dots from a value turns into underscores, while ".." in the
// template text is resolved: A/x/.. ends at A. Row names become test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateRendering,
    testing::Values(
        RenderCase{"EveryField",
                   kLibrary,
                   {{F::albumartist, "Band"},
                    {F::artist, "Singer"},
                    {F::album, "Album"},
                    {F::discnumber, "2"},
                    {F::tracknumber, "3"},
                    {F::title, "Intro"}},
                   "Band/Album",
                   "2-03 Intro"},
        RenderCase{"ASectionWithoutItsFieldIsLeftOut",
                   kLibrary,
                   {{F::albumartist, "Band"},
                    {F::album, "Album"},
                    {F::tracknumber, "3"},
                    {F::title, "Intro"}},
                   "Band/Album",
                   "03 Intro"},
        RenderCase{"MissingFieldsTakeTheirFallbacks",
                   kLibrary,
                   {},
                   "Unknown Artist/Unknown Album",
                   "track01"},
        RenderCase{"ArtistFallback", "{artist} - {title}", {}, "", "Unknown Artist - track01"},
        RenderCase{"OtherFieldsGiveNothing", "{genre}{composer}{date}-{title}", {}, "", "-track01"},
        RenderCase{"PaddingLeavesLongerNumbersAndWordsAlone",
                   "{tracknumber:03}|{discnumber:02}|{year:02}",
                   {{F::tracknumber, "1234"}, {F::discnumber, "A"}, {F::year, "1999"}},
                   "",
                   "1234|A|1999"},
        RenderCase{"ASlashInAValueIsNoFolder",
                   "{artist}/{title}",
                   {{F::artist, "AC/DC"}, {F::title, "Live: 1/2"}},
                   "AC_DC",
                   "Live: 1_2"},
        RenderCase{"NonAsciiStays",
                   "{albumartist}/{title}",
                   {{F::albumartist, "Sigur Rós"}, {F::title, "Ágætis byrjun 東京"}},
                   "Sigur Rós",
                   "Ágætis byrjun 東京"},
        RenderCase{"AValueOfDotsNamesNoFolder",
                   "{album}/{title}",
                   {{F::album, ".."}, {F::title, "."}},
                   "__",
                   "_"},
        RenderCase{"ADotDotInsideTheTreeTakesBackAFolder",
                   "{album}/x/../{title}",
                   {{F::album, "A"}, {F::title, "T"}},
                   "A",
                   "T"},
        RenderCase{"EmptyFoldersAreDropped", "{genre}/{title}", {{F::title, "T"}}, "", "T"},
        RenderCase{"AnEmptyNameIsTheStem", "{album}/{genre}", {{F::album, "A"}}, "A", "track01"},
        RenderCase{"NestedSections",
                   "[{discnumber}[ of {artist}]-]{title}",
                   {{F::discnumber, "1"}, {F::title, "T"}},
                   "",
                   "1-T"},
        RenderCase{"TheStem", "{stem} ({year})", {{F::year, "2001"}}, "", "track01 (2001)"},
        RenderCase{"ALongFolderNameIsCutToFit",
                   "{album}/{title}",
                   {{F::album, std::string(300, 'a')}, {F::title, "T"}},
                   std::string(255, 'a'),
                   "T"}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// The reason is compared whole, so a change of wording in the parser has to be repeated here.
struct BadCase {
    const char* name;
    const char* text;
    const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadTemplates : public testing::TestWithParam<BadCase> {};

TEST_P(BadTemplates, AreRefusedWithTheirReason) {
    const BadCase& c = GetParam();
    const Result<NameTemplate> name = parse_name_template(c.text);
    // An assertion rather than an expectation, because reason() is read next and belongs to a
    // failed parse.
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.reason(), c.reason);
}

// Sections count as possibly absent here: "[{title}]" may leave an empty name, and
// "[{album}/]../{title}" may lose the folder that its ".." takes back. In "{album}/../../{title}"
// the first ".." uses up the album folder and the second has nothing left to leave. An unclosed
// brace or bracket is quoted from where it opens to the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTemplates,
    testing::Values(
        BadCase{"UnknownField", "{artist}/{band}",
                "unknown field {band} (the fields: artist, albumartist, album, title, "
                "tracknumber, discnumber, date, year, genre, composer, stem)"},
        BadCase{"EmptyField", "{}/x",
                "unknown field {} (the fields: artist, albumartist, album, title, "
                "tracknumber, discnumber, date, year, genre, composer, stem)"},
        BadCase{"UnclosedBrace", "{artist}/{title", "an unclosed brace in \"{title\""},
        BadCase{"BraceOpenAgain", "{art{title}", "an unclosed brace in \"{art{title}\""},
        BadCase{"UnclosedBracket", "[{discnumber}-{title}",
                "an unclosed bracket in \"[{discnumber}-{title}\""},
        BadCase{"StrayClosingBrace", "title}", "a } without its {"},
        BadCase{"StrayClosingBracket", "{title}]", "a ] without its ["},
        BadCase{"UnknownPadding", "{tracknumber:2}",
                "unknown padding \":2\" in {tracknumber:2} (\":02\" pads a number with zeros to "
                "2 digits)"},
        BadCase{"Empty", "", "an empty name"},
        BadCase{"EndsInAFolder", "{artist}/", "an empty name"},
        BadCase{"OnlyASection", "[{title}]", "an empty name"},
        BadCase{"ClimbsOut", "../{title}", "\"..\" climbs out of the output folder"},
        BadCase{"ClimbsOutLater", "{album}/../../{title}",
                "\"..\" climbs out of the output folder"},
        BadCase{"ClimbsOutWithoutItsSection", "[{album}/]../{title}",
                "\"..\" climbs out of the output folder"},
        BadCase{"Absolute", "/music/{title}",
                "the template starts with \"/\" (names are made below the output folder)"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
