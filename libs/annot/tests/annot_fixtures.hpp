#pragma once
// Small documents the annotation tests start from.

#include "vellum/doc/model.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::annot::fixtures {

// A letter page (object 3) showing a line of text (object 4), without Annots.
inline doc::DocModel one_page_model() {
  auto model = doc::doc_load(testsupport::build_pdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3,
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>"},
      {4, "<< /Length ? >>\nstream\nBT /F1 12 Tf 72 700 Td (Hello) Tj ET\nendstream"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  }));
  return *std::move(model);
}

}  // namespace vellum::annot::fixtures

#include <string>

#include "vellum/pdf/content.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::annot::fixtures {

// Content as one line per operation, numbers to four decimals trimmed ("2.4 w", "/GS0 gs",
// "(Hi) Tj"), so expectations read like the content and ignore float noise.
inline std::string ops_text(const pdf::Bytes& content) {
  auto ops = pdf::parse_content(content);
  if (!ops) return "unparsable: " + ops.error().message();
  std::string out;
  for (const pdf::ContentOperation& op : *ops) {
    for (const pdf::Object& operand : op.operands) {
      if (auto n = operand.as_number()) {
        out += util::format_trimmed(*n, 4);
      } else if (const auto* name = operand.as_name()) {
        out += "/" + name->bytes;
      } else if (const auto* s = operand.as_string()) {
        out += "(" + s->bytes + ")";
      } else {
        out += "?";
      }
      out += ' ';
    }
    out += op.op + "\n";
  }
  return out;
}

}  // namespace vellum::annot::fixtures
