/*
 * Builds small PDFs from object texts, loads them as document models, and looks at the result
 * either through the model or through a full save. A test passes one_page or two_pages to load,
 * edits the model, then reads page_text or a dictionary, or asks saved_file_holds whether a marker
 * survived. The helpers keep no state between calls. Load and save failures are recorded as
 * non-fatal gtest expectations, so the test carries on with a fallback value.
 */
#pragma once
// Hand-made documents for the redaction tests, and what a saved result still holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/doc/content.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::redact::test {

namespace ts = vellum::testsupport;

inline doc::DocModel load(const std::vector<ts::NumberedObject>& objects, const std::string& trailer = "/Root 1 0 R") {
  auto model = doc::doc_load(ts::build_pdf(objects, trailer));
  EXPECT_TRUE(model) << (model ? "" : model.error().message());
  return model ? std::move(*model) : doc::DocModel{};
}

// On failure the error message comes back in angle brackets, so a failed comparison prints the
// cause.
inline std::string page_text(const doc::DocModel& model, std::uint32_t index) {
  auto content = doc::doc_page_content(model, index);
  return content ? std::string(content->begin(), content->end()) : "<" + content.error().message() + ">";
}

// The result is a copy: editing it leaves the model alone. A failed lookup gives an empty
// dictionary.
inline pdf::Dictionary dict(const doc::DocModel& model, pdf::ObjectRef ref) {
  auto d = doc::doc_dict_mut(const_cast<doc::DocModel&>(model), ref);
  return d ? **d : pdf::Dictionary{};
}

inline pdf::Dictionary page(const doc::DocModel& model, std::uint32_t index) {
  return dict(model, doc::doc_page_list(model).at(index));
}

namespace detail {
// Searches one object and whatever is nested directly in it. References are not followed, because
// saved_file_holds visits each object of the file itself. Dictionary keys are not searched, only
// values.
inline bool holds(const pdf::Document& doc, const pdf::Object& object, const std::string& marker, int depth = 0) {
  if (depth > 32) return false;
  if (const pdf::String* s = object.as_string()) return s->bytes.find(marker) != std::string::npos;
  if (const pdf::Name* n = object.as_name()) return n->bytes.find(marker) != std::string::npos;
  if (const pdf::Array* a = object.as_array()) {
    for (const pdf::Object& e : *a) {
      if (holds(doc, e, marker, depth + 1)) return true;
    }
  }
  // For a stream this covers its dictionary; its data follows below.
  const pdf::Dictionary* d = object.dict_or_stream_dict();
  if (d) {
    for (std::size_t i = 0; i < d->size(); ++i) {
      if (holds(doc, d->value_at(i), marker, depth + 1)) return true;
    }
  }
  if (const pdf::Stream* s = object.as_stream()) {
    auto data = pdf::decode_stream(doc, *s);
    // Data that cannot be decoded is searched as stored, so a marker in an undecodable mask is
    // still found.
    const pdf::Bytes& bytes = data ? *data : s->bytes();
    if (std::string(bytes.begin(), bytes.end()).find(marker) != std::string::npos) return true;
  }
  return false;
}
}  // namespace detail

// Saved in full and read back: whether any object of the file still holds the marker (in a
// string, a name or a stream's data).
inline bool saved_file_holds(doc::DocModel model, const std::string& marker) {
  auto bytes = doc::doc_save_full(model);
  EXPECT_TRUE(bytes);
  // Failure answers true, so a test expecting the marker gone cannot pass on a file that was not
  // written or read.
  if (!bytes) return true;
  auto doc = pdf::read_document(*bytes);
  EXPECT_TRUE(doc);
  if (!doc) return true;
  for (const auto& [ref, object] : doc->objects) {
    if (detail::holds(*doc, object, marker)) return true;
  }
  return false;
}

// The usual one-page document: catalog 1, pages 2, page 3 (612 x 792) with Contents 4 and the
// given entries (Resources, Annots, ...), then the extra objects.
inline std::vector<ts::NumberedObject> one_page(const std::string& content, const std::string& page_entries,
                                                std::vector<ts::NumberedObject> extra = {},
                                                const std::string& catalog_entries = "") {
  std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + ">>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_entries + " >>"},
      {4, "<< /Length ? >>\nstream\n" + content + "\nendstream"},
  };
  // Numbers 1 to 4 are taken and nothing here checks for clashes, so extras start at 5 or above.
  objects.insert(objects.end(), extra.begin(), extra.end());
  return objects;
}

// Two pages (3 and 5, 612 x 792) drawing contents 4 and 6.
inline std::vector<ts::NumberedObject> two_pages(const std::string& first, const std::string& second) {
  // Page index 0 is object 3 and index 1 is object 5, following Kids. Neither page has Resources.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
      {4, "<< /Length ? >>\nstream\n" + first + "\nendstream"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>"},
      {6, "<< /Length ? >>\nstream\n" + second + "\nendstream"},
  };
}

inline const std::string kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

}  // namespace vellum::redact::test
