// The placement survey: where each image XObject is drawn, and at what size.

#include <cmath>

#include "vellum/compress/compress.hpp"
#include "vellum/doc/annotations.hpp"
#include "vellum/doc/content.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/doc/page_tree.hpp"
#include "vellum/doc/resources.hpp"
#include "vellum/pdf/content.hpp"

namespace vellum::compress {

// Points are row vectors, so m acts first and n second, and swapping the arguments changes the
// result: m = [2 0 0 2 10 0] with n = [1 0 0 1 5 5] gives [2 0 0 2 15 5], the other order [2 0 0 2
// 20 10].
Matrix concat_matrix(const Matrix& m, const Matrix& n) {
  return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
          m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

namespace {

using pdf::Dictionary;
using pdf::Object;
constexpr int kMaxDepth = doc::kMaxFormNesting;

double number_or_zero(const Object& value) { return value.as_number().value_or(0.0); }

// Gathers one survey over all pages: page() is called for each, then take() once, since it moves
// the result out. Parsed forms, visited marks and the form draw count carry over from page to
// page. The model is held by reference and must outlive the walker.
class Walker {
 public:
  explicit Walker(const doc::DocModel& model) : model_(model) {}

  ImagePlacementSurvey take() { return std::move(survey_); }

  // A page: its content walked from the identity, or, when the content cannot be read, its
  // resources visited without measuring; then the images of its annotations' appearances.
  void page(std::uint32_t index) {
    auto resources = doc::doc_page_resources(model_, index);
    if (!resources) return;
    if (auto content = doc::doc_page_content(model_, index)) {
      content_stream(pdf::parse_content(*content), *resources, kIdentity, 0);
    } else {
      resource_images(*resources, 0);
    }
    auto annotations = doc::doc_page_annotations(model_, index);
    if (!annotations) return;
    for (ObjectRef ref : *annotations) {
      auto annotation = doc::doc_dict(model_, ref);
      if (!annotation) continue;
      if (const Object* appearance = annotation->get("AP")) mark_unmeasured(*appearance, 0);
    }
  }

 private:
  const pdf::Document& document() const { return model_.document; }

  // The dictionary of a dictionary or stream object, by reference.
  const Dictionary* dict_of(ObjectRef ref) const {
    const Object* object = document().follow(ref);
    return object ? object->dict_or_stream_dict() : nullptr;
  }

  const Dictionary* resolved_dict(const Dictionary& dict, std::string_view key) const {
    return dict.dict_at(document(), key);
  }

  using Operations = std::expected<std::vector<pdf::ContentOperation>, pdf::PdfError>;

  // A form's content parsed once however often it is drawn; nothing when it cannot be read.
  const std::optional<Operations>& form_content(ObjectRef ref) {
    // The entry is made before reading, so a form that cannot be read stays cached as empty and is
    // not tried again. The returned reference stays valid while nested forms add entries, because
    // std::map never moves its nodes.
    auto [cached, fresh] = forms_.try_emplace(ref);
    if (fresh)
      if (auto content = doc::doc_stream_content(model_, ref)) cached->second = pdf::parse_content(*content);
    return cached->second;
  }

  void content_stream(const Operations& operations, const Dictionary& resources, const Matrix& start, int depth) {
    // Patterns are marked whether or not the content paints with them, since the walk does not
    // follow the scale of their cells.
    if (const Dictionary* patterns = resolved_dict(resources, "Pattern"))
      for (std::size_t i = 0; i < patterns->size(); ++i) mark_unmeasured(patterns->value_at(i), depth);
    if (!operations) {
      resource_images(resources, depth);
      return;
    }
    const Dictionary* xobjects = resolved_dict(resources, "XObject");
    Matrix current = start;
    std::vector<Matrix> saved;
    for (const pdf::ContentOperation& operation : *operations) {
      if (operation.op == "q") {
        saved.push_back(current);
      } else if (operation.op == "Q") {
        // A Q without a matching q falls back to the matrix this stream began with. The stack is
        // local to the stream, so a form's unbalanced operators cannot disturb its caller's
        // matrix.
        if (saved.empty()) {
          current = start;
        } else {
          current = saved.back();
          saved.pop_back();
        }
      } else if (operation.op == "cm") {
        if (operation.operands.size() != 6) continue;
        Matrix m{};
        for (std::size_t i = 0; i < 6; ++i) m[i] = number_or_zero(operation.operands[i]);
        current = concat_matrix(m, current);
      } else if (operation.op == "Do" && !operation.operands.empty() && xobjects) {
        draw(operation.operands[0], *xobjects, resources, current, depth);
      }
    }
  }

  void draw(const Object& operand, const Dictionary& xobjects, const Dictionary& resources, const Matrix& current,
            int depth) {
    const pdf::Name* name = operand.as_name();
    if (!name) return;
    const Object* entry = xobjects.get(name->bytes);
    // The survey is keyed by object reference, so an entry that is not a reference has nothing to
    // be recorded under.
    if (!entry || !entry->as_reference()) return;
    const ObjectRef ref = *entry->as_reference();
    const Dictionary* dict = dict_of(ref);
    if (!dict) return;
    const Object* subtype = dict->get("Subtype");
    if (!subtype || !subtype->as_name()) return;
    if (subtype->is_name("Image")) {
      // An image draws as the unit square, so the lengths of the matrix's two rows are its sides
      // even when rotated: [0 200 -100 0 0 0] gives 200 by 100. Each side keeps its own maximum,
      // so draws of 200 by 50 and 100 by 80 record 200 by 80.
      DrawnSize& size = survey_.drawn_sizes[ref];
      size.width_pt = std::max(size.width_pt, std::hypot(current[0], current[1]));
      size.height_pt = std::max(size.height_pt, std::hypot(current[2], current[3]));
    } else if (subtype->is_name("Form")) {
      if (depth >= kMaxDepth || form_draws_ >= doc::kMaxFormDraws) {
        mark_unmeasured(Object(ref), kMaxDepth);
        return;
      }
      // Counted over the whole survey, because depth alone does not bound the work: forms that
      // each draw the next one twice reach 1024 walks ten levels down.
      ++form_draws_;
      Matrix form = kIdentity;
      if (const pdf::Array* matrix = dict->array_at(document(), "Matrix"); matrix && matrix->size() == 6)
        for (std::size_t i = 0; i < 6; ++i) form[i] = number_or_zero(document().resolve((*matrix)[i]));
      // A form without its own Resources looks names up in those of the stream that draws it.
      const Dictionary* own = resolved_dict(*dict, "Resources");
      // Copied before the walk: the dictionary lives in the document, which the walk does not change.
      const Dictionary form_resources = own ? *own : resources;
      const std::optional<Operations>& operations = form_content(ref);
      if (!operations) return;  // a form whose data cannot be read is skipped
      // The form's Matrix applies before the matrix in force at the Do, and their product becomes
      // the start that stray Q operators in the form return to.
      content_stream(*operations, form_resources, concat_matrix(form, current), depth + 1);
    }
  }

  void resource_images(const Dictionary& resources, int depth) {
    for (std::string_view key : {"XObject", "Pattern"})
      if (const Dictionary* table = resolved_dict(resources, key))
        for (std::size_t i = 0; i < table->size(); ++i) mark_unmeasured(table->value_at(i), depth);
  }

  void mark_unmeasured(const Object& object, int depth) {
    if (depth > kMaxDepth) return;
    const Dictionary* dict = nullptr;
    std::optional<ObjectRef> ref = object.as_reference();
    if (ref) {
      // A visit from a shallower depth reaches everything a deeper one would.
      auto [seen, first] = marked_.try_emplace(*ref, depth);
      // This also ends reference cycles, which come back at a greater depth. An object first met
      // at depth 5 and again at 2 is walked again, as the depth limit may have cut the first walk
      // short.
      if (!first && seen->second <= depth) return;
      seen->second = depth;
      dict = dict_of(*ref);
    } else {
      dict = object.as_dict();
    }
    if (!dict) return;
    if (const Object* subtype = dict->get("Subtype"); subtype && subtype->is_name("Image")) {
      if (ref) survey_.unmeasured.insert(*ref);
      return;
    }
    // With Resources present, only these are searched. Other dictionaries, such as an appearance
    // dictionary whose N entry maps state names to forms, are descended value by value below.
    if (const Dictionary* resources = resolved_dict(*dict, "Resources")) {
      resource_images(*resources, depth + 1);
      return;
    }
    for (std::size_t i = 0; i < dict->size(); ++i) {
      const Object& value = dict->value_at(i);
      if (value.as_dict() || value.as_reference()) mark_unmeasured(value, depth + 1);
    }
  }

  const doc::DocModel& model_;
  ImagePlacementSurvey survey_;
  // An empty optional means the form's data could not be read; an error inside it means the data
  // was read but did not parse, and then the form's resources are marked instead.
  std::map<ObjectRef, std::optional<Operations>> forms_;
  std::map<ObjectRef, int> marked_;  // objects visited without measuring, by the least depth
  std::size_t form_draws_ = 0;
};

}  // namespace

// When the pages cannot be counted the survey is empty, so a recompression pass finds no image to
// replace.
ImagePlacementSurvey survey_image_placements(const doc::DocModel& model) {
  Walker walker(model);
  auto count = doc::doc_page_count(model);
  if (!count) return {};
  for (std::uint32_t index = 0; index < *count; ++index) walker.page(index);
  return walker.take();
}

}  // namespace vellum::compress
