// Document text, export and conversion through the engine.
#include "vellum/services/convert.hpp"

#include <algorithm>
#include <cmath>

#include "vellum/convert/docx.hpp"
#include "vellum/convert/markdown.hpp"
#include "vellum/convert/xlsx.hpp"
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"

namespace vellum::services {

namespace {

enum class TextForm { Plain, Markdown };

constexpr char32_t kLineEndHyphen = 0x02;

// A C0 or C1 control code: the engine's answer for a code of a font it could not read as text.
bool is_control_code(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// One page's characters as lines: CR LF is one break and a lone CR a line feed (Pdfium puts
// CR LF between the lines it finds); a break at the very end starts no further line.
std::string page_text(const std::vector<char32_t>& chars, TextForm form) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'\r' || c == U'\n') {
      if (c == U'\r' && i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
      lines.emplace_back();
      continue;
    }
    // Pdfium answers a hyphen it found at a line's end as U+0002; on the page it is a hyphen.
    if (c == kLineEndHyphen) {
      lines.back() += '-';
      continue;
    }
    // Other control characters are codes of a font the engine could not read as text (as the
    // has-text check counts them): nothing a reader sees.
    if (c != U'\t' && is_control_code(c)) continue;
    util::append_utf8(lines.back(), c);
  }
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += form == TextForm::Plain ? "\n" : "  \n";
    text += lines[i];
  }
  return text;
}

// Grown by doubling, the text of a long document is copied whole at each step, both copies
// resident meanwhile: room for the whole text, as its first pages foretell it, is taken once
// instead (what it does not fill stays untouched, so it takes no memory). Only a hint: room that
// cannot be had is not taken.
constexpr std::uint32_t kPagesForetellingText = 16;
constexpr std::uint64_t kMaxTextRoom = std::uint64_t{512} << 20;

void reserve_for_pages(std::string& text, std::uint32_t pages_read, std::uint32_t pages) {
  const std::uint64_t foretold = text.size() / pages_read * pages / 2 * 3;
  try {
    text.reserve(static_cast<std::size_t>(std::min(foretold, kMaxTextRoom)));
  } catch (const std::exception&) {
  }
}

std::expected<std::string, session::SessionError> document_text(const engine::PdfEngine& engine,
                                                                engine::DocumentHandle handle, TextForm form) {
  auto count = engine.page_count(handle);
  if (!count) return std::unexpected(session::from_engine_error(count.error()));
  std::string text;
  for (std::uint32_t page = 0; page < *count; ++page) {
    if (page == kPagesForetellingText) reserve_for_pages(text, page, *count);
    auto chars = engine.shown_page_chars(handle, page);
    if (!chars) return std::unexpected(session::from_engine_error(chars.error()));
    const std::string page_part = page_text(*chars, form);
    if (page_part.empty()) continue;
    if (!text.empty()) text += form == TextForm::Plain ? "\f\n" : "\n---\n\n";
    text += page_part;
    text += '\n';
  }
  return text;
}

bool counts_as_text(char32_t c) {
  if (is_control_code(c) || c == 0xFEFF) return false;
  return !util::is_white_space(c);
}

session::SessionError from_convert_error(const convert::ConvertError& error) {
  return session::SessionError::doc(error.message());
}

}  // namespace

std::expected<std::string, session::SessionError> document_text(const engine::PdfEngine& engine,
                                                                engine::DocumentHandle handle) {
  return document_text(engine, handle, TextForm::Plain);
}

std::expected<std::string, session::SessionError> document_markdown_text(const engine::PdfEngine& engine,
                                                                         engine::DocumentHandle handle) {
  return document_text(engine, handle, TextForm::Markdown);
}

std::expected<std::string, session::SessionError> export_markdown(const engine::PdfEngine& engine,
                                                                  engine::DocumentHandle handle) {
  auto layout = page_layout(engine, handle);
  if (!layout) return std::unexpected(layout.error());
  std::string markdown = convert::write_markdown(*layout);
  if (!util::is_blank(markdown)) return markdown;
  return document_markdown_text(engine, handle);
}

std::expected<bool, session::SessionError> document_has_text(const engine::PdfEngine& engine,
                                                             engine::DocumentHandle handle) {
  auto count = engine.page_count(handle);
  if (!count) return std::unexpected(session::from_engine_error(count.error()));
  for (std::uint32_t page = 0; page < *count; ++page) {
    // The text the exports write: what the page's annotations show counts too.
    auto chars = engine.shown_page_chars(handle, page);
    if (!chars) return std::unexpected(session::from_engine_error(chars.error()));
    if (std::any_of(chars->begin(), chars->end(), counts_as_text)) return true;
  }
  return false;
}

std::expected<convert::DocumentLayout, session::SessionError> page_layout(const engine::PdfEngine& engine,
                                                                          engine::DocumentHandle handle) {
  auto count = engine.page_count(handle);
  if (!count) return std::unexpected(session::from_engine_error(count.error()));
  std::vector<convert::FramedPage> pages;
  pages.reserve(*count);
  for (std::uint32_t page = 0; page < *count; ++page) {
    auto layout = engine.shown_page_layout(handle, page);
    if (!layout) return std::unexpected(session::from_engine_error(layout.error()));
    pages.push_back(convert::frame_page(*layout, convert::reading_frame(*layout)));
  }
  return convert::analyze_framed(std::move(pages));
}

std::expected<session::Bytes, session::SessionError> export_docx(const engine::PdfEngine& engine,
                                                                 engine::DocumentHandle handle) {
  auto layout = page_layout(engine, handle);
  if (!layout) return std::unexpected(layout.error());
  auto bytes = convert::write_docx(*layout);
  if (!bytes) return std::unexpected(from_convert_error(bytes.error()));
  return std::move(*bytes);
}

std::expected<std::optional<session::Bytes>, session::SessionError> export_xlsx(const engine::PdfEngine& engine,
                                                                                engine::DocumentHandle handle,
                                                                                bool by_pages) {
  auto layout = page_layout(engine, handle);
  if (!layout) return std::unexpected(layout.error());
  auto bytes = convert::write_xlsx(*layout, by_pages);
  if (!bytes) {
    if (bytes.error().kind == convert::ConvertError::Kind::NothingToExport) return std::optional<session::Bytes>();
    return std::unexpected(from_convert_error(bytes.error()));
  }
  return std::optional<session::Bytes>(std::move(*bytes));
}

std::expected<session::Bytes, session::SessionError> export_page_image(const engine::PdfEngine& engine,
                                                                       engine::DocumentHandle handle,
                                                                       std::uint32_t page_index, std::uint32_t dpi,
                                                                       PageImageFormat format) {
  auto sizes = engine.page_sizes(handle);
  if (!sizes) return std::unexpected(session::from_engine_error(sizes.error()));
  if (page_index >= sizes->size())
    return std::unexpected(
        session::SessionError::engine("no page " + util::format_uint(std::uint64_t{page_index} + 1)));
  const std::uint32_t clamped = std::clamp(dpi, kMinImageDpi, kMaxImageDpi);
  const float wanted = std::round(static_cast<float>(clamped) * (*sizes)[page_index].width / 72.0f);
  const std::uint32_t width = !(wanted >= 1.0f)         ? 1u
                              : wanted >= 4294967295.0f ? 4294967295u
                                                        : static_cast<std::uint32_t>(wanted);
  auto page = engine.render_page_uncached(handle, page_index, width);
  if (!page) return std::unexpected(session::from_engine_error(page.error()));
  auto bytes = convert::encode_page_image(page->pixels, page->width, page->height, format, clamped);
  if (!bytes) return std::unexpected(session::SessionError::doc("could not encode the page image"));
  return std::move(*bytes);
}

std::string page_image_file_name(const std::string& stem, std::uint32_t page_index, std::uint32_t page_count,
                                 PageImageFormat format) {
  const std::size_t digits = std::max<std::size_t>(2, util::format_uint(page_count == 0 ? 1 : page_count).size());
  std::string number = util::format_uint(std::uint64_t{page_index} + 1);
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return stem + "-page-" + number + (format == PageImageFormat::Jpeg ? ".jpg" : ".png");
}

std::expected<session::Bytes, session::SessionError> images_to_pdf_bytes(std::span<const session::Bytes> pictures,
                                                                         float margin, ImagePageSize page_size) {
  auto bytes = convert::images_to_pdf(pictures, margin, page_size);
  if (!bytes) return std::unexpected(from_convert_error(bytes.error()));
  return std::move(*bytes);
}

}  // namespace vellum::services
