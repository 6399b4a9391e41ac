// The built-in width tables against the AFM files they were generated from. Each of the twelve
// standard names (and the form names) is compared with the metric-compatible URW font of its
// own style, for every WinAnsiEncoding code.

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "vellum/metrics/font_metrics.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::metrics {
namespace {

// A system path outside the source tree, so the AFM comparison depends on the machine and is
// skipped where the fonts are absent.
const std::filesystem::path kAfmDir = "/usr/share/fonts/type1/urw-base35";

// WinAnsiEncoding glyph names of the codes 32 to 255 ("" where unassigned; 0xA0 is measured as
// space and 0xAD as hyphen).
std::array<std::string, 224> winansi_glyph_names() {
  // The position of a word is its code less 32, so the order matters and no word may be left out.
  // A dash holds the place of an unassigned code, because splitting at white space can't yield an
  // empty word.
  const char* kNames =
      "space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright "
      "asterisk plus comma hyphen period slash zero one two three four five six seven eight nine "
      "colon semicolon less equal greater question at A B C D E F G H I J K L M N O P Q R S T U V W "
      "X Y Z bracketleft backslash bracketright asciicircum underscore grave a b c d e f g h i j k l "
      "m n o p q r s t u v w x y z braceleft bar braceright asciitilde - "
      "Euro - quotesinglbase florin quotedblbase ellipsis dagger daggerdbl circumflex perthousand "
      "Scaron guilsinglleft OE - Zcaron - - quoteleft quoteright quotedblleft quotedblright bullet "
      "endash emdash tilde trademark scaron guilsinglright oe - zcaron Ydieresis "
      "space exclamdown cent sterling currency yen brokenbar section dieresis copyright "
      "ordfeminine guillemotleft logicalnot hyphen registered macron degree plusminus twosuperior "
      "threesuperior acute mu paragraph periodcentered cedilla onesuperior ordmasculine "
      "guillemotright onequarter onehalf threequarters questiondown Agrave Aacute Acircumflex "
      "Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex Edieresis Igrave Iacute "
      "Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply Oslash "
      "Ugrave Uacute Ucircumflex Udieresis Yacute Thorn germandbls agrave aacute acircumflex "
      "atilde adieresis aring ae ccedilla egrave eacute ecircumflex edieresis igrave iacute "
      "icircumflex idieresis eth ntilde ograve oacute ocircumflex otilde odieresis divide oslash "
      "ugrave uacute ucircumflex udieresis yacute thorn ydieresis";
  std::array<std::string, 224> names;
  std::istringstream words(kNames);
  std::string word;
  std::size_t i = 0;
  while (words >> word) {
    // EXPECT reports a surplus word but does not stop, so the bounds test on the next line is what
    // prevents a write past the array.
    EXPECT_LT(i, names.size());
    if (i < names.size()) names[i++] = word == "-" ? "" : word;
  }
  // With too few words the last names would stay empty and pass for unassigned codes.
  EXPECT_EQ(i, names.size());
  return names;
}

// Glyph name -> advance width of an AFM file.
std::map<std::string, double> read_afm(const std::filesystem::path& path) {
  std::map<std::string, double> widths;
  // A file that can't be opened gives no lines and so an empty map, which the caller must check
  // for.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Glyph lines look like "C 32 ; WX 278 ; N space ; B ..."; headers and kerning data start
    // differently. Glyphs without a code of their own have C -1 and are kept too, because the
    // lookup goes by name.
    if (!line.starts_with("C ")) continue;
    std::string name, width;
    std::istringstream fields(line);
    std::string part;
    while (std::getline(fields, part, ';')) {
      std::istringstream words(part);
      std::string key, value;
      // Only the first two words of a field are read, which is enough for WX and N; the further
      // numbers of a bounding box are ignored.
      words >> key >> value;
      if (key == "N") name = value;
      if (key == "WX") width = value;
    }
    // A line without a name or a readable width is dropped here and shows up later as a glyph the
    // font lacks.
    if (auto number = util::parse_f64(width); number && !name.empty()) widths[name] = *number;
  }
  return widths;
}

TEST(StandardWidths, EveryCodeMatchesTheAfmSource) {
  // One file stands for the whole package. If it is there but another one is missing, the test
  // fails on the empty map below instead of being skipped.
  if (!std::filesystem::exists(kAfmDir / "NimbusSans-Regular.afm")) {
    GTEST_SKIP() << "fonts-urw-base35 is not installed (scripts/setup installs it); AFM comparison skipped";
  }
  const auto glyphs = winansi_glyph_names();
  // The slanted Helvetica and Courier names are compared with their own italic files, although
  // they share the widths of the upright faces; this shows that the sharing is right.
  const std::map<std::string, std::string> sources = {
      {"Helvetica", "NimbusSans-Regular"},
      {"Helvetica-Oblique", "NimbusSans-Italic"},
      {"Helv", "NimbusSans-Regular"},
      {"Helvetica-Bold", "NimbusSans-Bold"},
      {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
      {"Times-Roman", "NimbusRoman-Regular"},
      {"TiRo", "NimbusRoman-Regular"},
      {"Times-Bold", "NimbusRoman-Bold"},
      {"Times-Italic", "NimbusRoman-Italic"},
      {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
      {"Courier", "NimbusMonoPS-Regular"},
      {"Courier-Bold", "NimbusMonoPS-Bold"},
      {"Courier-Oblique", "NimbusMonoPS-Italic"},
      {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
      {"Cour", "NimbusMonoPS-Regular"},
  };
  for (const auto& [font, urw] : sources) {
    const auto afm = read_afm(kAfmDir / (urw + ".afm"));
    ASSERT_FALSE(afm.empty()) << urw;
    const auto metrics = standard_font_metrics(font);
    ASSERT_TRUE(metrics) << font;
    for (unsigned code = 32; code <= 255; ++code) {
      const std::string& glyph = glyphs[code - 32];
      const auto it = metrics->widths.find(static_cast<std::uint16_t>(code));
      if (glyph.empty()) {
        // The tables hold 0 for an unassigned code, but the metrics must have no entry for it: a
        // stored 0 would let text with that code be measured as if it had a glyph.
        EXPECT_EQ(it, metrics->widths.end()) << font << " code " << code;
        continue;
      }
      ASSERT_TRUE(afm.contains(glyph)) << urw << " lacks " << glyph;
      // ASSERT leaves the test on failure, so the iterator is not dereferenced at the end of the
      // map below.
      ASSERT_NE(it, metrics->widths.end()) << font << " code " << code;
      EXPECT_EQ(it->second, afm.at(glyph)) << font << " code " << code << " (" << glyph << ")";
    }
  }
}

// Needs no installed fonts, so the tables are still checked on a few codes where the AFM
// comparison is skipped.
TEST(StandardWidths, TellingRows) {
  // The order fixes the columns of the rows below: in the row of code 65 the second value, 722,
  // belongs to Helvetica-Bold.
  const std::array<const char*, 7> fonts = {"Helvetica",    "Helvetica-Bold",   "Times-Roman", "Times-Bold",
                                            "Times-Italic", "Times-BoldItalic", "Courier"};
  const std::map<unsigned, std::array<double, 7>> rows = {
      {32, {278, 278, 250, 250, 250, 250, 600}},  {65, {667, 722, 722, 722, 611, 667, 600}},
      {97, {556, 556, 444, 500, 500, 500, 600}},  {128, {556, 556, 500, 500, 500, 500, 600}},
      {146, {222, 278, 333, 333, 333, 333, 600}}, {151, {1000, 1000, 1000, 1000, 889, 1000, 600}},
  };
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    const auto metrics = standard_font_metrics(fonts[f]);
    ASSERT_TRUE(metrics) << fonts[f];
    for (const auto& [code, widths] : rows) {
      EXPECT_EQ(metrics->widths.at(static_cast<std::uint16_t>(code)), widths[f]) << fonts[f] << " " << code;
    }
    for (unsigned unassigned : {127u, 129u, 141u, 143u, 144u, 157u}) {
      EXPECT_FALSE(metrics->widths.contains(static_cast<std::uint16_t>(unassigned))) << fonts[f];
    }
    // Of the 224 codes six are absent, so the total catches any further gap that the few sample
    // rows would miss.
    EXPECT_EQ(metrics->widths.size(), 218u) << fonts[f];
  }
}

}  // namespace
}  // namespace vellum::metrics
