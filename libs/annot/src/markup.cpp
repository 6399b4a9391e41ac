/*
 * Removes markup from a document: annotations other than widgets and links, and masked images
 * drawn over nearly the whole page, here called layers. remove_markup_annotations goes through the
 * pages in order and takes the annotations first, then the layers. For layers, the page's
 * resources give candidate names, a walk over its content keeps those drawn large enough, and only
 * then is the content rewritten without them. The first failure ends the run with a MarkupError
 * that says whether the document, the decoding or the encoding failed.
 */
#include "vellum/annot/markup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "vellum/doc/annotations.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/pdf/content.hpp"

namespace vellum::annot {

namespace {

// A layer covers at least this share of the page.
constexpr double kLayerCover = 0.9;

MarkupError markup_error_of(doc::DocError error) {
  MarkupError e;
  e.kind = MarkupError::Kind::Doc;
  e.doc = std::move(error);
  return e;
}

MarkupError decode_error(const pdf::PdfError& error) {
  MarkupError e;
  e.kind = MarkupError::Kind::Decode;
  e.text = error.message();
  return e;
}

// Operators that show text or paint paths, matched by exact case because B and b are different
// operators. Do is not among them: walk_content has to look at what it draws first.
bool is_other_painting(std::string_view op) {
  static constexpr std::string_view kPainting[] = {"'", "\"", "B",  "F",  "S",  "b", "f",
                                                   "s", "Tj", "TJ", "f*", "B*", "b*"};
  return std::find(std::begin(kPainting), std::end(kPainting), op) != std::end(kPainting);
}

// An operand of cm: integers through single precision, reals widened, anything else 0.
double matrix_operand(const pdf::Object& value) {
  // Passing through float gives integers the same precision as reals, so 16777217 becomes
  // 16777216.
  if (const auto* i = value.as_integer()) return static_cast<double>(static_cast<float>(*i));
  if (const auto* r = value.as_real()) return static_cast<double>(*r);
  return 0;
}

using Transform = std::array<double, 6>;

// The product m * ctm, in which m acts first, as cm requires. With a ctm that scales by 2 and an m
// that moves by 10 in x, the new e is 10 * 2 = 20; with the arguments swapped it would be 10.
Transform concatenate(const Transform& m, const Transform& ctm) {
  const auto& [a, b, c, d, e, f] = ctm;
  return {m[0] * a + m[1] * c, m[0] * b + m[1] * d,     m[2] * a + m[3] * c,
          m[2] * b + m[3] * d, m[4] * a + m[5] * c + e, m[4] * b + m[5] * d + f};
}

std::string do_name(const pdf::ContentOperation& operation) {
  const pdf::Name* name = operation.operands.empty() ? nullptr : operation.operands.front().as_name();
  return name ? name->bytes : std::string();
}

struct Walk {
  std::vector<std::string> found;  // layer names, first draw first
  std::uint64_t other_painting = 0;
};

// Which candidates are drawn as layers, and how much else the page paints.
Walk walk_content(std::span<const pdf::ContentOperation> operations, std::span<const std::string> candidates,
                  double page_area) {
  Walk walk;
  // Starting from the identity keeps areas in the page's own units, the same ones page_area is
  // measured in.
  Transform ctm{1, 0, 0, 1, 0, 0};
  std::vector<Transform> stack;
  for (const pdf::ContentOperation& operation : operations) {
    const std::string& op = operation.op;
    if (op == "q") {
      stack.push_back(ctm);
    } else if (op == "Q") {
      // A Q without a matching q is ignored and leaves the matrix as it is.
      if (!stack.empty()) {
        ctm = stack.back();
        stack.pop_back();
      }
    } else if (op == "cm") {
      // A cm with the wrong number of operands is skipped, as a partly filled matrix would distort
      // the later areas.
      if (operation.operands.size() != 6) continue;
      Transform m{};
      for (std::size_t i = 0; i < 6; ++i) m[i] = matrix_operand(operation.operands[i]);
      ctm = concatenate(m, ctm);
    } else if (op == "Do") {
      const std::string name = do_name(operation);
      const bool candidate = std::find(candidates.begin(), candidates.end(), name) != candidates.end();
      // An image fills the unit square, so the absolute determinant is its drawn area, also when
      // rotated or mirrored. A 612 by 792 page has 484,704 square units and the limit is
      // 436,233.6: an image drawn 600 by 760 (456,000) is a layer, one drawn 500 by 700 (350,000)
      // counts as other painting.
      if (candidate && std::abs(ctm[0] * ctm[3] - ctm[1] * ctm[2]) >= kLayerCover * page_area) {
        // A name drawn again is not added twice, so found.size() counts layers and not draws.
        if (std::find(walk.found.begin(), walk.found.end(), name) == walk.found.end()) walk.found.push_back(name);
      } else {
        ++walk.other_painting;
      }
    } else if (is_other_painting(op)) {
      ++walk.other_painting;
    }
  }
  return walk;
}

// The names of the page's masked image resources, in the XObject dictionary's order.
std::expected<std::vector<std::string>, MarkupError> candidate_names(const doc::DocModel& model, std::uint32_t page) {
  auto resources = doc::doc_page_resources(model, page);
  if (!resources) return std::unexpected(markup_error_of(std::move(resources.error())));
  std::vector<std::string> names;
  const pdf::Object* entry = resources->get("XObject");
  if (!entry) return names;
  const pdf::Object xobjects = doc::doc_resolve(model, *entry);
  const pdf::Dictionary* dict = xobjects.as_dict();
  if (!dict) return names;
  for (std::size_t i = 0; i < dict->size(); ++i) {
    // Keys and values share an index. The value is passed on unresolved because the check needs
    // the reference itself.
    if (is_masked_image_xobject(model, dict->value_at(i))) names.push_back(dict->keys()[i]);
  }
  return names;
}

std::expected<std::uint64_t, MarkupError> remove_page_markup(doc::DocModel& model, std::uint32_t page) {
  auto refs = doc::doc_page_annotations(model, page);
  if (!refs) return std::unexpected(markup_error_of(std::move(refs.error())));
  std::uint64_t removed = 0;
  for (doc::ObjectRef ref : *refs) {
    // An annotation whose dictionary or subtype cannot be read is not removable, so it stays and
    // is not counted.
    if (!is_removable_markup(model, ref)) continue;
    if (auto gone = doc::doc_remove_page_annotation(model, page, ref); !gone) {
      return std::unexpected(markup_error_of(std::move(gone.error())));
    }
    ++removed;
  }
  return removed;
}

// The layers removed from the page (0 when its content stays as it is).
std::expected<std::uint64_t, MarkupError> remove_page_layers(doc::DocModel& model, std::uint32_t page) {
  auto box = doc::doc_page_media_box(model, page);
  if (!box) return std::unexpected(markup_error_of(std::move(box.error())));
  // Absolute differences allow for a box whose corners are stored in reverse order.
  const double area =
      static_cast<double>(std::abs(box->x1 - box->x0)) * static_cast<double>(std::abs(box->y1 - box->y0));
  // Written this way round, the test also catches an area that is not a number. With an area of 0
  // the size limit would be 0 and each candidate drawn would pass as a layer.
  if (!(area > 0)) return 0;
  auto candidates = candidate_names(model, page);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  // Pages without masked images stop here, before their content is fetched and parsed.
  if (candidates->empty()) return 0;
  auto content = doc::doc_page_content(model, page);
  if (!content) return std::unexpected(markup_error_of(std::move(content.error())));
  auto operations = pdf::parse_content(*content);
  if (!operations) return std::unexpected(decode_error(operations.error()));
  const Walk walk = walk_content(*operations, *candidates, area);
  // A page that paints nothing but layers keeps them, since removing them would leave it blank. A
  // scan stored as one masked image is such a page.
  if (walk.found.empty() || walk.other_painting == 0) return 0;
  auto stripped = strip_masked_image_draws(*content, walk.found);
  if (!stripped) return std::unexpected(std::move(stripped.error()));
  if (stripped->removed == 0) return 0;
  if (auto replaced = doc::doc_replace_page_content(model, page, stripped->content); !replaced) {
    return std::unexpected(markup_error_of(std::move(replaced.error())));
  }
  // Distinct names are counted: a layer drawn twice adds 1 here, although two draws were removed.
  return walk.found.size();
}

}  // namespace

std::string MarkupError::message() const {
  switch (kind) {
    case Kind::Doc: return doc.message();
    case Kind::Decode: return "failed to decode content stream: " + text;
    case Kind::Encode: return "failed to encode content stream: " + text;
  }
  return {};
}

// Anything with a readable subtype other than Widget and Link counts as markup, so a Highlight or
// a subtype unknown to this code is removable. Without a readable subtype the answer is false.
bool is_removable_markup(const doc::DocModel& model, doc::ObjectRef annotation) {
  auto dict = doc::doc_dict(model, annotation);
  if (!dict) return false;
  const pdf::Object* subtype = dict->get("Subtype");
  const pdf::Name* name = subtype ? subtype->as_name() : nullptr;
  return name && name->bytes != "Widget" && name->bytes != "Link";
}

// Only an indirect reference can qualify; a value written directly in the resources gives false.
// The presence of either mask key is enough, and its value is not examined.
bool is_masked_image_xobject(const doc::DocModel& model, const pdf::Object& resource_value) {
  const std::optional<doc::ObjectRef> ref = resource_value.as_reference();
  if (!ref) return false;
  auto object = doc::doc_object(model, *ref);
  if (!object) return false;
  const pdf::Dictionary* dict = object->dict_or_stream_dict();
  if (!dict) return false;
  const pdf::Object* subtype = dict->get("Subtype");
  return subtype && subtype->is_name("Image") && (dict->contains("SMask") || dict->contains("Mask"));
}

// Drops each Do whose name is listed and encodes the rest again. Size plays no part here; the
// caller has chosen the names. Of "q 612 0 0 792 0 0 cm /Im1 Do Q" only the Do and its operand go,
// so q and Q stay balanced. The content is encoded anew even when nothing matched, which is why
// callers look at removed.
std::expected<StrippedContent, MarkupError> strip_masked_image_draws(std::span<const std::uint8_t> content,
                                                                     std::span<const std::string> names) {
  auto operations = pdf::parse_content(content);
  if (!operations) return std::unexpected(decode_error(operations.error()));
  StrippedContent out;
  std::vector<pdf::ContentOperation> kept;
  kept.reserve(operations->size());
  for (pdf::ContentOperation& operation : *operations) {
    const pdf::Name* name =
        operation.op == "Do" && !operation.operands.empty() ? operation.operands.front().as_name() : nullptr;
    if (name && std::find(names.begin(), names.end(), name->bytes) != names.end()) {
      ++out.removed;
      continue;
    }
    // The move has to come after the name test, because name points into the operation.
    kept.push_back(std::move(operation));
  }
  out.content = pdf::encode_content(kept);
  return out;
}

std::expected<MarkupRemovalSummary, MarkupError> remove_markup_annotations(doc::DocModel& model) {
  auto pages = doc::doc_page_count(model);
  if (!pages) return std::unexpected(markup_error_of(std::move(pages.error())));
  MarkupRemovalSummary summary;
  for (std::uint32_t page = 0; page < *pages; ++page) {
    auto annotations = remove_page_markup(model, page);
    // An error returns no summary, so the counts gathered on earlier pages are not reported.
    if (!annotations) return std::unexpected(std::move(annotations.error()));
    summary.annotations += *annotations;
    auto layers = remove_page_layers(model, page);
    if (!layers) return std::unexpected(std::move(layers.error()));
    summary.layers += *layers;
  }
  return summary;
}

}  // namespace vellum::annot
