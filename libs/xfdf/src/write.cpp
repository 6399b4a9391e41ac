/*
 * Writes annotation records as an XFDF document in one string. write_xfdf opens the frame, checks
 * each record's kind and passes it to write_annotation, which drives a Writer that tracks the
 * depth and the line breaks. Start and end calls must be paired, and a refused kind discards
 * everything written so far.
 */
#include "vellum/util/numbers.hpp"
#include "vellum/util/text.hpp"
#include "vellum/util/xml_escape.hpp"
#include "vellum/xfdf/export.hpp"

namespace vellum::xfdf {

namespace {

// The namespace name the XFDF standard gives its documents.
constexpr std::string_view kNamespace = "http://ns.adobe.com/xfdf/";

template <typename Numbers>
std::string joined(const Numbers& numbers, char separator) {
  std::string out;
  for (float v : numbers) {
    if (!out.empty()) out += separator;
    out += format_xfdf_number(v);
  }
  return out;
}

// An indenting writer of the few shapes the format has: a tag begins a new line indented two
// spaces a level, except an end tag right after text.
class Writer {
 public:
  Writer() { out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"; }

  // With empty set, the tag closes itself and the depth stays as it was, so no end() may follow.
  void start(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> attributes,
             bool empty = false) {
    line();
    out_ += '<';
    out_ += name;
    for (const auto& [key, value] : attributes) {
      out_ += ' ';
      out_ += key;
      out_ += "=\"";
      out_ += util::xml_escape(value);
      out_ += '"';
    }
    out_ += empty ? "/>" : ">";
    if (!empty) ++depth_;
    after_text_ = false;
  }
  // Adds an optional attribute once start() has already closed the tag. It drops the last
  // character, so a call after text, an end tag or a self-closing tag would damage the output.
  void attribute(std::string_view key, const std::string& value) {
    // Only right after a start tag: reopen it.
    out_.pop_back();
    out_ += ' ';
    out_ += key;
    out_ += "=\"";
    out_ += util::xml_escape(value);
    out_ += "\">";
  }
  void text(std::string_view text) {
    out_ += util::xml_escape(text);
    // Set for empty text too, which keeps an empty gesture as <gesture></gesture> on one line with
    // no white space inside.
    after_text_ = true;
  }
  void end(std::string_view name) {
    // Lowered before the line break so that the end tag lines up with its start tag.
    --depth_;
    if (!after_text_) line();
    out_ += "</";
    out_ += name;
    out_ += '>';
    after_text_ = false;
  }
  std::string take() { return std::move(out_); }

 private:
  void line() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }
  std::string out_;
  int depth_ = 0;
  bool after_text_ = false;
};

// Points are joined by semicolons and their coordinates by commas, as in "10,20;15.5,22", the form
// the reader splits.
std::string gesture_text(const Gesture& gesture) {
  std::string out;
  for (const Point& p : gesture) {
    if (!out.empty()) out += ';';
    out += format_xfdf_number(p[0]);
    out += ',';
    out += format_xfdf_number(p[1]);
  }
  return out;
}

void write_annotation(Writer& w, const XfdfAnnotation& a) {
  w.start(a.kind, {{"page", util::format_uint(a.page)},
                   {"rect", joined(a.rect, ',')},
                   {"color", format_xfdf_color(a.color)},
                   {"opacity", format_xfdf_number(a.opacity)}});
  // Title and coords must be added before the first child element, while the start tag is still
  // the last thing written.
  if (a.title) w.attribute("title", *a.title);
  if (!a.coords.empty()) {
    // Quads are run together with commas only; the reader finds their borders again by counting
    // eights.
    std::string coords;
    for (const Quad& q : a.coords) {
      if (!coords.empty()) coords += ',';
      coords += joined(q, ',');
    }
    w.attribute("coords", coords);
  }
  if (a.contents) {
    w.start("contents", {});
    w.text(*a.contents);
    w.end("contents");
  }
  if (!a.ink.empty()) {
    w.start("inklist", {});
    for (const Gesture& gesture : a.ink) {
      w.start("gesture", {});
      w.text(gesture_text(gesture));
      w.end("gesture");
    }
    w.end("inklist");
  }
  w.end(a.kind);
}

}  // namespace

std::expected<std::string, XfdfError> write_xfdf(std::span<const XfdfAnnotation> annotations,
                                                 const std::optional<std::string>& href) {
  Writer w;
  w.start("xfdf", {{"xmlns", std::string(kNamespace)}, {"xml:space", "preserve"}});
  // Self-closing, so it has no matching end below. Without an href the element is left out.
  if (href) w.start("f", {{"href", *href}}, true);
  w.start("annots", {});
  for (const XfdfAnnotation& a : annotations) {
    // The element is named after the kind: anything else would not be a name XML allows.
    if (!is_xfdf_kind(a.kind))
      return std::unexpected(XfdfError::write("no XFDF element for the kind \"" + util::xml_escape(a.kind) + "\""));
    write_annotation(w, a);
  }
  w.end("annots");
  w.end("xfdf");
  return w.take();
}

}  // namespace vellum::xfdf
