// The exports write what the pages say: characters above U+FFFF, right-to-left words in the
// order they are read, running numbers, a report's table cells and the text that annotations
// show. Checked against pdftotext, mutool, openpyxl and the DOCX's XML as Python reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "export_fixture.hpp"
#include "vellum/services/convert.hpp"
#include "vellum/services/selection.hpp"
#include "vellum/testsupport/cairo_pdf.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/text.hpp"

namespace vellum {
namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using exports_testing::OpenCorpusFile;
using exports_testing::OpenFile;
using exports_testing::run_export_checks;
using exports_testing::shared_engine;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The DOCX export of the open document as Python reads its XML (text_checks.py docx).
std::vector<std::string> docx_lines(engine::DocumentHandle handle, const fs::path& file) {
  auto docx = services::export_docx(shared_engine(), handle);
  EXPECT_TRUE(docx);
  if (!docx) return {};
  ts::write_bytes(file, *docx);
  EXPECT_EQ(ts::office_package_problems(file), "");
  return split_lines(run_export_checks({"docx", file.string()}));
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// The text without the bidirectional controls pdftotext wraps right-to-left lines in.
std::string without_bidi_controls(std::string text) {
  for (const char* control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
    for (std::size_t at; (at = text.find(control)) != std::string::npos;) text.erase(at, 3);
  return text;
}

TEST(ShownText, CharactersAboveTheBasicPlaneRoundTrip) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus (its fonts)";
  ts::TempDir dir;
  const fs::path pdf = dir / "math.pdf";
  ts::CairoPage page;
  page.texts = {{ts::corpus_font("DejaVuSerif.ttf"), 14, 72, 700, "Math \U0001D434\U0001D435 italic"},
                {ts::corpus_font("DejaVuSans.ttf"), 14, 72, 650, "Double \U0001D538 struck"}};
  ts::write_bytes(pdf, ts::cairo_pdf({page}));
  OpenFile file(pdf);
  const auto& engine = shared_engine();

  auto text = services::document_text(engine, file.handle());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Math \U0001D434\U0001D435 italic\nDouble \U0001D538 struck\n");
  ts::write_bytes(dir / "math.txt", std::vector<std::uint8_t>(text->begin(), text->end()));
  EXPECT_EQ(run_export_checks({"text", (dir / "math.txt").string(), pdf.string()}), "");
  auto markdown = services::export_markdown(engine, file.handle());
  ASSERT_TRUE(markdown);
  EXPECT_EQ(*markdown, "Math \U0001D434\U0001D435 italic\n\nDouble \U0001D538 struck\n");
  EXPECT_EQ(docx_lines(file.handle(), dir / "math.docx"),
            (std::vector<std::string>{"P Math \U0001D434\U0001D435 italic", "P Double \U0001D538 struck"}));

  // Search hits and a selection cover what pdftotext finds where it finds it.
  const auto words = ts::pdftotext_words(pdf);
  ASSERT_EQ(words.size(), 1u);
  for (const ts::PdftotextWord& word : words[0]) {
    auto hits = engine.search_text(file.handle(), word.text, true, true, 10);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u) << word.text;
    ASSERT_EQ((*hits)[0].quads.size(), 1u) << word.text;
    // An italic letter's box starts left of its advance, which pdftotext measures.
    EXPECT_NEAR((*hits)[0].quads[0][0], word.x0, 1.5) << word.text;
    EXPECT_NEAR((*hits)[0].quads[0][2], word.x1, 1.5) << word.text;
    // Dragged from the middle of its first letter to the middle of its last.
    double letters = 0;
    for (std::size_t pos = 0; pos < word.text.size(); ++letters) util::next_code_point(word.text, pos);
    const double half_letter = (word.x1 - word.x0) / letters / 2;
    const float y = 792 - static_cast<float>(word.top + word.bottom) / 2;
    auto selection = services::select_text(engine, {file.handle(), 0, static_cast<float>(word.x0 + half_letter), y,
                                                    static_cast<float>(word.x1 - half_letter), y});
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->text, word.text);
  }
}

TEST(ShownText, RightToLeftWordsReadInLogicalOrder) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  // habibi: its word, with the fatha over its first letter, as mutool reads it (pdftotext
  // keeps the letters of each glyph as the file maps them, which is reversed here).
  const std::string habibi = "\u062D\u064E\u0628\u064A\u0628\u064A";
  auto arabic_words = [](const std::string& text) {
    std::vector<std::string> found;
    bool in_word = false;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t at = pos;
      const char32_t c = util::next_code_point(text, pos);
      const bool letter = c >= 0x0600 && c <= 0x06FF;
      if (letter && !in_word) found.emplace_back();
      if (letter) found.back().append(text, at, pos - at);
      in_word = letter;
    }
    return found;
  };
  OpenCorpusFile file("plain/samplefiles-habibi-rotated.pdf", dir.path());
  const auto mutool = ts::run_command({"mutool", "draw", "-q", "-F", "text", "-o", "-", file.path().string()});
  const std::vector<std::string> eight(8, habibi);  // two on each of four pages
  ASSERT_EQ(arabic_words(mutool.out), eight);
  auto markdown = services::export_markdown(shared_engine(), file.handle());
  ASSERT_TRUE(markdown);
  EXPECT_EQ(arabic_words(*markdown), eight) << *markdown;
  EXPECT_EQ(arabic_words(joined(docx_lines(file.handle(), dir / "habibi.docx"))), eight);

  // Hebrew drawn left to right as it is shown, on a page turned every way: the Markdown reads
  // it as pdftotext does.
  ts::CairoPage page;
  page.texts = {{ts::corpus_font("DejaVuSans.ttf"), 14, 72, 700,
                 "\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9"}};  // shalom olam, as drawn
  const fs::path upright = dir / "hebrew.pdf";
  ts::write_bytes(upright, ts::cairo_pdf({page}));
  for (int turn : {0, 90, 180, 270}) {
    const fs::path turned = dir / ("hebrew" + std::to_string(turn) + ".pdf");
    ASSERT_EQ(ts::run_command({"qpdf", upright.string(), "--rotate=+" + std::to_string(turn) + ":1", turned.string()})
                  .exit_code,
              0);
    OpenFile hebrew(turned);
    auto read = services::export_markdown(shared_engine(), hebrew.handle());
    ASSERT_TRUE(read);
    const auto theirs = split_lines(without_bidi_controls(ts::pdftotext(turned)));
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(theirs[0], "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");
    EXPECT_EQ(*read, theirs[0] + "\n") << turn;
  }
}

// Arabic typed into LibreOffice, which draws each line from the right and joins lam and alef
// into one glyph standing for both letters: our Markdown and DOCX spell every word as typed.
// pdftotext reads the same words (its ligatures' letters swapped, so they are compared by their
// letters) in the same order.
TEST(ShownText, ArabicTypedInAWordProcessorReadsAsTyped) {
  ts::TempDir dir;
  const std::string typed =
      "\u0643\u062A\u0627\u0628\u0629 \u0627\u0644\u0627\u0645\u062A\u062D\u0627\u0646\u0627\u062A "
      "\u0644\u0627 \u0625\u0644\u0649 \u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645\n"
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0641\u064A "
      "\u0627\u0644\u0643\u062A\u0627\u0628\u0629\n";
  std::ofstream(dir / "arabic.txt", std::ios::binary) << typed;
  ASSERT_EQ(
      ts::run_command({"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (dir / "lo").string(),
                       "--convert-to", "pdf", "--outdir", dir.path().string(), (dir / "arabic.txt").string()})
          .exit_code,
      0);
  const fs::path pdf = dir / "arabic.pdf";
  auto words_of = [](const std::string& text) {
    std::vector<std::string> found;
    std::string plain = without_bidi_controls(text);
    std::replace(plain.begin(), plain.end(), '\f', ' ');
    for (const std::string& line : split_lines(plain))
      for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) found.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    return found;
  };
  auto letters = [](std::string word) {
    std::vector<char32_t> cs;
    for (std::size_t pos = 0; pos < word.size();) cs.push_back(util::next_code_point(word, pos));
    std::sort(cs.begin(), cs.end());
    return cs;
  };
  const auto expected = words_of(typed);
  ASSERT_EQ(expected.size(), 10u);
  const auto theirs = words_of(ts::pdftotext(pdf));
  ASSERT_EQ(theirs.size(), expected.size()) << ts::pdftotext(pdf);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(letters(theirs[i]), letters(expected[i])) << i;
  OpenFile file(pdf);
  auto markdown = services::export_markdown(shared_engine(), file.handle());
  ASSERT_TRUE(markdown);
  EXPECT_EQ(words_of(*markdown), expected) << *markdown;
  std::string docx;  // its paragraphs' text, without the kind of each
  for (const std::string& line : docx_lines(file.handle(), dir / "arabic.docx"))
    docx += line.substr(std::min(line.find(' ') + 1, line.size())) + "\n";
  EXPECT_EQ(words_of(docx), expected) << docx;
}

TEST(ShownText, RunningNumbersFollowThePageCountOrStayOnTheirPage) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus (its fonts)";
  ts::TempDir dir;
  const std::string font = ts::corpus_font("DejaVuSans.ttf");
  // Five pages, each with a line of its own and a centred footer number: the file's own page
  // count, or an article's printed pages 361 to 365.
  for (int first : {1, 361}) {
    std::vector<ts::CairoPage> pages(5);
    for (int p = 0; p < 5; ++p) {
      pages[p].texts = {{font, 11, 72, 400, std::string("The text of a page, ") + "abcde"[p] + "."},
                        {font, 9, 300, 40, std::to_string(first + p)}};
    }
    const fs::path pdf = dir / ("numbers" + std::to_string(first) + ".pdf");
    ts::write_bytes(pdf, ts::cairo_pdf(pages));
    OpenFile file(pdf);
    const auto lines = docx_lines(file.handle(), dir / ("numbers" + std::to_string(first) + ".docx"));
    auto markdown = services::export_markdown(shared_engine(), file.handle());
    ASSERT_TRUE(markdown);
    for (int p = 0; p < 5; ++p) {
      const std::string number = std::to_string(first + p);
      const bool on_the_page = first != 1;  // a number that is no page number is the page's text
      EXPECT_EQ(has_line(lines, "P " + number), on_the_page) << number << "\n" << joined(lines);
      EXPECT_EQ(markdown->find("\n" + number + "\n") != std::string::npos, on_the_page) << number << "\n" << *markdown;
      EXPECT_NE(ts::pdftotext(pdf, p + 1).find(number), std::string::npos) << number;
    }
    EXPECT_EQ(has_line(lines, "F {PAGE}"), first == 1) << joined(lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("F "); }),
              first == 1 ? 1 : 0);
  }
}

TEST(ShownText, TheReportsFirstRowsKeepTheirCells) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  OpenCorpusFile file("tables-columns/pdfplumber-ca-warn-report.pdf", dir.path());
  // Page 2's first eight rows as pdftotext lays them out: cells apart by two spaces or more.
  std::vector<std::string> rows;
  for (const std::string& line : split_lines(
           ts::run_command({"pdftotext", "-layout", "-f", "2", "-l", "2", "-enc", "UTF-8", file.path().string(), "-"})
               .out)) {
    if (rows.size() == 8) break;
    if (line.find_first_not_of(" \f") == std::string::npos) continue;
    rows.push_back(ts::Pattern(" {2,}").replace(ts::Pattern("^[\f ]+|\\s+$").replace(line, ""), " | "));
  }
  ASSERT_EQ(rows.size(), 8u);
  ASSERT_EQ(rows[0],
            "07/17/2015 | 09/18/2015 | 07/21/2015 | Boeing Company | Huntington Beach | 65 | "
            "Layoff Unknown at this time");

  auto xlsx = services::export_xlsx(shared_engine(), file.handle(), false);
  ASSERT_TRUE(xlsx && *xlsx);
  const fs::path book = dir / "report.xlsx";
  ts::write_bytes(book, **xlsx);
  // The table goes on from page 1: its sheet starts with page 1's header row.
  auto sheet = ts::run_command({"/usr/bin/python3", "-c", R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])['Table 2 (page 2)']
for row in ws.iter_rows(max_row=9, values_only=True):
    print(' | '.join('' if v is None else str(v) for v in row))
)",
                                book.string()});
  ASSERT_EQ(sheet.exit_code, 0) << sheet.err;
  std::vector<std::string> expected{"Notice Date | Effective | Received | Company | City | No. Of | Layoff/Closure"};
  expected.insert(expected.end(), rows.begin(), rows.end());
  EXPECT_EQ(split_lines(sheet.out), expected);

  const auto lines = docx_lines(file.handle(), dir / "report.docx");
  for (const std::string& row : rows) EXPECT_TRUE(has_line(lines, "R " + row)) << row;
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("H "); }));
}

TEST(ShownText, WhatAnnotationsShowIsInTheExports) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  // The text of every page as pdftotext reads it (which draws the annotations the page shows),
  // but where the two read what shows differently.
  struct Known {
    const char* file;
    const char* allowed;  // characters pdftotext reads and Pdfium does not, or the other way round
    const char* why;
  };
  const Known known[] = {
      {"forms/qpdf-field-types.pdf", "\u25CF\u2718", "check marks of ZapfDingbats, which Pdfium maps to nothing"},
      {"forms/qpdf-need-appearances.pdf", "\u25CF\u2718", "the same"},
      {"forms/pdfium-combobox_form.pdf", nullptr, "widgets without the print flag, which pdftotext shows too"},
      {"annotated/qpdf-annotations-rotated-90.pdf", nullptr, "the same"},
      {"forms/pdfbox-AcroFormsBasicFields.pdf", nullptr,
       "a scrolled field's lines that its box cuts off but that lie on the page"},
  };
  std::vector<std::string> files = ts::corpus_pdfs("forms");
  for (auto& f : ts::corpus_pdfs("annotated")) files.push_back(f);
  for (const std::string& relative : files) {
    const auto rule =
        std::find_if(std::begin(known), std::end(known), [&](const Known& k) { return relative == k.file; });
    if (rule != std::end(known) && rule->allowed == nullptr) continue;
    OpenCorpusFile file(relative, dir.path());
    auto text = services::document_text(shared_engine(), file.handle());
    ASSERT_TRUE(text) << relative;
    if (text->empty()) {
      EXPECT_EQ(ts::pdftotext(file.path()).find_first_not_of(" \n\f"), std::string::npos) << relative;
      continue;
    }
    const fs::path ours = dir / (fs::path(relative).stem().string() + ".txt");
    ts::write_bytes(ours, std::vector<std::uint8_t>(text->begin(), text->end()));
    EXPECT_EQ(
        run_export_checks({"text", ours.string(), file.path().string(), rule != std::end(known) ? rule->allowed : ""}),
        "")
        << relative;
  }

  // A form's filled values, built by the viewer (NeedAppearances), in each export.
  OpenCorpusFile form("forms/samplefiles-libreoffice-form.pdf", dir.path());
  for (const char* value : {"Alice", "Bob"}) {
    EXPECT_EQ(ts::pdftotext(form.path()).find(value) != std::string::npos, true) << value;
    auto text = services::document_text(shared_engine(), form.handle());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(value), std::string::npos) << value;
    auto markdown = services::export_markdown(shared_engine(), form.handle());
    ASSERT_TRUE(markdown);
    EXPECT_NE(markdown->find(value), std::string::npos) << value;
    EXPECT_NE(joined(docx_lines(form.handle(), dir / "form.docx")).find(value), std::string::npos) << value;
  }
  EXPECT_TRUE(has_line(docx_lines(form.handle(), dir / "form.docx"), "P First Name\tAlice\tLast Name Birthday"));
  auto sheets = services::export_xlsx(shared_engine(), form.handle(), true);
  ASSERT_TRUE(sheets && *sheets);
  ts::write_bytes(dir / "form.xlsx", **sheets);
  auto cells = ts::run_command({"/usr/bin/python3", "-c", R"(
import sys, openpyxl
for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:
    for row in ws.iter_rows(values_only=True):
        print('\n'.join(str(v) for v in row if v is not None))
)",
                                (dir / "form.xlsx").string()});
  ASSERT_EQ(cells.exit_code, 0) << cells.err;
  EXPECT_TRUE(has_line(split_lines(cells.out), "Alice")) << cells.out;
}

}  // namespace
}  // namespace vellum
