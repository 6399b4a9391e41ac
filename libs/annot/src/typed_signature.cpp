#include <cfloat>
#include <cmath>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "kern_table.hpp"
#include "sfnt_check.hpp"
#include "vellum/annot/signature.hpp"
#include "vellum/util/text.hpp"

namespace vellum::annot {

namespace {

// One FreeType library and the face opened in it, for one call: FreeType libraries are not to
// be shared between threads, and nothing of a font outlives its outline.
struct FontFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  FontFace() = default;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

std::expected<void, AnnotError> open_face(FontFace& font, std::span<const std::uint8_t> bytes) {
  if (auto refusal = sfnt_refusal(bytes)) return std::unexpected(AnnotError::bad_font(*refusal));
  if (FT_Init_FreeType(&font.library) != 0) return std::unexpected(AnnotError::bad_font("malformed font"));
  if (FT_New_Memory_Face(font.library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &font.face) != 0) {
    return std::unexpected(AnnotError::bad_font("malformed font"));
  }
  return {};
}

// The character maps a character is looked up in: Unicode-platform maps, Windows Unicode BMP
// maps and Windows full-repertoire maps of formats 12 and 13, in the font's order.
std::vector<FT_CharMap> unicode_maps(FT_Face face) {
  constexpr FT_UShort kUnicodePlatform = 0;
  constexpr FT_UShort kWindowsPlatform = 3;
  constexpr FT_UShort kWindowsBmp = 1;
  constexpr FT_UShort kWindowsFull = 10;
  std::vector<FT_CharMap> maps;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    bool take = map->platform_id == kUnicodePlatform ||
                (map->platform_id == kWindowsPlatform && map->encoding_id == kWindowsBmp);
    if (map->platform_id == kWindowsPlatform && map->encoding_id == kWindowsFull) {
      const FT_Long format = FT_Get_CMap_Format(map);
      take = format == 12 || format == 13;
    }
    if (take) maps.push_back(map);
  }
  return maps;
}

// The glyph the first map that has the character gives it; 0 for none.
FT_UInt glyph_of(FT_Face face, const std::vector<FT_CharMap>& maps, char32_t c) {
  for (FT_CharMap map : maps) {
    if (FT_Set_Charmap(face, map) != 0) continue;
    if (const FT_UInt glyph = FT_Get_Char_Index(face, c); glyph != 0) return glyph;
  }
  return 0;
}

std::optional<float> advance_of(FT_Face face, FT_UInt glyph) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
  return static_cast<float>(advance);
}

// The outline calls of one glyph, in font units with y upwards, the pen's x added.
struct GlyphPathCollector {
  std::vector<PathCommand> commands;
  float current_x = 0, current_y = 0;
  float x_offset = 0;
  bool open_contour = false;  // FreeType has no close call: a move or the end closes the last contour

  void glyph_move_to(float x, float y) {
    commands.emplace_back(MoveTo{x + x_offset, y});
    current_x = x + x_offset;
    current_y = y;
  }
  void glyph_line_to(float x, float y) {
    commands.emplace_back(LineTo{x + x_offset, y});
    current_x = x + x_offset;
    current_y = y;
  }
  void glyph_quad_to(float x1, float y1, float x, float y) {
    constexpr float k = 2.0f / 3.0f;
    const float qx = x1 + x_offset, px = x + x_offset;
    commands.emplace_back(CurveTo{current_x + k * (qx - current_x), current_y + k * (y1 - current_y),
                                  px + k * (qx - px), y + k * (y1 - y), px, y});
    current_x = px;
    current_y = y;
  }
  void glyph_curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    commands.emplace_back(CurveTo{x1 + x_offset, y1, x2 + x_offset, y2, x + x_offset, y});
    current_x = x + x_offset;
    current_y = y;
  }
  void glyph_close() { commands.emplace_back(Close{}); }
};

// The decomposer works in FT_Pos integers and halves them for the points TrueType leaves implied
// between two off-curve points; in bare font units that would drop half a unit. Scaled up by
// 2^kShift while decomposing, the midpoints stay exact to a 2048th of a unit.
constexpr int kShift = 10;
float pos(const FT_Pos v) { return static_cast<float>(static_cast<double>(v) / (1 << kShift)); }
GlyphPathCollector& sink(void* user) { return *static_cast<GlyphPathCollector*>(user); }

int on_move(const FT_Vector* to, void* user) {
  GlyphPathCollector& c = sink(user);
  if (c.open_contour) c.glyph_close();
  c.open_contour = true;
  c.glyph_move_to(pos(to->x), pos(to->y));
  return 0;
}
int on_line(const FT_Vector* to, void* user) {
  sink(user).glyph_line_to(pos(to->x), pos(to->y));
  return 0;
}
int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  sink(user).glyph_quad_to(pos(control->x), pos(control->y), pos(to->x), pos(to->y));
  return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  sink(user).glyph_curve_to(pos(c1->x), pos(c1->y), pos(c2->x), pos(c2->y), pos(to->x), pos(to->y));
  return 0;
}

// Adds the glyph's outline to the collector; a glyph without outline data adds nothing.
void outline_glyph(FT_Face face, FT_UInt glyph, GlyphPathCollector& collector) {
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
  static const FT_Outline_Funcs kFuncs{on_move, on_line, on_conic, on_cubic, kShift, 0};
  collector.open_contour = false;
  FT_Outline_Decompose(&face->glyph->outline, &kFuncs, &collector);
  if (collector.open_contour) collector.glyph_close();
  collector.open_contour = false;
}

std::vector<std::uint8_t> kern_bytes(FT_Face face) {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length == 0) return {};
  std::vector<std::uint8_t> bytes(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, bytes.data(), &length) != 0) return {};
  return bytes;
}

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(util::next_code_point(utf8, pos));
  return out;
}

struct Box {
  float min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  void add(float x, float y) {
    if (!std::isnan(x)) {
      min_x = std::fmin(min_x, x);
      max_x = std::fmax(max_x, x);
    }
    if (!std::isnan(y)) {
      min_y = std::fmin(min_y, y);
      max_y = std::fmax(max_y, y);
    }
  }
};

// The control box of the commands: every end and control point.
Box control_box(const std::vector<PathCommand>& commands) {
  Box box;
  for (const PathCommand& command : commands) {
    if (const auto* m = std::get_if<MoveTo>(&command)) {
      box.add(m->x, m->y);
    } else if (const auto* l = std::get_if<LineTo>(&command)) {
      box.add(l->x, l->y);
    } else if (const auto* c = std::get_if<CurveTo>(&command)) {
      box.add(c->x1, c->y1);
      box.add(c->x2, c->y2);
      box.add(c->x, c->y);
    }
  }
  return box;
}

// Unit height, y downwards, the box's top-left corner at the origin.
void normalise(std::vector<PathCommand>& commands, const Box& box, float h) {
  auto x = [&](float v) { return (v - box.min_x) / h; };
  auto y = [&](float v) { return (box.max_y - v) / h; };
  for (PathCommand& command : commands) {
    if (auto* m = std::get_if<MoveTo>(&command)) {
      *m = MoveTo{x(m->x), y(m->y)};
    } else if (auto* l = std::get_if<LineTo>(&command)) {
      *l = LineTo{x(l->x), y(l->y)};
    } else if (auto* c = std::get_if<CurveTo>(&command)) {
      *c = CurveTo{x(c->x1), y(c->y1), x(c->x2), y(c->y2), x(c->x), y(c->y)};
    }
  }
}

}  // namespace

std::expected<VectorSignatureDto, AnnotError> typed_signature_path(std::span<const std::uint8_t> font,
                                                                   std::string_view text) {
  // Checked before the font is read: every character is outlined.
  if (const std::size_t chars = util::count_code_points(util::trim_white_space(text)); chars > kMaxTypedSignatureChars)
    return std::unexpected(AnnotError::text_too_long(chars));
  FontFace face;
  if (auto opened = open_face(face, font); !opened) return std::unexpected(std::move(opened.error()));
  const std::vector<char32_t> characters = code_points(util::trim_white_space(text));
  if (characters.empty()) return std::unexpected(AnnotError::no_geometry());

  const std::vector<FT_CharMap> maps = unicode_maps(face.face);
  std::vector<FT_UInt> glyphs;
  std::string missing;
  for (char32_t c : characters) {
    glyphs.push_back(glyph_of(face.face, maps, c));
    if (glyphs.back() == 0 && !util::is_white_space(c)) util::append_utf8(missing, c);
  }
  if (!missing.empty()) return std::unexpected(AnnotError::font_cannot_write(missing));

  const FT_UInt space = glyph_of(face.face, maps, U' ');
  std::optional<float> space_advance = space != 0 ? advance_of(face.face, space) : std::nullopt;
  const float word_gap = space_advance.value_or(static_cast<float>(face.face->units_per_EM) * 0.25f);

  const std::vector<std::uint8_t> kern = kern_bytes(face.face);
  const KernTable kerning(kern);
  GlyphPathCollector collector;
  float x = 0;
  std::optional<FT_UInt> previous;
  for (FT_UInt glyph : glyphs) {
    if (glyph == 0) {
      x += word_gap;
      previous.reset();
      continue;
    }
    if (previous) {
      x += static_cast<float>(
          kerning.pair(static_cast<std::uint16_t>(*previous), static_cast<std::uint16_t>(glyph)).value_or(0));
    }
    collector.x_offset = x;
    outline_glyph(face.face, glyph, collector);
    x += advance_of(face.face, glyph).value_or(0.0f);
    previous = glyph;
  }

  const Box box = control_box(collector.commands);
  if (!(box.min_x < box.max_x) || !(box.min_y < box.max_y)) return std::unexpected(AnnotError::no_geometry());
  const float h = std::fmax(box.max_y - box.min_y, FLT_EPSILON);
  normalise(collector.commands, box, h);
  return VectorSignatureDto{format_signature_path(collector.commands), (box.max_x - box.min_x) / h};
}

}  // namespace vellum::annot
