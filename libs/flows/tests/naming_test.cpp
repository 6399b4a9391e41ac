// Stems, output names from patterns, and the numbered names of a taken name.

#include "vellum/flows/naming.hpp"

#include <set>

#include <gtest/gtest.h>

namespace vellum::flows {
namespace {

// The rows fix what counts as an extension. A leading dot starts none, a lone trailing dot stays,
// and an ending with a space in it, as in "scan 03.from phone", belongs to the name. Folders are
// cut off at both kinds of slash.
TEST(FlowNaming, InputStems) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.final.pdf", "report.final"},
      {".profile", ".profile"},
      {"notes.", "notes."},
      {"scan 03.from phone", "scan 03.from phone"},
      {"C:\\scans\\a.pdf", "a"},
      {"/home/u/b.PDF", "b"},
      {".", "."},
      {"..", ".."},
      {"...", "..."},
      {"a..pdf", "a."},
      {"", ""},
  };
  // The input is added to the message because one loop runs all rows and a failure would not
  // otherwise say which.
  for (const auto& [name, stem] : cases) EXPECT_EQ(input_stem(name), stem) << name;
}

// Covers the default name for a blank pattern, the placeholder, replaced characters and the ending
// set by the output kind. One final ".pdf" in any case gives way to that ending: "{name}.pdf.pdf"
// becomes "x.pdf.txt" for text, and "a.txt.PDF" keeps its ".txt".
TEST(FlowNaming, OutputNames) {
  struct Case {
    const char* pattern;
    const char* stem;
    OutputKind kind;
    const char* name;
  };
  const Case cases[] = {
      {"", "Q3 report", OutputKind::Pdf, "Q3 report-processed.pdf"},
      {"   ", "Q3 report", OutputKind::Pdf, "Q3 report-processed.pdf"},
      {"{name}.pdf", "Q3 report", OutputKind::Markdown, "Q3 report.md"},
      {"a:b", "Q3 report", OutputKind::Pdf, "a-b.pdf"},
      {"{name}/{name}", "a", OutputKind::Pdf, "a-a.pdf"},
      {"...", "x", OutputKind::Pdf, "x.pdf"},
      {"...", "", OutputKind::Pdf, "output.pdf"},
      {"a.txt.PDF", "x", OutputKind::Pdf, "a.txt.pdf"},
      {"{name}.PDF", "x", OutputKind::Markdown, "x.md"},
      {"{name}.pdf.pdf", "x", OutputKind::Pdf, "x.pdf.pdf"},
      {"{name}.pdf.pdf", "x", OutputKind::Text, "x.pdf.txt"},
      {"combined", "x", OutputKind::Pdf, "combined.pdf"},
      {"{name}", "a|b\x01", OutputKind::Pdf, "a-b-.pdf"},  // the stem is sanitised with the pattern
      {"{name} \"*?<>\\", "x", OutputKind::Pdf, "x ------.pdf"},
      {"{NAME} {name", "x", OutputKind::Pdf, "{NAME} {name.pdf"},
      {"{name}", ".", OutputKind::Pdf, "..pdf"},  // nothing but dots: the stem as it came
      {"{name}", "..", OutputKind::Pdf, "...pdf"},
      {"{name}", "...", OutputKind::Pdf, "....pdf"},
      {"{name}-x", "..", OutputKind::Pdf, "-x.pdf"},
      {"{name}", "Ünïcødé €", OutputKind::Pdf, "Ünïcødé €.pdf"},
      {"{name}",
       "a\xc2\x85"
       "b",
       OutputKind::Pdf, "a-b.pdf"},  // U+0085, a C1 control
  };
  for (const Case& c : cases)
    EXPECT_EQ(flow_output_name(c.pattern, c.stem, c.kind), c.name) << c.pattern << " / " << c.stem;
}

// Number 1 leaves the name alone; from 2 on the number goes before the last dot's ending. The
// split differs from input_stem: in "a b.c d" the part with a space does count as an ending,
// giving "a b (3).c d".
TEST(FlowNaming, NumberedNames) {
  const std::tuple<const char*, std::uint64_t, const char*> cases[] = {
      {"invoice.pdf", 1, "invoice.pdf"}, {"invoice.pdf", 2, "invoice (2).pdf"}, {"invoice.pdf", 13, "invoice (13).pdf"},
      {"notes.", 2, "notes (2)."},       {".profile", 2, ".profile (2)"},       {"a b.c d", 3, "a b (3).c d"},
      {"plain", 2, "plain (2)"},
  };
  for (const auto& [name, n, numbered] : cases) EXPECT_EQ(numbered_output_name(name, n), numbered);

  // Both the plain name and number 2 are taken, so the search has to go past its first numbered
  // try and reach 3.
  const std::set<std::string> taken = {"combined.pdf", "combined (2).pdf"};
  EXPECT_EQ(unique_output_name("combined.pdf", [&](const std::string& name) { return taken.contains(name); }),
            "combined (3).pdf");
  // A name nobody holds must come back without a number.
  EXPECT_EQ(unique_output_name("free.pdf", [&](const std::string& name) { return taken.contains(name); }), "free.pdf");
}

}  // namespace
}  // namespace vellum::flows
