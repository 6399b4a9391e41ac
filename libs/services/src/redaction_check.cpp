// The read-back check of a redaction: every page with areas read and drawn as it was and as it is
// now, the two compared, and dropped before the next page, so the check holds a few pages of each
// at a time (the one compared and those read ahead) whatever the document's length.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "content_strings.hpp"
#include "redaction_text.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_lookup.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/pdf/content.hpp"
#include "vellum/pdf/text_string.hpp"
#include "vellum/services/redaction.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/util/text.hpp"

namespace vellum::services {

std::expected<pdf::FileBytes, session::SessionError> redaction_baseline(session::SessionState& state,
                                                                        session::Handle handle) {
  auto snapshot = session::snapshot_document(state, handle);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return snapshot->model.bytes;
}

std::expected<std::unique_ptr<OpenedBaseline>, session::SessionError> open_redaction_baseline(
    session::SessionState& state, const pdf::FileBytes& bytes) {
  auto opened = session::open_gated(*state.engine, bytes);
  if (!opened) return std::unexpected(session::from_engine_error(opened.error()));
  return std::make_unique<OpenedBaseline>(*state.engine, std::move(*opened));
}

namespace {

using detail::PlacedChar;

// ---- What the written file still holds of the words under the areas.

// The texts a page of the written file holds where a reader finds words: each text object's
// shown strings joined (as their bytes, in the font's encoding), marked-content and annotation
// text (decoded to UTF-8), from the page's content, every form, pattern, soft mask and Type 3
// glyph it draws from, and the annotations over its areas with their appearances.
struct HeldTexts {
  std::vector<std::string> shown;    // bytes as the content shows them
  std::vector<std::string> decoded;  // UTF-8
};

class TextCollector {
 public:
  TextCollector(const doc::DocModel& model, HeldTexts& out) : model_(model), doc_(model.document), out_(out) {}

  void content(std::span<const std::uint8_t> bytes, const pdf::Dictionary* resources, int depth) {
    if (auto scanned = detail::scan_content_strings(bytes)) {
      for (std::string& shown : scanned->shown) out_.shown.push_back(std::move(shown));
      for (const std::string& text : scanned->properties) out_.decoded.push_back(pdf::decode_text_string(text));
      if (resources) this->resources(*resources, depth);
      return;
    }
    auto operations = pdf::parse_content(bytes);
    if (!operations) {
      // What cannot be parsed is looked through as it is.
      out_.shown.emplace_back(bytes.begin(), bytes.end());
    } else {
      std::string shown;
      for (const pdf::ContentOperation& operation : *operations) {
        const std::string& op = operation.op;
        if (op == "BT" || op == "ET") {
          flush(shown);
        } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
          for (const pdf::Object& operand : operation.operands) append_strings(operand, shown);
        } else if (op == "BDC" || op == "DP") {
          for (const pdf::Object& operand : operation.operands)
            if (const pdf::Dictionary* properties = operand.as_dict()) dictionary_strings(*properties);
        }
      }
      flush(shown);
    }
    if (resources) this->resources(*resources, depth);
  }

  void stream(const pdf::Object& value, const pdf::Dictionary* inherited, int depth) {
    if (depth > kMaxCheckedContentDepth) return;
    const auto ref = value.as_reference();
    if (!ref || !visited_.insert(*ref).second) return;
    const pdf::Object* object = doc_.follow(*ref);
    const pdf::Stream* stream = object ? object->as_stream() : nullptr;
    if (!stream) return;
    auto data = doc::doc_stream_content(model_, *ref);
    if (!data) return;
    const pdf::Dictionary* own = stream->dict.dict_at(doc_, "Resources");
    content(*data, own ? own : inherited, depth + 1);
  }

  void annotation(const pdf::Dictionary& annotation, int depth) {
    dictionary_strings(annotation);
    if (const pdf::Dictionary* caption = annotation.dict_at(doc_, "MK")) dictionary_strings(*caption);
    // The field's value, wherever up its chain it is held.
    const pdf::Dictionary* node = &annotation;
    for (int level = 0; node && level < doc::kMaxFieldLevels; ++level) {
      for (const char* key : {"V", "DV"}) {
        if (const pdf::Object* value = node->resolved(doc_, key)) value_strings(*value);
      }
      node = node->dict_at(doc_, "Parent");
    }
    const pdf::Dictionary* appearances = annotation.dict_at(doc_, "AP");
    if (!appearances) return;
    for (const char* key : {"N", "R", "D"}) {
      const pdf::Object* value = appearances->get(key);
      if (!value) continue;
      const pdf::Object* followed = doc_.follow(*value);
      if (followed && followed->as_dict()) {
        const pdf::Dictionary& states = *followed->as_dict();
        for (std::size_t i = 0; i < states.size(); ++i) stream(states.value_at(i), nullptr, depth);
      } else {
        stream(*value, nullptr, depth);
      }
    }
  }

 private:
  void flush(std::string& shown) {
    if (!shown.empty()) out_.shown.push_back(std::move(shown));
    shown.clear();
  }

  static void append_strings(const pdf::Object& operand, std::string& shown) {
    if (const pdf::String* string = operand.as_string()) shown += string->bytes;
    if (const pdf::Array* array = operand.as_array()) {
      for (const pdf::Object& element : *array)
        if (const pdf::String* string = element.as_string()) shown += string->bytes;
    }
  }

  void value_strings(const pdf::Object& value) {
    if (const pdf::String* string = value.as_string()) out_.decoded.push_back(pdf::decode_text_string(string->bytes));
    if (const pdf::Array* array = value.as_array()) {
      for (const pdf::Object& element : *array) {
        const pdf::Object* followed = doc_.follow(element);
        if (followed && followed->as_string())
          out_.decoded.push_back(pdf::decode_text_string(followed->as_string()->bytes));
      }
    }
  }

  // The strings a property list or an annotation holds of its own, and rich text in a stream.
  void dictionary_strings(const pdf::Dictionary& dict) {
    for (std::size_t i = 0; i < dict.size(); ++i) {
      const std::string& key = dict.keys()[i];
      if (key == "Parent" || key == "P" || key == "AP" || key == "Popup" || key == "IRT") continue;
      const pdf::Object* value = doc_.follow(dict.value_at(i));
      if (!value) continue;
      if (value->as_string()) {
        value_strings(*value);
      } else if (const pdf::Stream* stream = value->as_stream(); stream && key == "RC") {
        if (auto ref = dict.value_at(i).as_reference()) {
          if (auto data = doc::doc_stream_content(model_, *ref)) out_.decoded.emplace_back(data->begin(), data->end());
        }
      } else if (const pdf::Dictionary* inner = value->as_dict(); inner && (key == "A" || key == "MK")) {
        dictionary_strings(*inner);
      }
    }
  }

  void resources(const pdf::Dictionary& resources, int depth) {
    if (const pdf::Dictionary* xobjects = resources.dict_at(doc_, "XObject")) {
      for (std::size_t i = 0; i < xobjects->size(); ++i) {
        const pdf::Object* target = doc_.follow(xobjects->value_at(i));
        const pdf::Dictionary* dict = target ? target->dict_or_stream_dict() : nullptr;
        const pdf::Object* subtype = dict ? dict->get("Subtype") : nullptr;
        if (subtype && subtype->is_name("Form")) stream(xobjects->value_at(i), &resources, depth);
      }
    }
    if (const pdf::Dictionary* patterns = resources.dict_at(doc_, "Pattern")) {
      for (std::size_t i = 0; i < patterns->size(); ++i) stream(patterns->value_at(i), &resources, depth);
    }
    if (const pdf::Dictionary* states = resources.dict_at(doc_, "ExtGState")) {
      for (std::size_t i = 0; i < states->size(); ++i) {
        const pdf::Object* state = doc_.follow(states->value_at(i));
        const pdf::Dictionary* dict = state ? state->as_dict() : nullptr;
        const pdf::Dictionary* mask = dict ? dict->dict_at(doc_, "SMask") : nullptr;
        if (const pdf::Object* group = mask ? mask->get("G") : nullptr) stream(*group, &resources, depth);
      }
    }
    if (const pdf::Dictionary* fonts = resources.dict_at(doc_, "Font")) {
      for (std::size_t i = 0; i < fonts->size(); ++i) {
        const pdf::Object* font = doc_.follow(fonts->value_at(i));
        const pdf::Dictionary* dict = font ? font->as_dict() : nullptr;
        const pdf::Dictionary* procs = dict ? dict->dict_at(doc_, "CharProcs") : nullptr;
        if (!procs) continue;
        const pdf::Dictionary* own = dict->dict_at(doc_, "Resources");
        for (std::size_t k = 0; k < procs->size(); ++k) stream(procs->value_at(k), own ? own : &resources, depth);
      }
    }
  }

  const doc::DocModel& model_;
  const pdf::Document& doc_;
  HeldTexts& out_;
  std::unordered_set<pdf::ObjectRef> visited_;
};

HeldTexts texts_of_page(const doc::DocModel& written, const doc::PageLookup& pages, std::uint32_t page,
                        std::span<const redact::Area> areas) {
  HeldTexts texts;
  TextCollector collect(written, texts);
  auto resources = doc::doc_page_resources(written, pages, page);
  auto content = doc::doc_page_content(written, pages, page);
  if (content) collect.content(*content, resources ? &*resources : nullptr, 0);
  auto annots = doc::doc_page_annotations(written, pages, page);
  if (!annots) return texts;
  for (pdf::ObjectRef ref : *annots) {
    const pdf::Object* object = written.document.follow(ref);
    const pdf::Dictionary* dict = object ? object->as_dict() : nullptr;
    const auto r = dict ? redact::annotation_area(written, *dict) : std::nullopt;
    if (!r) continue;
    if (std::any_of(areas.begin(), areas.end(), [&](const redact::Area& a) { return redact::areas_overlap(*r, a); }))
      collect.annotation(*dict, 0);
  }
  return texts;
}

// A word as content shows it in a one-byte encoding (nothing when it has a character beyond
// U+00FF) and in two-byte UTF-16BE.
std::pair<std::optional<std::string>, std::string> shown_forms(const std::vector<char32_t>& word) {
  std::optional<std::string> single(std::in_place);
  std::vector<std::uint16_t> units;
  for (char32_t c : word) {
    if (c > 0xFF) single.reset();
    if (single) single->push_back(static_cast<char>(c));
    util::append_utf16(units, c);
  }
  std::string wide;
  for (std::uint16_t unit : units) wide += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
  return {single, wide};
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < text.size();) out.push_back(util::next_code_point(text, at));
  return out;
}

// The page's characters without its white space, each with whether it lies under the areas:
// content sets words apart by moving between them as often as by a space, so the strings it
// shows join the words that the text reads apart.
struct JoinedChars {
  std::vector<char32_t> chars;
  std::vector<bool> under;
};

JoinedChars joined_chars(const std::vector<char32_t>& chars, const std::vector<bool>& under) {
  JoinedChars joined;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (detail::blank_char(chars[i])) continue;
    joined.chars.push_back(chars[i]);
    joined.under.push_back(under[i]);
  }
  return joined;
}

// Whether the word shows on the page somewhere its characters are not all under the areas,
// within a word or across words: then the file holds it rightly.
bool shows_elsewhere(const JoinedChars& page, const std::vector<char32_t>& word) {
  if (word.empty() || word.size() > page.chars.size()) return false;
  for (auto at = std::search(page.chars.begin(), page.chars.end(), word.begin(), word.end()); at != page.chars.end();
       at = std::search(at + 1, page.chars.end(), word.begin(), word.end())) {
    const auto from = static_cast<std::size_t>(at - page.chars.begin());
    for (std::size_t i = from; i < from + word.size(); ++i)
      if (!page.under[i]) return true;
  }
  return false;
}

// The areas (positions in page_areas) whose words the written page still holds.
std::set<std::size_t> areas_with_held_words(const engine::PageText& before, std::span<const RedactArea> page_areas,
                                            const doc::DocModel& written, const doc::PageLookup& pages,
                                            std::uint32_t page, std::span<const redact::Area> normalised) {
  std::set<std::size_t> found;
  auto [under, words] = detail::under_text(before, page_areas);
  if (words.empty()) return found;
  const JoinedChars joined = joined_chars(before.chars, under);
  std::erase_if(words, [&](const detail::UnderWord& word) {
    const std::vector<char32_t> points = code_points(word.text);
    return points.size() < kMinCheckedWordChars || shows_elsewhere(joined, points);
  });
  if (words.empty()) return found;
  const HeldTexts texts = texts_of_page(written, pages, page, normalised);
  for (const detail::UnderWord& word : words) {
    const auto [single, wide] = shown_forms(code_points(word.text));
    const bool held =
        std::any_of(texts.shown.begin(), texts.shown.end(),
                    [&](const std::string& t) {
                      return (single && t.find(*single) != std::string::npos) || t.find(wide) != std::string::npos;
                    }) ||
        std::any_of(texts.decoded.begin(), texts.decoded.end(),
                    [&](const std::string& t) { return t.find(word.text) != std::string::npos; });
    if (held) found.insert(word.areas.begin(), word.areas.end());
  }
  return found;
}

// ---- What changed outside the areas.

// A character whose tight box lies wholly outside the areas of its page must still be there, the
// same character within this much of each edge, drawn the same way (colour and render mode);
// and after, no such character may have come that was not there before.
constexpr double kSamePlace = 0.5;

// Each character's look by index, where the engine told it.
std::vector<std::optional<engine::CharLook>> looks_by_index(const engine::PageText& text) {
  std::vector<std::optional<engine::CharLook>> looks(text.chars.size());
  for (const engine::CharLook& look : text.looks)
    if (look.char_index < looks.size()) looks[look.char_index] = look;
  return looks;
}

// A hyphen as the text reads it: the engine reads one that ends a line as a soft hyphen when the
// next line's first word goes on from it (U+0002, as Pdfium marks it), and as a hyphen once that
// word is redacted.
char32_t judged_code(char32_t c) { return c == 0x0002 || c == 0x00AD || c == 0x2010 ? U'-' : c; }

bool text_held(const engine::PageText& was, const engine::PageText& now, std::span<const redact::Area> areas) {
  // The characters judged: those whose glyphs no area reaches into, in the page's order.
  const auto judged = [&](const engine::PageText& text) {
    std::vector<PlacedChar> chars = detail::placed_chars(text, detail::CharBoxes::Tight);
    std::erase_if(chars, [&](const PlacedChar& c) {
      return std::any_of(areas.begin(), areas.end(), [&](const redact::Area& a) { return detail::char_meets(c, a); });
    });
    for (PlacedChar& c : chars) c.code = judged_code(c.code);
    return chars;
  };
  const std::vector<PlacedChar> before = judged(was), after = judged(now);
  const auto looks_was = looks_by_index(was), looks_now = looks_by_index(now);
  const auto same = [&](const PlacedChar& b, const PlacedChar& a) {
    if (a.code != b.code || std::abs(a.box.x0 - b.box.x0) > kSamePlace || std::abs(a.box.y0 - b.box.y0) > kSamePlace ||
        std::abs(a.box.x1 - b.box.x1) > kSamePlace || std::abs(a.box.y1 - b.box.y1) > kSamePlace)
      return false;
    const auto& look_b = looks_was[b.index];
    const auto& look_a = looks_now[a.index];
    return !look_b || !look_a || (look_b->fill == look_a->fill && look_b->render_mode == look_a->render_mode);
  };
  // A redaction keeps the order of what it keeps: the two are walked together, and only what
  // does not pair up on the way is matched by code and place.
  std::vector<const PlacedChar*> before_left, after_left;
  std::size_t i = 0, j = 0;
  while (i < before.size() && j < after.size()) {
    if (same(before[i], after[j])) {
      ++i;
      ++j;
    } else if (j + 1 < after.size() && same(before[i], after[j + 1])) {
      after_left.push_back(&after[j++]);
    } else {
      before_left.push_back(&before[i++]);
    }
  }
  for (; i < before.size(); ++i) before_left.push_back(&before[i]);
  for (; j < after.size(); ++j) after_left.push_back(&after[j]);
  if (before_left.size() != after_left.size()) return false;
  const auto order = [](const PlacedChar* a, const PlacedChar* b) {
    return a->code != b->code ? a->code < b->code : a->box.x0 < b->box.x0;
  };
  std::sort(after_left.begin(), after_left.end(), order);
  std::vector<bool> taken(after_left.size(), false);
  for (const PlacedChar* c : before_left) {
    PlacedChar key;
    key.code = c->code;
    key.box.x0 = static_cast<float>(c->box.x0 - kSamePlace);
    bool matched = false;
    for (auto at = std::lower_bound(after_left.begin(), after_left.end(), &key, order);
         at != after_left.end() && (*at)->code == c->code && (*at)->box.x0 <= c->box.x0 + kSamePlace; ++at) {
      const auto k = static_cast<std::size_t>(at - after_left.begin());
      if (taken[k] || !same(*c, **at)) continue;
      taken[k] = matched = true;
      break;
    }
    if (!matched) return false;
  }
  return true;
}

// Whether the drawing may differ where the text half does not look: the page drew something
// besides text before, or draws it now outside the areas (widened by the margin the drawing is
// compared with), or the engine does not tell what it draws.
bool drawn_beyond_text(const engine::PageText& was, const engine::PageText& now, std::span<const redact::Area> areas) {
  if (!was.drawings || !now.drawings || !was.drawings->empty()) return true;
  const double margin = kCheckMarginPixels * 72.0 / kCheckDpi;
  for (const engine::Rect& drawing : *now.drawings) {
    const util::Rect box = util::LtrbRect{drawing[0], drawing[1], drawing[2], drawing[3]}.to_rect();
    const bool within = std::any_of(areas.begin(), areas.end(), [&](const redact::Area& a) {
      return box.x0 >= a.x0 - margin && box.y0 >= a.y0 - margin && box.x1 <= a.x1 + margin && box.y1 <= a.y1 + margin;
    });
    if (!within) return true;
  }
  return false;
}

// Whether the page drawn before and after differs anywhere but in the areas widened by the
// margin, beyond antialiasing.
std::expected<bool, session::SessionError> drawing_changed(const engine::PdfEngine& engine,
                                                           engine::DocumentHandle before, engine::DocumentHandle after,
                                                           std::uint32_t page, std::span<const redact::Area> areas) {
  auto frame = engine.page_frame(after, page);
  if (!frame) return std::unexpected(session::from_engine_error(frame.error()));
  auto frame_before = engine.page_frame(before, page);
  if (!frame_before) return std::unexpected(session::from_engine_error(frame_before.error()));
  if (!(*frame_before == *frame)) return true;
  const auto width = static_cast<std::uint32_t>(std::max(1.0f, std::round(frame->width() * kCheckDpi / 72.0f)));
  auto was = engine.render_page_uncached(before, page, width);
  if (!was) return std::unexpected(session::from_engine_error(was.error()));
  auto now = engine.render_page_uncached(after, page, width);
  if (!now) return std::unexpected(session::from_engine_error(now.error()));
  if (was->width != now->width || was->height != now->height) return true;
  const std::size_t w = now->width, h = now->height;
  std::vector<std::uint8_t> inside(w * h, 0);
  const double sx = static_cast<double>(w) / frame->width(), sy = static_cast<double>(h) / frame->height();
  for (const redact::Area& area : areas) {
    const util::Rect d = frame->displayed_rect({static_cast<float>(area.x0), static_cast<float>(area.y0),
                                                static_cast<float>(area.x1), static_cast<float>(area.y1)});
    auto clamped = [](double v, std::size_t limit) {
      return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    const std::size_t x0 = clamped(std::floor(d.x0 * sx) - kCheckMarginPixels, w);
    const std::size_t x1 = clamped(std::ceil(d.x1 * sx) + kCheckMarginPixels, w);
    const std::size_t y0 = clamped(std::floor((frame->height() - d.y1) * sy) - kCheckMarginPixels, h);
    const std::size_t y1 = clamped(std::ceil((frame->height() - d.y0) * sy) + kCheckMarginPixels, h);
    for (std::size_t y = y0; y < y1; ++y) std::fill(inside.begin() + y * w + x0, inside.begin() + y * w + x1, 1);
  }
  // A pixel changed when it lies outside what the other drawing holds within kCheckShiftPixels of
  // it (each channel's least to greatest, widened by the tolerance), either way: a glyph that
  // lands a fraction of a pixel over after a cut blends the pixels it moves between.
  const auto alike = [](const std::uint8_t* a, const std::uint8_t* b) {
    for (int channel = 0; channel < 3; ++channel)
      if (std::abs(static_cast<int>(a[channel]) - static_cast<int>(b[channel])) > kCheckPixelTolerance) return false;
    return true;
  };
  const auto within_near = [&](const std::vector<std::uint8_t>& mine, const std::vector<std::uint8_t>& other,
                               std::size_t x, std::size_t y) {
    const std::size_t shift = kCheckShiftPixels;
    std::array<int, 3> least{255, 255, 255}, greatest{0, 0, 0};
    for (std::size_t oy = y > shift ? y - shift : 0; oy <= std::min(h - 1, y + shift); ++oy) {
      for (std::size_t ox = x > shift ? x - shift : 0; ox <= std::min(w - 1, x + shift); ++ox) {
        const std::uint8_t* near = &other[(oy * w + ox) * 4];
        for (int channel = 0; channel < 3; ++channel) {
          least[channel] = std::min<int>(least[channel], near[channel]);
          greatest[channel] = std::max<int>(greatest[channel], near[channel]);
        }
      }
    }
    const std::uint8_t* pixel = &mine[(y * w + x) * 4];
    for (int channel = 0; channel < 3; ++channel) {
      if (pixel[channel] + kCheckPixelTolerance < least[channel] ||
          pixel[channel] > greatest[channel] + kCheckPixelTolerance)
        return false;
    }
    return true;
  };
  std::size_t differing = 0;
  for (std::size_t i = 0; i < w * h; ++i) {
    if (inside[i] || alike(&was->pixels[i * 4], &now->pixels[i * 4])) continue;
    const std::size_t x = i % w, y = i / w;
    if (within_near(was->pixels, now->pixels, x, y) && within_near(now->pixels, was->pixels, x, y)) continue;
    if (++differing > kCheckNoisePixels) return true;
  }
  return false;
}

// ---- Reading the pages ahead of the comparison.

// Reads each page of one document on a thread of its own, at most kCheckReadAhead pages ahead
// of the comparison. One reader for each document keeps a request for the render thread always
// waiting: it reads the next page while this one is compared, and the other document's page
// while the answer to one goes back, instead of waiting for each in turn. The pages come back
// in the order asked; an exception a reading throws is thrown again where that page is taken.
// Where no thread can be started, each page is read when it is taken. Before each page that
// renew_before marks, the document is read afresh (refresh_document), so what the engine parsed
// of the pages before goes; a refresh that fails leaves it as it was, only larger.
class PageReadAhead {
 public:
  PageReadAhead(const engine::PdfEngine& engine, engine::DocumentHandle handle, std::vector<std::uint32_t> pages,
                const std::vector<bool>& renew_before)
      : engine_(engine), handle_(handle), pages_(std::move(pages)), renew_before_(renew_before) {
    try {
      reader_ = std::thread([this] { read_all(); });
    } catch (const std::system_error&) {
      // Read in turn instead.
    }
  }
  PageReadAhead(const PageReadAhead&) = delete;
  PageReadAhead& operator=(const PageReadAhead&) = delete;
  ~PageReadAhead() {
    if (!reader_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }

  // The text of the next page in the order given.
  engine::EngineResult<engine::PageText> next() {
    if (!reader_.joinable()) {
      auto text = engine_.shown_page_text(handle_, pages_.at(taken_++));
      after_read(taken_);
      return text;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || failure_; });
    if (ready_.empty()) std::rethrow_exception(failure_);
    engine::EngineResult<engine::PageText> text = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return text;
  }

 private:
  void read_all() {
    try {
      for (std::size_t i = 0; i < pages_.size(); ++i) {
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] { return stopped_ || ready_.size() < kCheckReadAhead; });
          if (stopped_) return;
        }
        auto text = engine_.shown_page_text(handle_, pages_[i]);
        {
          const std::lock_guard lock(mutex_);
          ready_.push_back(std::move(text));
        }
        changed_.notify_all();
        after_read(i + 1);
      }
    } catch (...) {
      {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
      }
      changed_.notify_all();
    }
  }

  // `read` pages read so far: a fresh read where the next page is marked.
  void after_read(std::size_t read) {
    if (read < renew_before_.size() && renew_before_[read]) static_cast<void>(engine_.refresh_document(handle_));
  }

  const engine::PdfEngine& engine_;
  const engine::DocumentHandle handle_;
  const std::vector<std::uint32_t> pages_;
  const std::vector<bool>& renew_before_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<engine::EngineResult<engine::PageText>> ready_;
  std::exception_ptr failure_;
  bool stopped_ = false;
  std::size_t taken_ = 0;  // pages read in turn, without a reader
  std::thread reader_;     // last: it starts once everything it uses is made
};

// The fonts and forms a page's resources name by reference.
std::vector<pdf::ObjectRef> named_resources(const doc::DocModel& written, const doc::PageLookup& pages,
                                            std::uint32_t page) {
  std::vector<pdf::ObjectRef> named;
  auto resources = doc::doc_page_resources(written, pages, page);
  if (!resources) return named;
  for (const char* category : {"Font", "XObject"}) {
    const pdf::Dictionary* entries = resources->dict_at(written.document, category);
    for (std::size_t i = 0; entries && i < entries->size(); ++i)
      if (const auto ref = entries->value_at(i).as_reference()) named.push_back(*ref);
  }
  return named;
}

// Which pages of `order` the documents are read afresh before (see kCheckRenewalsPerDocument).
std::vector<bool> renewals(const doc::DocModel& written, const doc::PageLookup& pages,
                           const std::vector<std::uint32_t>& order) {
  std::vector<bool> renew(order.size(), false);
  const std::size_t stretch = std::max(kCheckLeastRenewalPages, order.size() / kCheckRenewalsPerDocument);
  if (stretch >= kCheckMostRenewalPages) return renew;
  std::unordered_set<pdf::ObjectRef> named_since;
  std::size_t since = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::vector<pdf::ObjectRef> named = named_resources(written, pages, order[i]);
    if (since >= stretch &&
        std::none_of(named.begin(), named.end(), [&](pdf::ObjectRef ref) { return named_since.contains(ref); })) {
      renew[i] = true;
      named_since.clear();
      since = 0;
    }
    named_since.insert(named.begin(), named.end());
    ++since;
  }
  return renew;
}

}  // namespace

std::expected<RedactionCheck, session::SessionError> check_redaction(const engine::PdfEngine& engine,
                                                                     engine::DocumentHandle before,
                                                                     engine::DocumentHandle after,
                                                                     const doc::DocModel& written,
                                                                     std::span<const RedactArea> areas) {
  std::map<std::uint32_t, std::vector<std::size_t>> by_page;
  for (std::size_t i = 0; i < areas.size(); ++i) by_page[areas[i].page_index].push_back(i);
  const doc::PageLookup pages(written);
  std::vector<bool> readable(areas.size(), false);
  RedactionCheck check;
  std::vector<std::uint32_t> order;
  order.reserve(by_page.size());
  for (const auto& entry : by_page) order.push_back(entry.first);
  const std::vector<bool> renew_before = renewals(written, pages, order);
  PageReadAhead read_before(engine, before, order, renew_before), read_after(engine, after, order, renew_before);
  for (const auto& [page, positions] : by_page) {
    std::vector<RedactArea> page_areas;
    std::vector<redact::Area> normalised;
    for (std::size_t i : positions) {
      page_areas.push_back(areas[i]);
      normalised.push_back(normalize_rect(areas[i].rect));
    }
    auto was = read_before.next();
    auto now = read_after.next();
    if (!was) return std::unexpected(session::from_engine_error(was.error()));
    if (!now) return std::unexpected(session::from_engine_error(now.error()));

    const std::vector<bool> holding =
        detail::areas_holding_chars(page_areas, detail::placed_chars(*now, detail::CharBoxes::Loose));
    for (std::size_t k = 0; k < positions.size(); ++k)
      if (holding[k]) readable[positions[k]] = true;
    for (std::size_t k : areas_with_held_words(*was, page_areas, written, pages, page, normalised))
      readable[positions[k]] = true;

    // A page of text alone is drawn as its characters are: the text half proves it.
    bool changed = !text_held(*was, *now, normalised);
    if (!changed && drawn_beyond_text(*was, *now, normalised)) {
      auto drawn = drawing_changed(engine, before, after, page, normalised);
      if (!drawn) return std::unexpected(std::move(drawn.error()));
      changed = *drawn;
    }
    if (changed) check.changed_outside.push_back(page);
  }
  for (std::size_t i = 0; i < areas.size(); ++i)
    if (readable[i]) check.still_readable.push_back(areas[i]);
  return check;
}

std::expected<RedactAreasResult, session::SessionError> redact_and_check(session::SessionState& state,
                                                                         session::Handle handle,
                                                                         std::span<const RedactArea> areas,
                                                                         const Fill& fill) {
  if (auto count = check_redact_area_count(areas.size()); !count) return std::unexpected(std::move(count.error()));
  // The document as it is, kept for the check; a handle that does not exist is the redaction's
  // error before anything changes.
  auto bytes = redaction_baseline(state, handle);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto done = detail::redact_committed(state, handle, areas, fill);
  if (!done) return std::unexpected(std::move(done.error()));
  session::DocInfo* document = &done->first;
  RedactAreasResult result;
  result.redacted = areas.size();
  result.removed_whole = std::move(done->second.removed_whole);
  std::expected<RedactionCheck, session::SessionError> check = std::unexpected(session::SessionError::doc("no check"));
  auto baseline = open_redaction_baseline(state, *bytes);
  if (baseline) {
    auto written = session::snapshot_document(state, document->handle);
    if (written)
      check = check_redaction(*state.engine, (*baseline)->document.handle(), document->handle, written->model, areas);
  }
  if (check) {
    result.still_readable = std::move(check->still_readable);
    result.changed_outside = std::move(check->changed_outside);
  } else {
    for (const RedactArea& area : areas) result.changed_outside.push_back(area.page_index);
    std::sort(result.changed_outside.begin(), result.changed_outside.end());
    result.changed_outside.erase(std::unique(result.changed_outside.begin(), result.changed_outside.end()),
                                 result.changed_outside.end());
    result.still_readable.assign(areas.begin(), areas.end());
  }
  result.document = std::move(*document);
  // What the check's reading of both documents parsed is free once the baseline is closed (the
  // engine's queue runs in order, so its next answer comes after the close): handed back to the
  // system, it is not carried into the save that usually follows.
  if (baseline) baseline->reset();
  static_cast<void>(state.engine->page_count(result.document.handle));
  ::malloc_trim(0);
  return result;
}

}  // namespace vellum::services
