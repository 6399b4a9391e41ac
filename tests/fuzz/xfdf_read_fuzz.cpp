// Fuzz harness: XFDF bytes as the import reads them, then what it read written out again and
// applied to a document.
//
// Whatever the bytes, the reader answers records or an error. Records keep the import's limits;
// what the writer makes of them reads back as as many records with the same kinds, pages and
// geometry (only the limits may refuse it, a number written out being longer than it came); and
// applying them to a three-page document counts each record once, as imported, skipped or out
// of range, unless the builder refuses one.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "vellum/doc/model.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/xfdf/export.hpp"
#include "vellum/xfdf/import.hpp"

namespace {

using namespace vellum;

bool same_geometry(const xfdf::XfdfAnnotation& a, const xfdf::XfdfAnnotation& b) {
  return a.kind == b.kind && a.page == b.page && a.rect == b.rect && a.color == b.color && a.opacity == b.opacity &&
         a.coords == b.coords && a.ink == b.ink;
}

void check_written(const std::vector<xfdf::XfdfAnnotation>& records) {
  auto text = xfdf::write_xfdf(records, std::string("fuzz.pdf"));
  if (!text) fuzz::broken("the writer refused records the reader made: " + text.error().message());
  auto again = xfdf::parse_xfdf(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  if (!again) {
    if (again.error().kind == xfdf::XfdfError::Kind::TooLarge) return;
    fuzz::broken("what the writer made does not read back: " + again.error().message());
  }
  if (again->size() != records.size()) fuzz::broken("what the writer made reads back as another number of records");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!same_geometry(records[i], (*again)[i])) fuzz::broken("a written record reads back with other values");
  }
}

void check_applied(const std::vector<xfdf::XfdfAnnotation>& records) {
  static const doc::DocModel pages = *doc::doc_load(testsupport::simple_pdf(3));
  doc::DocModel model = pages;
  auto summary = xfdf::apply_xfdf_annotations(model, records);
  if (!summary) return;
  if (summary->imported + summary->skipped + summary->out_of_range != records.size())
    fuzz::broken("the import's counts do not add up to its records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto records = xfdf::parse_xfdf(std::span(data, size));
  if (!records) {
    if (records.error().message().empty()) fuzz::broken("an error without a message");
    return 0;
  }
  if (records->size() > xfdf::kMaxXfdfAnnotations) fuzz::broken("more records than the import takes");
  check_written(*records);
  check_applied(*records);
  return 0;
}
