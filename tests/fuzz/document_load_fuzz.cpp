// Fuzz harness: a file as the document layer opens it, then both saves of it.
//
// Whatever the bytes, loading answers a model or an error; each save answers bytes or an
// error; and what a save wrote loads again with as many pages as the model had.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.hpp"
#include "vellum/doc/model.hpp"

namespace {

using namespace vellum;

void check_save(doc::DocModel model, bool incremental) {
  const std::size_t pages = doc::doc_page_list(model).size();
  auto saved = incremental ? doc::doc_save_incremental(model) : doc::doc_save_full(model);
  if (!saved) return;
  const std::string which = incremental ? "the incremental save" : "the full rewrite";
  auto again = doc::doc_load(*saved);
  if (!again) fuzz::broken(which + " wrote a file that does not load: " + again.error().message());
  if (doc::doc_page_list(*again).size() != pages) fuzz::broken(which + " changed the page count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto model = doc::doc_load(std::span(data, size));
  if (!model) return 0;
  (void)doc::doc_pdf_version(*model);
  check_save(*model, true);
  check_save(*model, false);
  return 0;
}
