/*
 * Tests that a text typed in a given font becomes a signature path one unit high and as wide as
 * its aspect, and that unusable fonts and texts are refused with exact messages. Results are held
 * against fontTools, which a Python script runs on the same font bytes, and with_table and
 * kern_pair alter a real font so that kerning can be measured alone. The fixture loads two corpus
 * fonts and skips its tests when there is no corpus. The table of refusal reasons builds small
 * fonts in memory and needs none.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sfnt_check.hpp"
#include "vellum/annot/signature.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::annot {
namespace {

namespace ts = vellum::testsupport;
using Bytes = std::vector<std::uint8_t>;

const char* const kNoGeometry = "annotation has no geometry (empty quad/stroke list)";

// Font files are big-endian. Each byte is widened before it is shifted, because a byte promoted to
// int could overflow when moved up by 24 bits.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Overwrites four bytes that must already exist; it does not grow the vector.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The font with one table's directory record pointed at new bytes appended to the file, or with
// its tag changed (so the font has no such table) when rename is given.
Bytes with_table(Bytes font, const char* tag, const Bytes& table, const char* rename = nullptr) {
  const std::size_t tables = (std::size_t{font[4]} << 8) | font[5];
  for (std::size_t i = 0; i < tables; ++i) {
    // A 12-byte header comes first, then 16 bytes a table: tag, checksum, offset and length, four
    // bytes each. Record 1 therefore starts at 28, with its offset at 36 and its length at 40.
    const std::size_t record = 12 + 16 * i;
    if (std::string(font.begin() + record, font.begin() + record + 4) != tag) continue;
    if (rename) {
      std::copy(rename, rename + 4, font.begin() + static_cast<std::ptrdiff_t>(record));
      return font;
    }
    while (font.size() % 4 != 0) font.push_back(0);
    // The offset is the file's size after padding and before the new bytes go in, so it names
    // their first byte. The old table stays in the file with nothing pointing to it, and no other
    // table moves.
    put32(font, record + 8, static_cast<std::uint32_t>(font.size()));
    put32(font, record + 12, static_cast<std::uint32_t>(table.size()));
    font.insert(font.end(), table.begin(), table.end());
    return font;
  }
  // Reached only when no record has the tag. The test is marked as failed, and the font goes back
  // unchanged.
  ADD_FAILURE() << "no table " << tag;
  return font;
}

// An OpenType kern table of one format 0 subtable with one pair.
Bytes kern_pair(std::uint16_t left, std::uint16_t right, std::int16_t value) {
  Bytes b = {0, 0, 0, 1, 0, 0, 0, 20, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  // The pair follows the fixed part, high byte first. A negative value goes through its unsigned
  // form: -80 becomes 65456, written as FF B0.
  for (std::uint16_t v : {left, right, static_cast<std::uint16_t>(value)}) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  }
  return b;
}

class TypedSignature : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so the tests never see empty fonts
    // here.
    if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
    dejavu_ = ts::read_bytes(ts::corpus_dir() / "fonts/DejaVuSans.ttf");
    nimbus_ = ts::read_bytes(ts::corpus_dir() / "fonts/NimbusSans-Regular.otf");
  }
  // Puts a path and an error into one string, so a table can expect either. A path starts with M,
  // so the prefix cannot be mistaken for one.
  static std::string outcome(const Bytes& font, std::string_view text) {
    auto typed = typed_signature_path(font, text);
    if (!typed) return "error: " + typed.error().message();
    return typed->path;
  }
  // fontTools' aspect and box height of the text in the font, from a file.
  static std::pair<double, double> reference(const Bytes& font, const std::string& text) {
    const ts::TempDir dir;
    ts::write_bytes(dir / "font.bin", font);
    const ts::CommandResult r = ts::run_command(
        {"/usr/bin/python3", VELLUM_ANNOT_TESTS_DIR "/tools/typed_outline_box.py", (dir / "font.bin").string(), text});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The script prints two numbers with a space between them. For "1.5 1000" and a newline, the
    // space is at 3 and the newline at 8, so the second number is 8 - 3 - 1 = 4 characters long. A
    // number that does not parse becomes -1, which no aspect or height can be close to.
    const std::size_t space = r.out.find(' ');
    return {util::parse_f64(r.out.substr(0, space)).value_or(-1),
            util::parse_f64(r.out.substr(space + 1, r.out.find('\n') - space - 1)).value_or(-1)};
  }
  Bytes dejavu_, nimbus_;
};

struct Extent {
  // Starting from the infinities lets the first point set all four sides; a path without points
  // leaves the minimum above the maximum.
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
};
Extent extent_of(const std::string& path) {
  Extent e;
  auto commands = parse_signature_path(path);
  EXPECT_TRUE(commands);
  // Takes control points as well as end points, so this is the box around the points of the path,
  // which a curve may not quite reach.
  auto add = [&](float x, float y) {
    e.min_x = std::fmin(e.min_x, x);
    e.max_x = std::fmax(e.max_x, x);
    e.min_y = std::fmin(e.min_y, y);
    e.max_y = std::fmax(e.max_y, y);
  };
  for (const PathCommand& c : commands.value_or(std::vector<PathCommand>{})) {
    if (const auto* m = std::get_if<MoveTo>(&c)) add(m->x, m->y);
    if (const auto* l = std::get_if<LineTo>(&c)) add(l->x, l->y);
    if (const auto* k = std::get_if<CurveTo>(&c)) {
      add(k->x1, k->y1);
      add(k->x2, k->y2);
      add(k->x, k->y);
    }
  }
  return e;
}

TEST_F(TypedSignature, FillsTheUnitBoxAndMatchesFontTools) {
  struct Case {
    const char* name;
    const Bytes* font;
    std::string text;
  };
  // The longer texts bring in spaces and letter pairs that fonts often kern, so the width also
  // depends on advances and kerning, not just on the outlines.
  for (const Case& c : {Case{"DejaVu Sans", &dejavu_, "Ada"}, Case{"DejaVu Sans", &dejavu_, "AVATAR Tow"},
                        Case{"NimbusSans (CFF)", &nimbus_, "Ann Example"}, Case{"NimbusSans (CFF)", &nimbus_, "Ada"}}) {
    auto typed = typed_signature_path(*c.font, c.text);
    ASSERT_TRUE(typed) << c.name << ": " << typed.error().message();
    const Extent e = extent_of(typed->path);
    // The left, top and bottom edges must be exact, because a stamp scales the path by its box
    // height and relies on y filling 0 to 1. The right edge is the aspect, which the path holds
    // only in rounded form, hence a tolerance.
    EXPECT_EQ(e.min_x, 0) << c.name;
    EXPECT_EQ(e.min_y, 0) << c.name;
    EXPECT_EQ(e.max_y, 1) << c.name;
    EXPECT_NEAR(e.max_x, typed->aspect, 0.0001) << c.name;
    EXPECT_NEAR(typed->aspect, reference(*c.font, c.text).first, 1e-3) << c.name << " " << c.text;
  }
}

TEST_F(TypedSignature, WhiteSpaceAroundTheTextIsTrimmed) {
  EXPECT_EQ(outcome(dejavu_, "  Ada  "), outcome(dejavu_, "Ada"));
  EXPECT_EQ(outcome(dejavu_, "\t\u00A0Ada\u3000"), outcome(dejavu_, "Ada"));
  // Without this the comparisons above would also pass if each text gave the same error.
  EXPECT_EQ(outcome(dejavu_, "Ada").substr(0, 1), "M");
}

TEST_F(TypedSignature, Refusals) {
  struct Case {
    const Bytes* font;
    std::string text;
    std::string outcome;
  };
  const Bytes empty;
  const Bytes woff = {'w', 'O', 'F', 'F', 0, 1, 0, 0};
  // A character the font lacks is listed once for each time it occurs, in the order of the text,
  // so two of them give two in the message.
  for (const Case& c : {
           Case{&dejavu_, "", std::string("error: ") + kNoGeometry},
           Case{&dejavu_, "   \t ", std::string("error: ") + kNoGeometry},
           Case{&dejavu_, "\u200B", std::string("error: ") + kNoGeometry},  // a glyph without an outline
           Case{&dejavu_, "Ren\u6F22e L\u6F22a", "error: this font cannot write: \u6F22\u6F22"},
           Case{&nimbus_, "Stra\u6F22e Stra\u6F22e", "error: this font cannot write: \u6F22\u6F22"},
           Case{&dejavu_, "a\tb\u00A0c", "ok"},  // white space without a glyph is never reported
           Case{&empty, "Ada", "error: not a font this app can read: unknown magic"},
           Case{&empty, "", "error: not a font this app can read: unknown magic"},  // the font first
           Case{&woff, "Ada", "error: not a font this app can read: unknown magic"},
       }) {
    std::string got = outcome(*c.font, c.text);
    // Which path was made does not matter here, only that the text was accepted.
    if (got.rfind("error: ", 0) != 0) got = "ok";
    EXPECT_EQ(got, c.outcome) << c.text;
  }
}

TEST_F(TypedSignature, AKernPairMovesTheSecondGlyphByItsValue) {
  // A (36) and V (57) with a pair of -80 units, against the same font without a kern table.
  const Bytes kerned = with_table(dejavu_, "kern", kern_pair(36, 57, -80));
  // Renaming the record, instead of removing it, leaves the table count and all offsets as they
  // were, so the two fonts differ in kerning alone.
  const Bytes plain = with_table(dejavu_, "kern", {}, "kerq");
  auto with = typed_signature_path(kerned, "AV");
  auto without = typed_signature_path(plain, "AV");
  ASSERT_TRUE(with && without);
  // The path is scaled to height 1, so differences in aspect have to be multiplied by the height
  // in font units to be read as units. At a height of 1600, say, 80 units would be 0.05 of aspect.
  // Kerning moves glyphs sideways only, so one height serves both fonts.
  const double height = reference(plain, "AV").second;
  EXPECT_NEAR((without->aspect - with->aspect) * height, 80, 0.05);
  EXPECT_NEAR(with->aspect, reference(kerned, "AV").first, 1e-3);
  // A tab, which has no glyph, moves the pen by the space's advance and breaks the pair, as the
  // space (which has a glyph, and no pair with either letter) does.
  EXPECT_EQ(outcome(kerned, "A\tV"), outcome(kerned, "A V"));
  EXPECT_EQ(outcome(kerned, "A\tV"), outcome(plain, "A V"));
}

TEST(SfntCheck, Reasons) {
  // Appends to the end, where put32 overwrites in place.
  auto be16 = [](Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
  };
  // A TrueType directory of the given tables (tag, length), each table's bytes after it.
  auto sfnt = [&](std::vector<std::pair<std::string, std::uint32_t>> tables) {
    Bytes b = {0, 1, 0, 0};
    be16(b, static_cast<unsigned>(tables.size()));
    b.insert(b.end(), 6, 0);
    // Data starts right after the directory: for three tables at 12 + 48 = 60. With lengths 54, 36
    // and 6 the tables begin at 60, 114 and 150, and the file ends at 156.
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    for (const auto& [tag, length] : tables) {
      b.insert(b.end(), tag.begin(), tag.end());
      b.insert(b.end(), 4, 0);
      Bytes field(4);
      put32(field, 0, offset);
      b.insert(b.end(), field.begin(), field.end());
      put32(field, 0, length);
      b.insert(b.end(), field.begin(), field.end());
      offset += length;
    }
    // The tables are filled with zeros and still accepted below, so the check goes by their
    // presence, position and length, not by their contents.
    b.resize(offset, 0);
    return b;
  };
  // 54 and 36 are the shortest head and hhea accepted: the cases with 53 and 35 are refused.
  const auto good = sfnt({{"head", 54}, {"hhea", 36}, {"maxp", 6}});
  Bytes truncated_table = good;
  // Leaves 155 bytes while the maxp record still claims 150 to 156.
  truncated_table.resize(truncated_table.size() - 1);  // maxp runs past the end
  Bytes collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  collection.insert(collection.end(), good.begin(), good.end());
  // The collection's offset now names the inner font, whose own table offsets count from the
  // file's start: shift them by the 16 header bytes.
  for (std::size_t i = 0; i < 3; ++i)
    put32(collection, 16 + 12 + 16 * i + 8, be32(collection, 16 + 12 + 16 * i + 8) + 16);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* reason;  // nullptr: accepted
  };
  for (const Case& c : {
           Case{"empty", {}, "unknown magic"},
           Case{"three bytes", {0, 1, 0}, "unknown magic"},
           Case{"WOFF", {'w', 'O', 'F', 'F', 0, 1, 0, 0, 0, 0, 0, 0}, "unknown magic"},
           Case{"bare CFF", {1, 0, 4, 2, 0, 1, 0, 0}, "unknown magic"},
           Case{"Type 1", {'%', '!', 'P', 'S', '-', 'A', 'd', 'o'}, "unknown magic"},
           Case{"good", good, nullptr},
           Case{"OTTO",
                [&] {
                  Bytes b = good;
                  // Only the first four bytes change, so the same three tables are enough under
                  // either magic.
                  std::copy_n("OTTO", 4, b.begin());
                  return b;
                }(),
                nullptr},
           Case{"collection", collection, nullptr},
           Case{"empty collection", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 0}, "face index is out of bounds"},
           Case{"collection header cut", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0}, "malformed font"},
           Case{"collection offset past the end",
                {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},
                "malformed font"},
           Case{"directory cut",
                [&] {
                  Bytes b = good;
                  // The header and the first record take 28 bytes, so the cut falls inside the
                  // second record.
                  b.resize(30);
                  return b;
                }(),
                "malformed font"},
           Case{"no head", sfnt({{"hhea", 36}, {"maxp", 6}}), "the head table is missing or malformed"},
           Case{"short head", sfnt({{"head", 53}, {"hhea", 36}, {"maxp", 6}}),
                "the head table is missing or malformed"},
           Case{"short hhea", sfnt({{"head", 54}, {"hhea", 35}, {"maxp", 6}}),
                "the hhea table is missing or malformed"},
           Case{"no maxp", sfnt({{"head", 54}, {"hhea", 36}}), "the maxp table is missing or malformed"},
           Case{"maxp past the end", truncated_table, "the maxp table is missing or malformed"},
       }) {
    const auto refusal = sfnt_refusal(c.bytes);
    // An unexpected acceptance shows up as "(accepted)" beside the reason that was wanted.
    if (c.reason) {
      EXPECT_EQ(refusal.value_or("(accepted)"), c.reason) << c.name;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << c.name;
    }
  }
}

// Guards against a check so strict that it turns away ordinary fonts, with one font of each
// outline kind.
TEST_F(TypedSignature, RealFontsPassTheStructureCheck) {
  EXPECT_EQ(sfnt_refusal(dejavu_), std::nullopt);
  EXPECT_EQ(sfnt_refusal(nimbus_), std::nullopt);
}

}  // namespace
}  // namespace vellum::annot
