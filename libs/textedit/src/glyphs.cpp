// Embedded font programs. Whether a subset holds the glyph new text would use: subsetters keep
// only the glyphs the original text needed, while the font's ToUnicode map or encoding may
// still name every letter, and a code without a glyph would draw a blank or a box. And the
// text of a code that only the program's own encoding names (TeX fonts without an Encoding
// entry), read from its glyph's name.

#include "glyphs.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "glyph_list.hpp"
#include "text_helpers.hpp"
#include "vellum/metrics/winansi.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/util/big_endian.hpp"
#include "vellum/util/text.hpp"

namespace vellum::textedit {
namespace {

// WinAnsiEncoding's glyph names for the codes 32 to 255 (empty where the code is unassigned).
constexpr std::array<std::string_view, 224> kWinAnsiNames = {"space",
                                                             "exclam",
                                                             "quotedbl",
                                                             "numbersign",
                                                             "dollar",
                                                             "percent",
                                                             "ampersand",
                                                             "quotesingle",
                                                             "parenleft",
                                                             "parenright",
                                                             "asterisk",
                                                             "plus",
                                                             "comma",
                                                             "hyphen",
                                                             "period",
                                                             "slash",
                                                             "zero",
                                                             "one",
                                                             "two",
                                                             "three",
                                                             "four",
                                                             "five",
                                                             "six",
                                                             "seven",
                                                             "eight",
                                                             "nine",
                                                             "colon",
                                                             "semicolon",
                                                             "less",
                                                             "equal",
                                                             "greater",
                                                             "question",
                                                             "at",
                                                             "A",
                                                             "B",
                                                             "C",
                                                             "D",
                                                             "E",
                                                             "F",
                                                             "G",
                                                             "H",
                                                             "I",
                                                             "J",
                                                             "K",
                                                             "L",
                                                             "M",
                                                             "N",
                                                             "O",
                                                             "P",
                                                             "Q",
                                                             "R",
                                                             "S",
                                                             "T",
                                                             "U",
                                                             "V",
                                                             "W",
                                                             "X",
                                                             "Y",
                                                             "Z",
                                                             "bracketleft",
                                                             "backslash",
                                                             "bracketright",
                                                             "asciicircum",
                                                             "underscore",
                                                             "grave",
                                                             "a",
                                                             "b",
                                                             "c",
                                                             "d",
                                                             "e",
                                                             "f",
                                                             "g",
                                                             "h",
                                                             "i",
                                                             "j",
                                                             "k",
                                                             "l",
                                                             "m",
                                                             "n",
                                                             "o",
                                                             "p",
                                                             "q",
                                                             "r",
                                                             "s",
                                                             "t",
                                                             "u",
                                                             "v",
                                                             "w",
                                                             "x",
                                                             "y",
                                                             "z",
                                                             "braceleft",
                                                             "bar",
                                                             "braceright",
                                                             "asciitilde",
                                                             "",
                                                             "Euro",
                                                             "",
                                                             "quotesinglbase",
                                                             "florin",
                                                             "quotedblbase",
                                                             "ellipsis",
                                                             "dagger",
                                                             "daggerdbl",
                                                             "circumflex",
                                                             "perthousand",
                                                             "Scaron",
                                                             "guilsinglleft",
                                                             "OE",
                                                             "",
                                                             "Zcaron",
                                                             "",
                                                             "",
                                                             "quoteleft",
                                                             "quoteright",
                                                             "quotedblleft",
                                                             "quotedblright",
                                                             "bullet",
                                                             "endash",
                                                             "emdash",
                                                             "tilde",
                                                             "trademark",
                                                             "scaron",
                                                             "guilsinglright",
                                                             "oe",
                                                             "",
                                                             "zcaron",
                                                             "Ydieresis",
                                                             "space",
                                                             "exclamdown",
                                                             "cent",
                                                             "sterling",
                                                             "currency",
                                                             "yen",
                                                             "brokenbar",
                                                             "section",
                                                             "dieresis",
                                                             "copyright",
                                                             "ordfeminine",
                                                             "guillemotleft",
                                                             "logicalnot",
                                                             "hyphen",
                                                             "registered",
                                                             "macron",
                                                             "degree",
                                                             "plusminus",
                                                             "twosuperior",
                                                             "threesuperior",
                                                             "acute",
                                                             "mu",
                                                             "paragraph",
                                                             "periodcentered",
                                                             "cedilla",
                                                             "onesuperior",
                                                             "ordmasculine",
                                                             "guillemotright",
                                                             "onequarter",
                                                             "onehalf",
                                                             "threequarters",
                                                             "questiondown",
                                                             "Agrave",
                                                             "Aacute",
                                                             "Acircumflex",
                                                             "Atilde",
                                                             "Adieresis",
                                                             "Aring",
                                                             "AE",
                                                             "Ccedilla",
                                                             "Egrave",
                                                             "Eacute",
                                                             "Ecircumflex",
                                                             "Edieresis",
                                                             "Igrave",
                                                             "Iacute",
                                                             "Icircumflex",
                                                             "Idieresis",
                                                             "Eth",
                                                             "Ntilde",
                                                             "Ograve",
                                                             "Oacute",
                                                             "Ocircumflex",
                                                             "Otilde",
                                                             "Odieresis",
                                                             "multiply",
                                                             "Oslash",
                                                             "Ugrave",
                                                             "Uacute",
                                                             "Ucircumflex",
                                                             "Udieresis",
                                                             "Yacute",
                                                             "Thorn",
                                                             "germandbls",
                                                             "agrave",
                                                             "aacute",
                                                             "acircumflex",
                                                             "atilde",
                                                             "adieresis",
                                                             "aring",
                                                             "ae",
                                                             "ccedilla",
                                                             "egrave",
                                                             "eacute",
                                                             "ecircumflex",
                                                             "edieresis",
                                                             "igrave",
                                                             "iacute",
                                                             "icircumflex",
                                                             "idieresis",
                                                             "eth",
                                                             "ntilde",
                                                             "ograve",
                                                             "oacute",
                                                             "ocircumflex",
                                                             "otilde",
                                                             "odieresis",
                                                             "divide",
                                                             "oslash",
                                                             "ugrave",
                                                             "uacute",
                                                             "ucircumflex",
                                                             "udieresis",
                                                             "yacute",
                                                             "thorn",
                                                             "ydieresis"};

// MacRomanEncoding's glyph names for the codes 128 to 255; below them it names what
// WinAnsiEncoding names. 0xF0 is unassigned.
constexpr std::array<std::string_view, 128> kMacRomanHighNames = {
    "Adieresis",
    "Aring",
    "Ccedilla",
    "Eacute",
    "Ntilde",
    "Odieresis",
    "Udieresis",
    "aacute",
    "agrave",
    "acircumflex",
    "adieresis",
    "atilde",
    "aring",
    "ccedilla",
    "eacute",
    "egrave",
    "ecircumflex",
    "edieresis",
    "iacute",
    "igrave",
    "icircumflex",
    "idieresis",
    "ntilde",
    "oacute",
    "ograve",
    "ocircumflex",
    "odieresis",
    "otilde",
    "uacute",
    "ugrave",
    "ucircumflex",
    "udieresis",
    "dagger",
    "degree",
    "cent",
    "sterling",
    "section",
    "bullet",
    "paragraph",
    "germandbls",
    "registered",
    "copyright",
    "trademark",
    "acute",
    "dieresis",
    "notequal",
    "AE",
    "Oslash",
    "infinity",
    "plusminus",
    "lessequal",
    "greaterequal",
    "yen",
    "mu",
    "partialdiff",
    "summation",
    "product",
    "pi",
    "integral",
    "ordfeminine",
    "ordmasculine",
    "Omega",
    "ae",
    "oslash",
    "questiondown",
    "exclamdown",
    "logicalnot",
    "radical",
    "florin",
    "approxequal",
    "Delta",
    "guillemotleft",
    "guillemotright",
    "ellipsis",
    "space",
    "Agrave",
    "Atilde",
    "Otilde",
    "OE",
    "oe",
    "endash",
    "emdash",
    "quotedblleft",
    "quotedblright",
    "quoteleft",
    "quoteright",
    "divide",
    "lozenge",
    "ydieresis",
    "Ydieresis",
    "fraction",
    "currency",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl",
    "daggerdbl",
    "periodcentered",
    "quotesinglbase",
    "quotedblbase",
    "perthousand",
    "Acircumflex",
    "Ecircumflex",
    "Aacute",
    "Edieresis",
    "Egrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Igrave",
    "Oacute",
    "Ocircumflex",
    "",
    "Ograve",
    "Uacute",
    "Ucircumflex",
    "Ugrave",
    "dotlessi",
    "circumflex",
    "tilde",
    "macron",
    "breve",
    "dotaccent",
    "ring",
    "cedilla",
    "hungarumlaut",
    "ogonek",
    "caron",
};

// Reads one to six hex digits, upper or lower case, and returns nothing for an empty, longer or
// non-hex string. "20AC" builds up as 2, 32, 522, 8364, which is U+20AC. Six digits reach at most
// 0xFFFFFF, so the value cannot overflow, but that is beyond Unicode's last character and
// surrogates pass too. Callers therefore test is_scalar_value before they use the result.
std::optional<char32_t> hex_character(std::string_view digits) {
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  char32_t value = 0;
  for (char c : digits) {
    // Stays -1 for a character in none of the three ranges, which rejects the whole string instead
    // of skipping the character.
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(d);
  }
  return value;
}

// One part of a glyph name between underscores.
void append_part_text(std::string_view part, std::string& out) {
  // The list is asked first, so a listed name that happens to begin with "u" or "uni" gets its
  // listed text and is not parsed as hex.
  if (const std::string_view listed = glyph_list_text(part); !listed.empty()) {
    out += listed;
    return;
  }
  // "uni" followed by one or more groups of four hex digits, each group a character. "uni20AC" has
  // length 7 and (7 - 3) % 4 is 0, so it gives one character; "uni00410042" has length 11 and
  // gives "AB".
  if (part.size() >= 7 && (part.size() - 3) % 4 == 0 && part.starts_with("uni")) {
    // The groups are collected apart from out, so a bad group later in the name drops the whole
    // part and leaves no half-decoded text behind. That return also keeps the name from being
    // tried as the "u" form below.
    std::string text;
    for (std::size_t i = 3; i < part.size(); i += 4) {
      const auto c = hex_character(part.substr(i, 4));
      if (!c || !util::is_scalar_value(*c)) return;
      util::append_utf8(text, *c);
    }
    out += text;
    return;
  }
  // "u" followed by four to six hex digits, a single character: "u1F600" gives U+1F600. The length
  // test comes before front(), which must not be called on an empty part. A part that matches none
  // of the forms adds nothing to out.
  if (part.size() >= 5 && part.size() <= 7 && part.front() == 'u') {
    if (const auto c = hex_character(part.substr(1)); c && util::is_scalar_value(*c)) util::append_utf8(out, *c);
  }
}

// --- the font program -------------------------------------------------------------------------

enum class Program { TrueType, Type1, Cff, OpenType };

// How a code finds its glyph.
enum class Mapping {
  SimpleNames,  // Type1 and CFF: the glyph name from the encoding, else the builtin encoding
  SimpleCmap,   // TrueType: the font's cmap subtables, as viewers pick them
  CidToGid,     // CIDFontType2: the CIDToGIDMap (identity without one)
  CidCharset,   // CFF CIDFonts: the charset's CID to glyph
};

// Owns the FreeType library and the face opened in it. Null means not opened, and the destructor
// skips it. The face has to go first, since closing the library destroys the faces still open in
// it. The struct must not be copied once filled, because both copies would release the same
// handles.
struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// Answers questions about one font program, which is decoded and opened only at the first question
// that needs it. The three public methods take the mutex and the private ones rely on it being
// held, as they change the caches and the face's selected charmap. std::mutex is not recursive, so
// a private method must not call a public one. The public fields have to be set before the first
// question: answers are cached, and a later change would not reach them.
class ProgramGlyphs final : public EmbeddedGlyphs {
 public:
  ProgramGlyphs(pdf::Stream program, Mapping mapping) : program_(std::move(program)), mapping_(mapping) {}

  std::map<Code, std::string> names;      // simple fonts: the encoding's glyph name of each code
  bool symbolic = false;                  // the descriptor's Symbolic flag (TrueType cmap choice)
  std::optional<pdf::Stream> cid_to_gid;  // CIDFontType2 with a CIDToGIDMap stream

  // The key holds the character as well as the code, because the answer depends on both:
  // simple_cmap may look up the character itself, and ask() accepts a glyph without an outline for
  // white space. The same code can thus be true for a space and false for a letter.
  bool shows(Code code, char32_t shown) const override {
    std::lock_guard lock(mutex_);
    const auto key = std::make_pair(code, shown);
    if (const auto found = answers_.find(key); found != answers_.end()) return found->second;
    const bool answer = ask(code, shown);
    answers_.emplace(key, answer);
    return answer;
  }

  // Tells two cases apart: no value means the code has no glyph in the program's own encoding, or
  // lies above 255, while an empty string means there is a glyph whose text could not be found.
  std::optional<std::string> builtin_text(Code code) const override {
    std::lock_guard lock(mutex_);
    const auto& texts = builtin_texts();
    if (code >= texts.size()) return std::nullopt;
    return texts[code];
  }

  // Searches the 256 texts in rising order, so the lowest code comes first and a character reached
  // by several codes yields them all. The whole text must match: a glyph standing for two
  // characters is not found under either of them. Codes without a glyph hold no value and compare
  // unequal.
  std::vector<Code> builtin_codes(char32_t c) const override {
    std::lock_guard lock(mutex_);
    std::string wanted;
    util::append_utf8(wanted, c);
    std::vector<Code> codes;
    const auto& texts = builtin_texts();
    for (std::size_t code = 0; code < texts.size(); ++code) {
      if (texts[code] == wanted) codes.push_back(static_cast<Code>(code));
    }
    return codes;
  }

 private:
  // Decodes and opens the program at most once and returns whether the face is usable. Every
  // method that touches face_.face must run after a true result, since none of the lookups below
  // tests the pointer.
  bool load() const {
    if (tried_) return face_.face != nullptr;
    // Set before the work starts, so a failure is remembered too: later calls see a null face and
    // return false without decoding again.
    tried_ = true;
    // decode_stream wants a document, but this object keeps none. An empty one will do because
    // standalone_stream has already resolved the streams' filter entries. It is shared by all
    // objects of the class; C++ makes the initialization of a local static thread-safe, which
    // matters as the mutex here belongs to one object only.
    static const pdf::Document kNoDocument = pdf::empty_document("1.7");
    auto data = pdf::decode_stream(kNoDocument, program_);
    if (!data || data->empty()) return false;
    // The bytes go into the member before the face is opened, because FT_New_Memory_Face keeps a
    // pointer to the buffer and makes no copy. data_ must not be changed or freed while the face
    // is open.
    data_ = std::move(*data);
    if (FT_Init_FreeType(&face_.library) != 0) {
      face_.library = nullptr;
      return false;
    }
    if (FT_New_Memory_Face(face_.library, data_.data(), static_cast<FT_Long>(data_.size()), 0, &face_.face) != 0) {
      // Makes sure that the destructor and later load() calls see no face. The library stays open
      // until the object is destroyed.
      face_.face = nullptr;
      return false;
    }
    // The map is decoded only after the face has opened, since cid_glyph is the one reader and
    // ask() reaches it only after a successful load.
    if (mapping_ == Mapping::CidToGid && cid_to_gid) {
      if (auto map = pdf::decode_stream(kNoDocument, *cid_to_gid)) gid_map_ = std::move(*map);
    }
    return true;
  }

  // Looks a code up in the first cmap subtable with this platform and encoding, and gives 0, the
  // missing glyph, when there is no such subtable, it cannot be selected or it lacks the code. The
  // chosen subtable stays selected on the face, so no caller may count on the selection from an
  // earlier call.
  FT_UInt cmap_lookup(FT_UShort platform, FT_UShort encoding, FT_ULong code) const {
    for (FT_Int i = 0; i < face_.face->num_charmaps; ++i) {
      FT_CharMap map = face_.face->charmaps[i];
      if (map->platform_id == platform && map->encoding_id == encoding) {
        if (FT_Set_Charmap(face_.face, map) != 0) return 0;
        return FT_Get_Char_Index(face_.face, code);
      }
    }
    return 0;
  }

  // Tells whether the subtable exists, which a 0 from cmap_lookup cannot: that may also mean the
  // code is absent from it. simple_cmap and builtin_glyph need the difference to settle on one
  // subtable before looking at the code.
  bool has_cmap(FT_UShort platform, FT_UShort encoding) const {
    for (FT_Int i = 0; i < face_.face->num_charmaps; ++i) {
      if (face_.face->charmaps[i]->platform_id == platform && face_.face->charmaps[i]->encoding_id == encoding)
        return true;
    }
    return false;
  }

  // The builtin encoding of a Type1 or CFF program.
  FT_UInt builtin(Code code) const {
    // The first of the three encodings that the program offers decides, even if it has no glyph
    // for the code; the others are not tried after it. FT_Select_Charmap returns 0 on success. The
    // program's own custom encoding is asked for before the standard ones, so it wins where
    // present.
    for (FT_Encoding wanted : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT}) {
      if (FT_Select_Charmap(face_.face, wanted) == 0) return FT_Get_Char_Index(face_.face, code);
    }
    return 0;
  }

  // A name from the font dictionary's encoding goes before the program's builtin encoding. If the
  // program lacks a glyph of that name the result is 0, with no second try through the builtin
  // encoding, so a subset that dropped the glyph is reported as lacking it. Codes that the
  // encoding leaves unnamed, and programs without glyph names, go to builtin().
  FT_UInt simple_names(Code code) const {
    const auto name = names.find(code);
    if (name != names.end() && FT_HAS_GLYPH_NAMES(face_.face))
      return FT_Get_Name_Index(face_.face, const_cast<char*>(name->second.c_str()));
    return builtin(code);
  }

  // Picks one subtable and stays with it: Unicode (3,1) for a nonsymbolic font, then symbol (3,0),
  // then Macintosh (1,0), then Unicode again for a symbolic font that has nothing else. Only the
  // Unicode lookups use a character; the other two are asked for the code itself.
  FT_UInt simple_cmap(Code code, char32_t shown) const {
    if (!symbolic && has_cmap(3, 1)) {
      char32_t unicode = shown;
      // The encoding's name outranks the character the caller expects, since the name is what
      // leads to the glyph. A code named "Euro" is looked up as U+20AC whatever shown is. Without
      // a name, or with one that does not stand for exactly one character, shown is used.
      if (const auto name = names.find(code); name != names.end()) {
        if (const auto c = glyph_name_character(name->second)) unicode = *c;
      }
      return cmap_lookup(3, 1, unicode);
    }
    if (has_cmap(3, 0)) {
      // Symbol subtables often hold their codes in the private use area, shifted by one of these
      // bases. Code 0x41 is tried as 0x41, 0xF041, 0xF141 and 0xF241, and the first glyph found is
      // taken.
      for (FT_ULong base : {0x0000ul, 0xF000ul, 0xF100ul, 0xF200ul}) {
        if (const FT_UInt gid = cmap_lookup(3, 0, base + code)) return gid;
      }
      // Once a symbol subtable exists its verdict is final; falling through could find an
      // unrelated glyph in the Macintosh subtable.
      return 0;
    }
    if (has_cmap(1, 0)) return cmap_lookup(1, 0, code);
    if (has_cmap(3, 1)) return cmap_lookup(3, 1, shown);
    // With none of the three subtables the code itself serves as the glyph index. It may exceed
    // the glyph count, which ask() checks.
    return code;
  }

  FT_UInt cid_glyph(Code cid) const {
    // FreeType loads a CID-keyed program's glyphs by CID (it looks the glyph up in the charset
    // itself, failing for a CID the program lacks); a program without one is keyed by glyph.
    if (mapping_ == Mapping::CidCharset) return cid;
    // No map stream means identity, the CID being the glyph index. This also covers a CIDToGIDMap
    // given as a name, for which standalone_stream returns nothing.
    if (!cid_to_gid) return cid;
    // The map holds one big-endian 16-bit glyph index for each CID, so CID 5 is read from bytes 10
    // and 11. The multiplication is done in std::size_t to keep a large CID from wrapping in a
    // narrower type. Where no value can be read the result is glyph 0, which ask() treats as
    // missing.
    const std::size_t at = std::size_t{cid} * 2;
    return util::be16_at(gid_map_, at).value_or(0);
  }

  // The glyph a simple font's code finds through the program's own encoding: a Type 1 or CFF
  // program's encoding, a TrueType program's symbol or Macintosh cmap.
  FT_UInt builtin_glyph(Code code) const {
    if (mapping_ == Mapping::SimpleNames) return builtin(code);
    // The CID mappings have no single-byte encoding of their own, so they get glyph 0.
    if (mapping_ != Mapping::SimpleCmap) return 0;
    // The same order of symbol before Macintosh subtable, and the same bases, as in simple_cmap,
    // so that both find the same glyph for a font looked up by code. The Unicode subtable is left
    // out on purpose of the question asked: it is keyed by character, and here the character is
    // what is being sought.
    if (has_cmap(3, 0)) {
      for (FT_ULong base : {0x0000ul, 0xF000ul, 0xF100ul, 0xF200ul}) {
        if (const FT_UInt gid = cmap_lookup(3, 0, base + code)) return gid;
      }
      return 0;
    }
    return has_cmap(1, 0) ? cmap_lookup(1, 0, code) : 0;
  }

  // Glyph to character through a TrueType program's Unicode cmap, for programs without names.
  std::map<FT_UInt, char32_t> unicode_of_glyphs() const {
    std::map<FT_UInt, char32_t> out;
    for (FT_Int i = 0; i < face_.face->num_charmaps; ++i) {
      FT_CharMap map = face_.face->charmaps[i];
      // Only Microsoft Unicode subtables (3,1) are read; one that FreeType cannot select is
      // skipped. The selection made here stays on the face, which does no harm as the lookups
      // select their own charmap first.
      if (map->platform_id != 3 || map->encoding_id != 1 || FT_Set_Charmap(face_.face, map) != 0) continue;
      FT_UInt gid = 0;
      // FreeType walks the characters in rising order and sets gid to 0 at the end. emplace keeps
      // the first entry, so a glyph shared by several characters gets the lowest: one used for
      // both U+0020 and U+00A0 is read as U+0020.
      for (FT_ULong c = FT_Get_First_Char(face_.face, &gid); gid != 0; c = FT_Get_Next_Char(face_.face, c, &gid))
        out.emplace(gid, static_cast<char32_t>(c));
    }
    return out;
  }

  // The text of each code 0 to 255 under the program's own encoding (none without a glyph),
  // made once.
  const std::vector<std::optional<std::string>>& builtin_texts() const {
    // The reference stays valid for as long as the object lives, because the vector is filled once
    // and not replaced or resized afterwards.
    if (builtin_texts_) return *builtin_texts_;
    // Created before the checks below, so when the mapping is not a simple one or the program does
    // not load, the 256 entries without a value are the lasting answer and callers can index them
    // all the same.
    builtin_texts_.emplace(256);
    if (mapping_ != Mapping::SimpleNames && mapping_ != Mapping::SimpleCmap) return *builtin_texts_;
    if (!load()) return *builtin_texts_;
    // Built at the first glyph that needs it and then reused for the remaining codes, because it
    // walks the whole Unicode subtable. Programs with usable names never pay for it.
    std::optional<std::map<FT_UInt, char32_t>> unicode;
    for (Code code = 0; code < 256; ++code) {
      const FT_UInt gid = builtin_glyph(code);
      // Glyph 0 is the missing glyph and an index past the count is no glyph at all. Both leave
      // the entry without a value, which tells callers that the code draws nothing of its own.
      if (gid == 0 || static_cast<FT_Long>(gid) >= face_.face->num_glyphs) continue;
      // Sets an empty string at once, so that from here on the entry says there is a glyph, even
      // if neither its name nor the Unicode subtable gives a text.
      std::string& text = (*builtin_texts_)[code].emplace();
      if (FT_HAS_GLYPH_NAMES(face_.face)) {
        // FT_Get_Glyph_Name cuts a longer name to fit and ends it with a null byte, so name.data()
        // can be read as a C string.
        std::array<char, 128> name{};
        if (FT_Get_Glyph_Name(face_.face, gid, name.data(), static_cast<FT_UInt>(name.size())) == 0)
          text = glyph_name_text(name.data());
      }
      // The Unicode subtable is asked when the name is absent or yields no text, and only for
      // programs looked up by cmap. A glyph with a name that can be read keeps the text from the
      // name.
      if (text.empty() && mapping_ == Mapping::SimpleCmap) {
        if (!unicode) unicode = unicode_of_glyphs();
        if (const auto found = unicode->find(gid); found != unicode->end()) util::append_utf8(text, found->second);
      }
    }
    return *builtin_texts_;
  }

  // Works in three steps: find the glyph index by the font's mapping, check that the program has
  // such a glyph, then check that it draws something. shows() stores the result, so this runs once
  // for each pair of code and character.
  bool ask(Code code, char32_t shown) const {
    // A program that cannot be decoded or opened gives no evidence that a glyph is missing, so the
    // answer is true for every code. False is kept for glyphs that were looked for and not found.
    if (!load()) return true;
    FT_UInt gid = 0;
    switch (mapping_) {
      case Mapping::SimpleNames: gid = simple_names(code); break;
      case Mapping::SimpleCmap: gid = simple_cmap(code, shown); break;
      case Mapping::CidToGid:
      case Mapping::CidCharset: gid = cid_glyph(code); break;
    }
    // The cast lets the unsigned index be compared with FreeType's signed count. For a CID-keyed
    // program FreeType derives num_glyphs from the highest CID, so the bound suits the CIDs that
    // cid_glyph returns under CidCharset as well.
    if (gid == 0 || static_cast<FT_Long>(gid) >= face_.face->num_glyphs) return false;
    // A space has no outline, so it must be accepted before the outline test, which would turn it
    // down. That its glyph exists is enough.
    if (is_white(shown)) return true;
    // FT_LOAD_NO_SCALE gives the outline in font units, so no character size has to be set on the
    // face first; without it, loading a scalable glyph would need one. Hinting, bitmaps and
    // transforms have no bearing on whether there is an outline.
    const FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    if (FT_Load_Glyph(face_.face, gid, flags) != 0) return false;
    const FT_GlyphSlot slot = face_.face->glyph;
    // A subsetter may keep a glyph's index and empty its outline, so a loaded glyph still counts
    // as absent if it has no points.
    return slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0;
  }

  pdf::Stream program_;
  Mapping mapping_;
  mutable std::mutex mutex_;
  mutable bool tried_ = false;
  // Has to be declared before face_: members are destroyed in reverse order, so the face is closed
  // while the bytes it reads from still exist.
  mutable pdf::Bytes data_;
  mutable Face face_;
  mutable pdf::Bytes gid_map_;
  mutable std::map<std::pair<Code, char32_t>, bool> answers_;
  // No value until builtin_texts() has run. After that there is one entry for each code 0 to 255,
  // itself without a value where the code has no glyph.
  mutable std::optional<std::vector<std::optional<std::string>>> builtin_texts_;
};

// A Type3 font draws the glyph procedure its encoding names.
class Type3Glyphs final : public EmbeddedGlyphs {
 public:
  std::map<Code, std::string> names;
  // The keys of the font's CharProcs dictionary. Left empty when the font has none, and then
  // shows() is false for every code.
  std::vector<std::string> procedures;

  // The expected character plays no part: a code counts as shown if the encoding names it and a
  // procedure of that name exists. What the procedure paints is not looked at. No lock is needed,
  // as nothing is changed or cached here once type3_glyphs has filled the fields.
  bool shows(Code code, char32_t) const override {
    const auto name = names.find(code);
    return name != names.end() && std::find(procedures.begin(), procedures.end(), name->second) != procedures.end();
  }
};

// Null covers both a value that leads to no object and one that leads to something other than a
// dictionary, so callers need a single test. The pointer is borrowed and must not be deleted.
const pdf::Dictionary* dict_of(const doc::DocModel& model, const pdf::Object* value) {
  const pdf::Object* object = followed(model, value);
  return object ? object->as_dict() : nullptr;
}

// The stream with its filter entries made direct, so it decodes without the document.
std::optional<pdf::Stream> standalone_stream(const doc::DocModel& model, const pdf::Object* value) {
  const pdf::Object* object = followed(model, value);
  const pdf::Stream* stream = object ? object->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  // Works on a copy, since the model is const and the dictionary is changed below. The copy also
  // lets the glyph object hold its stream by value, without a pointer into the model.
  pdf::Stream copy = *stream;
  for (const char* key : {"Filter", "DecodeParms"}) {
    // ProgramGlyphs::load decodes against an empty document, where a reference to an object of the
    // real one would lead nowhere. The filter entries are therefore resolved now, while the model
    // is at hand.
    if (const pdf::Object* entry = copy.dict.get(key)) copy.dict.set(key, model.document.resolve(*entry));
  }
  return copy;
}

// Does not return null: a font without CharProcs gets an object that shows nothing, as a Type3
// font has no other source of glyphs.
std::shared_ptr<const EmbeddedGlyphs> type3_glyphs(const doc::DocModel& model, const pdf::Dictionary& font) {
  auto glyphs = std::make_shared<Type3Glyphs>();
  glyphs->names = encoding_names(model, font).names;
  if (const pdf::Dictionary* procs = dict_of(model, font.get("CharProcs"))) glyphs->procedures = procs->keys();
  return glyphs;
}

// Returns null if the font has no descriptor or no program stream in it, which leaves nothing to
// examine. Otherwise the entry that holds the program decides how codes find glyphs: FontFile2 is
// tried first, then FontFile, then FontFile3, and the first that leads to a stream is used.
std::shared_ptr<const EmbeddedGlyphs> simple_glyphs(const doc::DocModel& model, const pdf::Dictionary& font) {
  const pdf::Dictionary* descriptor = dict_of(model, font.get("FontDescriptor"));
  if (descriptor == nullptr) return nullptr;
  std::optional<pdf::Stream> program;
  Mapping mapping = Mapping::SimpleNames;
  if ((program = standalone_stream(model, descriptor->get("FontFile2")))) {
    mapping = Mapping::SimpleCmap;
  } else if ((program = standalone_stream(model, descriptor->get("FontFile")))) {
    mapping = Mapping::SimpleNames;
  } else if ((program = standalone_stream(model, descriptor->get("FontFile3")))) {
    const pdf::Object* kind = program->dict.get("Subtype");
    // An OpenType program is looked up through its cmap like a TrueType one. Any other Subtype, or
    // none, is treated as bare CFF and looked up by glyph names.
    mapping = kind != nullptr && kind->is_name("OpenType") ? Mapping::SimpleCmap : Mapping::SimpleNames;
  } else {
    return nullptr;
  }
  auto glyphs = std::make_shared<ProgramGlyphs>(std::move(*program), mapping);
  glyphs->names = encoding_names(model, font).names;
  if (const pdf::Object* flags = followed(model, descriptor->get("Flags"))) {
    const auto value = flags->as_number();
    // Symbolic is the bit of value 4: Flags 6 gives 6 & 4 = 4, so symbolic, while 32 gives 0.
    // Without a numeric Flags entry the font counts as nonsymbolic, unless the test for a missing
    // Encoding below says otherwise.
    glyphs->symbolic = value && (static_cast<std::int64_t>(*value) & 4) != 0;
  }
  // A TrueType font without an encoding of its own is looked up by its codes.
  if (mapping == Mapping::SimpleCmap && font.get("Encoding") == nullptr) glyphs->symbolic = true;
  return glyphs;
}

std::shared_ptr<const EmbeddedGlyphs> composite_glyphs(const doc::DocModel& model, const pdf::Dictionary& font) {
  // Codes are CIDs only under the identity CMaps; other CMaps are not followed here.
  const pdf::Object* encoding = followed(model, font.get("Encoding"));
  // With an identity CMap the two-byte code is the CID, which is what lets shows() pass its code
  // straight to cid_glyph. For any other encoding null is returned, so no answer is given rather
  // than one for the wrong glyph.
  if (encoding == nullptr || !(encoding->is_name("Identity-H") || encoding->is_name("Identity-V"))) return nullptr;
  const pdf::Object* descendants = followed(model, font.get("DescendantFonts"));
  const pdf::Array* list = descendants ? descendants->as_array() : nullptr;
  if (list == nullptr || list->empty()) return nullptr;
  // The font program hangs off the descendant CIDFont and not the outer font, so the descriptor
  // and the CIDToGIDMap are read from there. Only the first entry of the array is used.
  const pdf::Dictionary* cid_font = dict_of(model, &list->front());
  if (cid_font == nullptr) return nullptr;
  const pdf::Dictionary* descriptor = dict_of(model, cid_font->get("FontDescriptor"));
  if (descriptor == nullptr) return nullptr;
  if (auto program = standalone_stream(model, descriptor->get("FontFile2"))) {
    auto glyphs = std::make_shared<ProgramGlyphs>(std::move(*program), Mapping::CidToGid);
    // Stays without a value when the entry is absent or is the name Identity, and cid_glyph then
    // uses the CID as the glyph index.
    glyphs->cid_to_gid = standalone_stream(model, cid_font->get("CIDToGIDMap"));
    return glyphs;
  }
  if (auto program = standalone_stream(model, descriptor->get("FontFile3"))) {
    const pdf::Object* kind = program->dict.get("Subtype");
    if (kind != nullptr && kind->is_name("OpenType")) {
      auto glyphs = std::make_shared<ProgramGlyphs>(std::move(*program), Mapping::CidToGid);
      glyphs->cid_to_gid = standalone_stream(model, cid_font->get("CIDToGIDMap"));
      return glyphs;
    }
    // Any FontFile3 program not marked OpenType is handed its CIDs unchanged, and a CIDToGIDMap is
    // not read for it: the charset inside the program does that work.
    return std::make_shared<ProgramGlyphs>(std::move(*program), Mapping::CidCharset);
  }
  return nullptr;
}

}  // namespace

// The order of the tests matters: WinAnsiEncoding and the upper half of MacRomanEncoding are
// served from their own tables before the cut at 127 turns the rest away. For example 0x80 is
// kWinAnsiNames[96], "Euro", in the first and kMacRomanHighNames[0], "Adieresis", in the second.
// The views point at string literals and stay valid for the whole run.
std::string_view standard_glyph_name(std::string_view encoding, std::uint8_t code) {
  // Control codes have no names, and the test keeps code - 32 from going below zero in the table
  // lookups.
  if (code < 32) return {};
  if (encoding == "WinAnsiEncoding") return kWinAnsiNames[code - 32];
  if (encoding == "MacRomanEncoding" && code >= 128) return kMacRomanHighNames[code - 128];
  // Reached with 127 for MacRomanEncoding and with 127 to 255 for StandardEncoding. These get no
  // name, so encoding_names adds none, and ProgramGlyphs::simple_names then falls back on the
  // program's builtin encoding for them.
  if (code >= 127) return {};
  if (encoding == "StandardEncoding") {
    // From 32 to 126 StandardEncoding differs from WinAnsiEncoding in two places only: 39 and 96
    // are the curly quotes, not quotesingle and grave.
    if (code == 39) return "quoteright";
    if (code == 96) return "quoteleft";
    return kWinAnsiNames[code - 32];
  }
  if (encoding == "MacRomanEncoding") return kWinAnsiNames[code - 32];
  return {};
}

// Builds the code to name map in two layers: the names of the base encoding first, then the
// entries of Differences over them. A code in neither is absent from the map, which simple_names
// and simple_cmap take as the sign to find the glyph another way, so no default base is filled in
// here.
EncodingNames encoding_names(const doc::DocModel& model, const pdf::Dictionary& font) {
  EncodingNames out;
  const pdf::Object* encoding = followed(model, font.get("Encoding"));
  if (encoding == nullptr) return out;
  const pdf::Name* base = encoding->as_name();
  const pdf::Dictionary* dict = encoding->as_dict();
  // Encoding is either a name, which is itself the base, or a dictionary, where BaseEncoding is
  // optional. A dictionary without one leaves base null, so only the codes in Differences get
  // names.
  if (dict != nullptr) {
    const pdf::Object* base_entry = followed(model, dict->get("BaseEncoding"));
    base = base_entry ? base_entry->as_name() : nullptr;
  }
  if (base != nullptr) {
    for (std::string_view known : {"WinAnsiEncoding", "MacRomanEncoding", "StandardEncoding"}) {
      // A name other than these three leaves out.base as it was, so the loop below finds no names
      // for it.
      if (base->bytes == known) out.base = known;
    }
    for (unsigned code = 0; code < 256; ++code) {
      const std::string_view name = standard_glyph_name(out.base, static_cast<std::uint8_t>(code));
      if (!name.empty()) out.names.emplace(static_cast<Code>(code), std::string(name));
    }
  }
  if (dict == nullptr) return out;
  const pdf::Object* differences = followed(model, dict->get("Differences"));
  const pdf::Array* list = differences ? differences->as_array() : nullptr;
  if (list == nullptr) return out;
  // Differences mixes numbers and names: a number sets the current code, and each name takes that
  // code and moves on by one. [65 /A /B 97 /a] names 65 "A", 66 "B" and 97 "a". Names before any
  // number start at 0.
  std::int64_t current = 0;
  for (const pdf::Object& element : *list) {
    const pdf::Object* item = model.document.follow(element);
    if (item == nullptr) continue;
    if (const std::int64_t* code = item->as_integer()) {
      current = *code;
    } else if (const pdf::Name* name = item->as_name()) {
      // A name outside 0 to 255 is dropped but still moves the count on, so the names after it
      // keep their places: after -1, the first name is lost and the second gets code 0.
      if (current >= 0 && current <= 255) {
        // Replaces the base encoding's name, and an earlier one from the same array, so the last
        // entry for a code wins. The differences list gets the code each time, and may thus hold
        // it more than once.
        out.names.insert_or_assign(static_cast<Code>(current), name->bytes);
        out.differences.push_back(static_cast<Code>(current));
      }
      // The number comes from the file and may be the largest 64-bit value; adding to that would
      // be signed overflow, which is undefined, so the count stops there.
      if (current < std::numeric_limits<std::int64_t>::max()) ++current;
    }
  }
  return out;
}

// Drops everything from the first period, then joins the texts of the parts between underscores.
// "T_h.liga" becomes "T_h" and gives "Th"; ".notdef" becomes empty and gives an empty string. A
// part without a known text is left out, so the result may cover only some of the name.
std::string glyph_name_text(std::string_view name) {
  name = name.substr(0, name.find('.'));
  std::string out;
  while (!name.empty()) {
    const std::size_t cut = name.find('_');
    append_part_text(name.substr(0, cut), out);
    // The last part has no underscore after it. The loop must end here, since npos + 1 wraps to 0
    // and remove_prefix would then leave the name as it is, for ever.
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  return out;
}

// Gives a character only when the name stands for exactly one. "f_i" has the text "fi", two
// characters, so there is no value, and simple_cmap then looks up the character the caller
// expects.
std::optional<char32_t> glyph_name_character(std::string_view name) {
  const auto text = code_points(glyph_name_text(name));
  if (text.size() != 1) return std::nullopt;
  return text.front();
}

// Type3 is tested first because its glyphs are procedures in the font dictionary and there is no
// program to open, whatever two_byte says. For other fonts two_byte chooses between a composite
// and a simple font. A null result means there is no embedded program that can be examined, which
// is not the same as an object whose shows() is false. No program is decoded here; that waits for
// the first question.
std::shared_ptr<const EmbeddedGlyphs> embedded_glyphs(const doc::DocModel& model, const pdf::Dictionary& font,
                                                      bool two_byte) {
  const pdf::Object* subtype = font.get("Subtype");
  if (subtype != nullptr && subtype->is_name("Type3")) return type3_glyphs(model, font);
  return two_byte ? composite_glyphs(model, font) : simple_glyphs(model, font);
}

}  // namespace vellum::textedit
