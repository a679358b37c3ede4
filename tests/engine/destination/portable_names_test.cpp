// The names a stick, a card, an NTFS drive or a share can hold: which characters become "_",
// what is dropped from a name's end, the Windows device names, and how made-up names are cut to
// a destination's limit.
#include "destination/portable_names.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// One row of the table: a name, what it must become and why. A row whose portable differs from its
// name needs a reason, and an unchanged one needs "", since the test checks both.
struct NameCase {
    const char* name;
    const char* portable;
    const char* reason;  // the refusal text of the changes; "" where nothing changed
};

// GoogleTest prints parameters with this operator, so a failing row is known by its input name
// instead of two or three addresses.
std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << c.name;
}

class PortableNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PortableNames, GiveTheNameAndSayWhatChanged) {
    const NameCase& c = GetParam();
    const PortableName portable = portable_name(c.name);
    EXPECT_EQ(portable.name, c.portable);
    // is_portable must agree with portable_name: true exactly where the name comes back unchanged.
    // The std::string makes this a comparison of text; two const char pointers would compare
    // addresses.
    EXPECT_EQ(is_portable(c.name), std::string(c.name) == c.portable);
    // An unchanged name has no changes to put into words, so refusal_text is called just for rows
    // that expect a text.
    if (*c.reason == '\0') {
        EXPECT_FALSE(portable.changes.any());
    } else {
        EXPECT_EQ(refusal_text(portable.changes), c.reason);
    }
}

// Characters are listed once each, in order of appearance: "Why?: Yes?.wav" gives "?" and then
// ":". Endings go before device names are looked for, so "PRN." becomes "PRN" and then "PRN_". A
// device name is matched without regard to case on the part before the first dot, which is where
// the "_" goes: "Aux.tar.flac" becomes "Aux_.tar.flac". "..." would lose everything, so it becomes
// "_". "Con: Air?.m4a" is no device name, as more follows "Con".
INSTANTIATE_TEST_SUITE_P(
    Table, PortableNames,
    ::testing::Values(
        NameCase{"Song.m4a", "Song.m4a", ""},
        NameCase{"Caf\u00e9 \u266b 2004, (live) [a] {b} #1 & 'x'.flac",
                 "Caf\u00e9 \u266b 2004, (live) [a] {b} #1 & 'x'.flac", ""},
        NameCase{"Live: What?.m4a", "Live_ What_.m4a",
                 "the destination does not allow \":\" or \"?\" in names"},
        NameCase{"Why?: Yes?.wav", "Why__ Yes_.wav",
                 "the destination does not allow \"?\" or \":\" in names"},
        NameCase{"a\\b*c\"d<e>f|g.flac", "a_b_c_d_e_f_g.flac",
                 "the destination does not allow \"\\\", \"*\", \"\"\", \"<\", \">\" or \"|\" in "
                 "names"},
        NameCase{"tab\there\x01\x7f.wav", "tab_here__.wav",
                 "the destination does not allow control characters in names"},
        NameCase{"A: B\n.wav", "A_ B_.wav",
                 "the destination does not allow \":\" or control characters in names"},
        NameCase{"Live: 2004.", "Live_ 2004",
                 "the destination does not allow \":\" in names, nor names ending in \".\""},
        NameCase{"Track . ", "Track",
                 "the destination does not allow names ending in \" \" or \".\""},
        NameCase{"...", "_", "the destination does not allow names ending in \".\""},
        NameCase{"CON", "CON_", "the destination does not allow the name \"CON\""},
        NameCase{"con.m4a", "con_.m4a", "the destination does not allow the name \"con\""},
        NameCase{"Aux.tar.flac", "Aux_.tar.flac",
                 "the destination does not allow the name \"Aux\""},
        NameCase{"nul", "nul_", "the destination does not allow the name \"nul\""},
        NameCase{"PRN.", "PRN_",
                 "the destination does not allow names ending in \".\", nor the name \"PRN\""},
        NameCase{"COM1.wav", "COM1_.wav", "the destination does not allow the name \"COM1\""},
        NameCase{"lpt9.flac", "lpt9_.flac", "the destination does not allow the name \"lpt9\""},
        NameCase{"COM0.wav", "COM0.wav", ""}, NameCase{"LPT10.wav", "LPT10.wav", ""},
        NameCase{"CONSOLE.wav", "CONSOLE.wav", ""}, NameCase{"A CON.wav", "A CON.wav", ""},
        NameCase{"Con: Air?.m4a", "Con_ Air_.m4a",
                 "the destination does not allow \":\" or \"?\" in names"}));

// The text groups changes by kind, whatever order they were added in: "aux" is added second but
// named last, after the characters and the endings. The ":" of the third name is already known
// from the first and is not repeated.
TEST(PortableNames, ChangesOfAPathAddUpInOrderOfFirstAppearance) {
    NameChanges changes = portable_name("Live: 2004").changes;
    changes.add(portable_name("aux").changes);
    changes.add(portable_name("Why? Live:.m4a").changes);
    changes.add(portable_name("<x>*|.").changes);
    EXPECT_EQ(refusal_text(changes),
              "the destination does not allow \":\", \"?\", \"<\", \">\", \"*\" or \"|\" in names, "
              "nor names ending in \".\", nor the name \"aux\"");
    // Two device names turn the wording into the plural "names" and are joined by "or", each
    // spelled as it was given.
    NameChanges devices = portable_name("CON").changes;
    devices.add(portable_name("nul.wav").changes);
    EXPECT_EQ(refusal_text(devices), "the destination does not allow the names \"CON\" or \"nul\"");
}

TEST(NameLength, CountsBytesOrUtf16Units) {
    // 1 + 2 + 3 + 4 bytes; the last, past U+FFFF, takes two UTF-16 units.
    const std::string mixed = "a\u00e9\u20ac\U0001D11E";
    EXPECT_EQ(name_length(mixed, NameLimit::bytes_255), 10u);
    // One unit each for the first three characters and two for the last: 1 + 1 + 1 + 2 = 5.
    EXPECT_EQ(name_length(mixed, NameLimit::utf16_units_255), 5u);
    EXPECT_EQ(name_length("", NameLimit::utf16_units_255), 0u);
    // A broken sequence counts byte by byte.
    EXPECT_EQ(name_length("a\xe2\x82", NameLimit::utf16_units_255), 3u);
}

// times counts pieces, not bytes: 300 times a two-byte character is 600 bytes. Zero or less gives
// an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The strings are owned because the rows are built at run time by repeated(); pointers, as in
// NameCase, would dangle once those temporaries are gone.
struct CutCase {
    std::string stem;
    NameLimit limit;
    std::string kept;
};

class ShortenedToFit : public ::testing::TestWithParam<CutCase> {};

// The tail "_99.m4a" (7 units either way) leaves 248 for the stem.
TEST_P(ShortenedToFit, KeepsTheTailAndCutsAtACharacterBoundary) {
    const CutCase& c = GetParam();
    const std::string tail = "_99.m4a";
    // The result is the stem alone, so the caller appends the same tail that the room was reckoned
    // with.
    const std::string stem = shortened_to_fit(c.stem, tail, c.limit);
    EXPECT_EQ(stem, c.kept);
    // At most, not equal: whole characters may leave units unused. 82 three-byte characters take
    // 246 bytes, and with the tail 253.
    EXPECT_LE(name_length(stem + tail, c.limit), kNameLimit);
}

// The rows sit on either side of the cut at 248. In the last one "a" and 61 four-byte characters
// take 1 + 244 = 245 bytes; a 62nd would make 249, one too many.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortenedToFit,
    ::testing::Values(
        // Fits already: kept as it is.
        CutCase{"01 - Intro", NameLimit::bytes_255, "01 - Intro"},
        CutCase{repeated("a", 248), NameLimit::bytes_255, repeated("a", 248)},
        CutCase{repeated("a", 300), NameLimit::bytes_255, repeated("a", 248)},
        CutCase{repeated("a", 300), NameLimit::utf16_units_255, repeated("a", 248)},
        // A two-byte character across the cut is left out whole.
        CutCase{repeated("a", 247) + "\u00e9" + "bc", NameLimit::bytes_255, repeated("a", 247)},
        // 300 two-byte characters: 124 of them in bytes, 248 in UTF-16 units.
        CutCase{repeated("\u00e9", 300), NameLimit::bytes_255, repeated("\u00e9", 124)},
        CutCase{repeated("\u00e9", 300), NameLimit::utf16_units_255, repeated("\u00e9", 248)},
        // Three-byte characters: 82 fit in 248 bytes (246), all 200 in units.
        CutCase{repeated("\u266b", 200), NameLimit::bytes_255, repeated("\u266b", 82)},
        CutCase{repeated("\u266b", 200), NameLimit::utf16_units_255, repeated("\u266b", 200)},
        // Characters past U+FFFF take two units: after "a", 123 of them (247 units).
        CutCase{"a" + repeated("\U0001D11E", 200), NameLimit::utf16_units_255,
                "a" + repeated("\U0001D11E", 123)},
        CutCase{"a" + repeated("\U0001D11E", 200), NameLimit::bytes_255,
                "a" + repeated("\U0001D11E", 61)}));

}  // namespace
