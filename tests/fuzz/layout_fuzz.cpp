// Fuzz harness: pages of placed glyphs and strokes, as the engine reports them, through the
// conversion's layout analysis (lines, running text, columns, tables, headings, paragraphs) and
// its three writers.
//
// The input is read as a few pages, each a size, a turn and a list of glyph and stroke records
// (see Reader below), so that every byte moves some glyph. Whatever the pages, the analysis
// answers a layout whose tables have one cell per column in every row and whose runs of
// columns lie in order within their page's blocks; the DOCX writer answers a package; the XLSX
// writer a package or "there is nothing to export"; the Markdown is UTF-8 text; and the same
// pages analysed again give the same DOCX bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "vellum/convert/docx.hpp"
#include "vellum/convert/error.hpp"
#include "vellum/convert/layout.hpp"
#include "vellum/convert/markdown.hpp"
#include "vellum/convert/xlsx.hpp"
#include "vellum/util/text.hpp"

namespace {

using namespace vellum;

// The characters a glyph may stand for: Latin text and digits, white space and line ends,
// controls, right-to-left letters and marks, CJK, Hangul jamo, combining marks, bullets.
constexpr char32_t kAlphabet[] = {
    U'a',   U'e',   U'n',   U'T',   U'x',   U'0',   U'1',   U'7',   U'.',   U',',   U'-',   U'#',    U'*',   U'|',
    U'(',   U' ',   U'\t',  U'\n',  U'\r',  0x02,   0x0001, 0x00A0, 0xFEFF, 0x2022, 0x00AD, 0x05D0,  0x05E9, 0x0627,
    0x0628, 0x064E, 0x0661, 0x200F, 0x4E00, 0x65E5, 0x3002, 0x1100, 0x1161, 0x11A8, 0x0301, 0x1F600,
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  bool done() const { return at_ >= data_.size(); }
  std::uint8_t byte() { return done() ? 0 : data_[at_++]; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

constexpr std::size_t kMostPages = 4;
constexpr std::size_t kMostItems = 4000;

// A page: width and height (2 bytes each), quarter turns (1), then records until the input
// ends or the page is closed: kind 0-3 a glyph (character, x, y as 2 bytes each in 1/16 points,
// size, width, flags as 1 byte each), kind 4 a stroke (four 2-byte coordinates), kind 5 closes
// the page.
std::vector<convert::FramedPage> pages_of(Reader& in) {
  std::vector<convert::FramedPage> pages;
  const std::size_t count = 1 + in.byte() % kMostPages;
  for (std::size_t p = 0; p < count && !in.done(); ++p) {
    pagetext::PageLayout layout;
    const float width = 50.0f + static_cast<float>(in.word() % 1500);
    const float height = 50.0f + static_cast<float>(in.word() % 1500);
    const int turns = in.byte() % 4;
    layout.width = width;
    layout.height = height;
    layout.fonts = {"ABCDEF+Times-Roman", "Helvetica-Bold", "NimbusSanL"};
    for (std::size_t items = 0; items < kMostItems && !in.done(); ++items) {
      const std::uint8_t kind = in.byte() % 6;
      if (kind == 5) break;
      if (kind == 4) {
        std::array<float, 4> r{};
        for (auto& v : r) v = static_cast<float>(in.word()) / 16.0f;
        layout.rects.push_back(r);
        continue;
      }
      pagetext::LayoutGlyph g;
      const std::uint16_t pick = in.word();
      g.ch = kAlphabet[pick % std::size(kAlphabet)];
      const float x = static_cast<float>(in.word()) / 16.0f;
      const float y = static_cast<float>(in.word()) / 16.0f;
      const float size = static_cast<float>(in.byte()) / 4.0f;
      const float advance = static_cast<float>(in.byte()) / 8.0f;
      const std::uint8_t flags = in.byte();
      g.rect = {x, y + 0.8f * size, x + advance, y - 0.2f * size};
      g.origin = {x, y};
      g.font_size = size;
      g.bold = (flags & 1) != 0;
      g.italic = (flags & 2) != 0;
      g.generated = (flags & 4) != 0;
      g.font_index = static_cast<std::uint16_t>((flags >> 3) % 4);  // one past the fonts too
      static constexpr float kAngles[] = {0, 0, 0, 0, 90, 180, 270, 33};
      g.angle = kAngles[(flags >> 5) % 8];
      layout.glyphs.push_back(g);
    }
    pages.push_back(convert::frame_page(layout, convert::PageFrame{turns, {0, 0, width, height}}));
  }
  return pages;
}

void check_layout(const convert::DocumentLayout& layout) {
  for (const auto& page : layout.pages) {
    for (const auto& block : page.blocks)
      if (const auto* table = std::get_if<convert::TableBlock>(&block))
        for (const auto& row : table->rows)
          if (row.size() != table->columns.size()) vellum::fuzz::broken("a table row without one cell per column");
    std::size_t from = 0;
    for (const auto& run : page.column_runs) {
      if (run.first < from || run.first > run.right_first || run.right_first > run.end ||
          run.end > page.blocks.size() || run.first == run.end)
        vellum::fuzz::broken("a run of columns out of its page's blocks");
      from = run.end;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader first({data, size});
  const auto layout = convert::analyze_framed(pages_of(first));
  check_layout(layout);
  auto docx = convert::write_docx(layout);
  if (!docx || docx->empty()) vellum::fuzz::broken("the DOCX writer answered no package");
  for (bool by_pages : {false, true}) {
    auto xlsx = convert::write_xlsx(layout, by_pages);
    if (!xlsx && xlsx.error().kind != convert::ConvertError::Kind::NothingToExport)
      vellum::fuzz::broken("the XLSX writer failed otherwise than with nothing to export");
  }
  if (!util::is_valid_utf8(convert::write_markdown(layout))) vellum::fuzz::broken("Markdown that is not UTF-8");
  Reader again({data, size});
  auto second = convert::write_docx(convert::analyze_framed(pages_of(again)));
  if (!second || *second != *docx) vellum::fuzz::broken("the same pages gave another DOCX");
  return 0;
}
