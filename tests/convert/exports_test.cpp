// The exports of real files against independent readers: text and Markdown against poppler's
// pdftotext and cmark-gfm, DOCX through LibreOffice (one soffice run per test, all its files
// at once), XLSX through openpyxl, page images through Pillow, pngcheck and exiftool.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "export_fixture.hpp"
#include "vellum/convert/layout.hpp"
#include "vellum/images/png.hpp"
#include "vellum/services/convert.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/text.hpp"

namespace vellum {
namespace {

namespace fs = std::filesystem;
namespace ts = testsupport;
using exports_testing::OpenCorpusFile;
using exports_testing::run_export_checks;
using exports_testing::shared_engine;

std::vector<std::string> text_files() {
  std::vector<std::string> files = ts::corpus_pdfs("plain");
  for (auto& f : ts::corpus_pdfs("tables-columns")) files.push_back(f);
  return files;
}

std::string stem_of(const std::string& relative) { return fs::path(relative).stem().string(); }

void write_text(const fs::path& path, const std::string& text) {
  ts::write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string running_text(const std::vector<convert::RunningLine>& lines) {
  std::string text;
  for (const auto& line : lines)
    for (const auto& segment : line)
      for (const auto& piece : segment.pieces)
        if (piece.kind == convert::RunningPiece::Kind::Text) text += piece.text + " ";
  return text;
}

// What pdftotext reads differently on its own in these files: characters of a font Pdfium maps
// otherwise (habibi's second font).
std::string allowed_extra(const std::string& relative) {
  return relative == "plain/samplefiles-habibi-rotated.pdf" ? "\xCB\xB4\xCF\xB2\xCE\x92\xCF\xB4\x03" : "";
}

// How much of the Markdown must follow pdftotext's order: 90 %, but for habibi's Arabic (which
// pdftotext writes in display order, right to left).
std::string word_order_share(const std::string& relative) {
  if (relative == "plain/samplefiles-habibi-rotated.pdf") return "0";
  return "0.9";
}

// The words of a page's blocks in their order: headings and paragraphs, table cells row by row.
std::string page_words(const convert::LayoutPage& page) {
  std::string text;
  auto add = [&](const std::vector<convert::InlineRun>& runs) {
    for (const auto& run : runs) text += run.kind == convert::InlineRun::Kind::Text ? run.text : std::string(" ");
    text += '\n';
  };
  for (const auto& block : page.blocks) {
    if (const auto* heading = std::get_if<convert::HeadingBlock>(&block)) add(heading->runs);
    if (const auto* paragraph = std::get_if<convert::ParagraphBlock>(&block)) add(paragraph->runs);
    if (const auto* table = std::get_if<convert::TableBlock>(&block))
      for (const auto& row : table->rows)
        for (const auto& cell : row) add(cell);
  }
  return text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(Exports, TextAndMarkdownReadAsPdftotextReadsTheFile) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  for (const auto& relative : text_files()) {
    OpenCorpusFile file(relative, dir.path());
    const std::string stem = stem_of(relative);
    auto text = services::document_text(shared_engine(), file.handle());
    ASSERT_TRUE(text) << relative;
    auto layout = services::page_layout(shared_engine(), file.handle());
    ASSERT_TRUE(layout) << relative;
    auto markdown = services::export_markdown(shared_engine(), file.handle());
    ASSERT_TRUE(markdown) << relative;
    if (text->empty()) {
      EXPECT_EQ(ts::pdftotext(file.path()).find_first_not_of(" \n\f"), std::string::npos) << relative;
      continue;
    }
    write_text(dir / (stem + ".txt"), *text);
    write_text(dir / (stem + ".md"), *markdown);
    write_text(dir / (stem + ".running"), running_text(layout->header) + running_text(layout->footer));
    EXPECT_EQ(
        run_export_checks({"text", (dir / (stem + ".txt")).string(), file.path().string(), allowed_extra(relative)}),
        "")
        << relative;
    EXPECT_EQ(run_export_checks({"markdown", (dir / (stem + ".md")).string(), file.path().string(),
                                 (dir / (stem + ".running")).string(), word_order_share(relative)}),
              "")
        << relative;

    // cmark-gfm finds the layout's headings and tables.
    std::size_t headings = 0;
    for (const auto& page : layout->pages)
      for (const auto& block : page.blocks) headings += std::holds_alternative<convert::HeadingBlock>(block) ? 1 : 0;
    auto html = ts::run_command({"cmark-gfm", "-e", "table", (dir / (stem + ".md")).string()});
    ASSERT_EQ(html.exit_code, 0);
    std::size_t found_headings = 0;
    for (const char* tag : {"<h1>", "<h2>", "<h3>", "<h4>", "<h5>", "<h6>"}) found_headings += count_of(html.out, tag);
    // A paragraph made of "#" alone reads as an (empty) heading too: "#" is left unescaped.
    EXPECT_GE(found_headings, headings) << relative;
    EXPECT_LE(found_headings, headings + 1) << relative;
    EXPECT_EQ(count_of(html.out, "<table>"), convert::table_count(*layout)) << relative;
  }
}

// A paper in two columns whose baselines do not meet, with figures across both: every page
// reads column by column, as pdftotext reads it (three quarters of each page's words in one
// order: pdftotext itself leaves a column early on pages 9 and 12; read line by line across
// both columns a page keeps a third), and the author block under the title is text, not a
// table of letters.
TEST(Exports, TwoColumnPagesReadColumnByColumn) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  OpenCorpusFile file("tables-columns/pdfjs-tracemonkey.pdf", dir.path());
  auto layout = services::page_layout(shared_engine(), file.handle());
  ASSERT_TRUE(layout);
  ASSERT_EQ(layout->pages.size(), 14u);
  std::string pages;
  for (const auto& page : layout->pages) pages += page_words(page) + "\f";
  write_text(dir / "pages.txt", pages);
  EXPECT_EQ(run_export_checks({"page-order", (dir / "pages.txt").string(), file.path().string(), "0.75"}), "");
  const auto& first = layout->pages.front().blocks;
  EXPECT_TRUE(std::none_of(first.begin(), first.end(), [](const convert::LayoutBlock& b) {
    return std::holds_alternative<convert::TableBlock>(b);
  }));
  // Word sets the columns as the page does: every page has its run of two columns.
  for (std::size_t p = 0; p < layout->pages.size(); ++p) EXPECT_FALSE(layout->pages[p].column_runs.empty()) << p + 1;
}

TEST(Exports, LibreOfficeReadsOurDocxFiles) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  std::vector<std::string> inputs;
  std::vector<std::string> stems;
  for (const auto& relative : text_files()) {
    OpenCorpusFile file(relative, dir.path());
    auto docx = services::export_docx(shared_engine(), file.handle());
    ASSERT_TRUE(docx) << relative;
    auto markdown = services::export_markdown(shared_engine(), file.handle());
    ASSERT_TRUE(markdown);
    const std::string stem = stem_of(relative);
    ts::write_bytes(dir / (stem + ".docx"), *docx);
    EXPECT_EQ(ts::office_package_problems(dir / (stem + ".docx")), "") << relative;
    EXPECT_EQ(ts::word_property_order_problems(ts::zip_entry_text(dir / (stem + ".docx"), "word/document.xml")), "")
        << relative;
    auto again = services::export_docx(shared_engine(), file.handle());
    EXPECT_EQ(*again, *docx) << relative;  // the same export twice: the same bytes
    if (util::is_blank(*markdown)) continue;
    write_text(dir / (stem + ".md"), *markdown);
    inputs.push_back((dir / (stem + ".docx")).string());
    stems.push_back(stem);
  }
  // The scan's picture, passed through: the same bytes as pdfimages -j takes out of the PDF.
  {
    OpenCorpusFile scan("scanned/pikepdf-congress.pdf", dir.path());
    auto docx = services::export_docx(shared_engine(), scan.handle());
    ASSERT_TRUE(docx);
    ts::write_bytes(dir / "scan.docx", *docx);
    ASSERT_EQ(ts::run_command({"pdfimages", "-j", scan.path().string(), (dir / "scan").string()}).exit_code, 0);
    const std::string media = ts::zip_entry_text(dir / "scan.docx", "word/media/image1.jpeg");
    EXPECT_EQ(std::vector<std::uint8_t>(media.begin(), media.end()), ts::read_bytes(dir / "scan-000.jpg"));
  }

  std::vector<std::string> convert_text{"soffice",      "--headless",
                                        "--norestore",  "-env:UserInstallation=file://" + (dir / "lo").string(),
                                        "--convert-to", "txt:Text (encoded):UTF8",
                                        "--outdir",     (dir / "txt").string()};
  convert_text.insert(convert_text.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(ts::run_command(convert_text).exit_code, 0);
  for (const auto& stem : stems)
    EXPECT_EQ(
        run_export_checks({"same-words", (dir / "txt" / (stem + ".txt")).string(), (dir / (stem + ".md")).string()}),
        "")
        << stem;

  // LibreOffice's PDFs of the four-page document (its section's page size, and each page
  // number in the footer), of the two-column paper and of the report of tables: as many pages
  // as the PDF within a quarter, each of the report's dates whole on its line.
  const char* printed_stems[] = {"samplefiles-pdflatex-4-pages", "pdfjs-tracemonkey", "pdfplumber-ca-warn-report"};
  std::vector<std::string> convert_pdf{
      "soffice",      "--headless", "--norestore", "-env:UserInstallation=file://" + (dir / "lo").string(),
      "--convert-to", "pdf",        "--outdir",    (dir / "pdf").string()};
  for (const char* stem : printed_stems) convert_pdf.push_back((dir / (std::string(stem) + ".docx")).string());
  ASSERT_EQ(ts::run_command(convert_pdf).exit_code, 0);
  for (const char* stem : printed_stems) {
    if (std::string(stem).starts_with("samplefiles")) continue;
    const int printed = ts::qpdf_page_count(dir / "pdf" / (std::string(stem) + ".pdf"));
    const int source = ts::qpdf_page_count(ts::corpus_dir() / "tables-columns" / (std::string(stem) + ".pdf"));
    EXPECT_LE(4 * std::abs(printed - source), source) << stem << ": " << printed << " pages for " << source;
  }
  auto dates = [](const std::string& text) {
    std::map<std::string, int> found;
    const ts::Pattern date("[0-9]{2}/[0-9]{2}/[0-9]{4}");
    for (const auto& match : date.all(text)) ++found[match[0]];
    return found;
  };
  EXPECT_EQ(dates(ts::pdftotext(dir / "pdf" / "pdfplumber-ca-warn-report.pdf")),
            dates(ts::pdftotext(ts::corpus_dir() / "tables-columns" / "pdfplumber-ca-warn-report.pdf")));
  const fs::path printed = dir / "pdf" / "samplefiles-pdflatex-4-pages.pdf";
  auto info = ts::run_command({"pdfinfo", printed.string()});
  EXPECT_NE(info.out.find("x 841.89 pts (A4)"), std::string::npos) << info.out;
  const int pages = ts::qpdf_page_count(printed);
  EXPECT_GE(pages, 4);
  for (int page = 1; page <= pages; ++page) {
    std::string text = ts::pdftotext(printed, page);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' ')) text.pop_back();
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), std::to_string(page)) << "page " << page;
  }
}

TEST(Exports, WorkbooksOfTheTableFiles) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  for (const char* relative : {"tables-columns/pdfminer-table1.pdf", "tables-columns/pdfplumber-ca-warn-report.pdf",
                               "tables-columns/pdfplumber-senate-expenditures.pdf"}) {
    OpenCorpusFile file(relative, dir.path());
    auto xlsx = services::export_xlsx(shared_engine(), file.handle(), false);
    ASSERT_TRUE(xlsx) << relative;
    ASSERT_TRUE(*xlsx) << relative << ": no table found";
    const fs::path book = dir / (stem_of(relative) + ".xlsx");
    ts::write_bytes(book, **xlsx);
    EXPECT_EQ(ts::office_package_problems(book), "");
    // Every cell's words on its page (pdftotext), number-like texts stored as numbers.
    auto checked = ts::run_command({"/usr/bin/python3", "-c", R"(
import re, subprocess, sys, openpyxl
pdf, book = sys.argv[1], sys.argv[2]
pages = subprocess.run(['pdftotext', '-enc', 'UTF-8', pdf, '-'], capture_output=True, text=True).stdout.split('\f')
wb = openpyxl.load_workbook(book)
number = re.compile(r'^\(?[-$]?[\d,]*\.?\d+%?\)?$')
for ws in wb.worksheets:
    m = re.search(r'page (\d+)', ws.title)
    at = int(m.group(1)) if m else 1
    for r, row in enumerate(ws.iter_rows()):
        # A table going on from the page before carries its header row from there.
        page = pages[at - 1] if r > 0 or not ws.freeze_panes else '\n'.join(pages[:at])
        words = set(page.split())
        for cell in row:
            v = cell.value
            if v is None: continue
            if isinstance(v, str):
                for w in v.split():
                    if w not in words and w.replace('-', '') not in page.replace('-', ''):
                        print(ws.title, cell.coordinate, 'word not on the page:', w)
                if number.match(v) and re.search(r'\d', v) and not re.match(r'^0\d', v.strip('($-')):
                    if re.fullmatch(r'\(?-?\$?(\d{1,3}(,\d{3})*|\d+)?(\.\d+)?%?\)?', v) and len(re.sub(r'\D', '', v)) <= 15:
                        print(ws.title, cell.coordinate, 'number stored as text:', v)
print('sheets', len(wb.worksheets))
)",
                                    file.path().string(), book.string()});
    ASSERT_EQ(checked.exit_code, 0) << checked.err;
    EXPECT_EQ(checked.out.rfind("sheets ", 0), 0u) << relative << "\n" << checked.out.substr(0, 2000);
    if (relative != std::string("tables-columns/pdfplumber-ca-warn-report.pdf")) continue;
    // The report's table runs over fifteen pages under one header row (pdftotext's first
    // table line on page 1): each of its sheets starts with that row, kept frozen above the
    // data, and the first holds the page's rows; the header's superscripts stay with the note.
    auto report = ts::run_command({"/usr/bin/python3", "-c", R"(
import re, subprocess, sys, openpyxl
pdf, book = sys.argv[1], sys.argv[2]
first = subprocess.run(['pdftotext', '-layout', '-f', '1', '-l', '1', pdf, '-'], capture_output=True, text=True).stdout
header = next(l for l in first.splitlines() if 'Notice Date' in l).split()
wb = openpyxl.load_workbook(book)
big = [ws for ws in wb.worksheets if ws.max_column == 7]
print('sheets of the table', len(big))
for ws in big:
    row = [str(v) for v in next(ws.iter_rows(max_row=1, values_only=True)) if v is not None]
    if ' '.join(row).split() != header: print(ws.title, 'starts with', row)
    if ws.freeze_panes != 'A2': print(ws.title, 'header not frozen')
print('rows on page 1', big[0].max_row)
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        for v in row:
            if v in ('th', 'st', 'nd', 'rd'): print(ws.title, 'a lone', v)
)",
                                   file.path().string(), book.string()});
    ASSERT_EQ(report.exit_code, 0) << report.err;
    EXPECT_EQ(report.out, "sheets of the table 15\nrows on page 1 37\n");
  }
  OpenCorpusFile scan("scanned/pikepdf-congress.pdf", dir.path());
  auto nothing = services::export_xlsx(shared_engine(), scan.handle(), false);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  auto by_pages = services::export_xlsx(shared_engine(), scan.handle(), true);
  ASSERT_TRUE(by_pages);
  EXPECT_FALSE(*by_pages);
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(Exports, PageImagesAreTheEnginesRender) {
  ts::TempDir dir;
  const auto& engine = shared_engine();
  auto handle = engine.open_bytes(ts::simple_pdf(2));  // US Letter pages
  ASSERT_TRUE(handle);
  struct Case {
    std::uint32_t dpi;
    std::uint32_t width;
    std::uint32_t recorded;
  };
  for (const Case& c : {Case{150, 1275, 150}, Case{10, 306, 36}, Case{1200, 5100, 600}, Case{300, 2550, 300}}) {
    auto png = services::export_page_image(engine, *handle, 1, c.dpi, services::PageImageFormat::Png);
    ASSERT_TRUE(png) << c.dpi;
    auto render = engine.render_page_uncached(*handle, 1, c.width);
    ASSERT_TRUE(render);
    const fs::path file = dir / ("p" + std::to_string(c.dpi) + ".png");
    ts::write_bytes(file, *png);
    // Pillow reads the size and the pixels.
    auto read = ts::run_command({"/usr/bin/python3", "-c",
                                 "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                                 "sys.stdout.write('%d %d %s\\n' % (im.width, im.height, im.mode))\n"
                                 "sys.stdout.buffer.write(im.tobytes())",
                                 file.string()});
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const std::size_t header = read.out.find('\n');
    EXPECT_EQ(read.out.substr(0, header), std::to_string(c.width) + " " + std::to_string(render->height) + " RGB")
        << c.dpi;
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < render->pixels.size(); i += 4)
      expected.insert(expected.end(), &render->pixels[i], &render->pixels[i + 3]);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read.out.begin() + static_cast<std::ptrdiff_t>(header + 1),
                           read.out.end(), [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
        << c.dpi;
    // Right after IHDR (pngcheck gives the offset of the chunk's length field plus 4).
    auto checked = ts::run_command({"pngcheck", "-v", file.string()});
    EXPECT_NE(checked.out.find("chunk pHYs at offset 0x00025"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("(" + std::to_string(c.recorded) + " dpi)"), std::string::npos) << checked.out;

    auto jpeg = services::export_page_image(engine, *handle, 1, c.dpi, services::PageImageFormat::Jpeg);
    ASSERT_TRUE(jpeg);
    const fs::path jpeg_file = dir / ("p" + std::to_string(c.dpi) + ".jpg");
    ts::write_bytes(jpeg_file, *jpeg);
    auto tags = ts::run_command({"exiftool", "-s3", "-JFIF:XResolution", "-JFIF:ResolutionUnit", jpeg_file.string()});
    EXPECT_EQ(tags.out, std::to_string(c.recorded) + "\ninches\n");
    auto decoded = ts::run_command(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\nsys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
         jpeg_file.string()});
    EXPECT_GE(psnr(expected, std::vector<std::uint8_t>(decoded.out.begin(), decoded.out.end())), 32.0) << c.dpi;
  }
  auto past = services::export_page_image(engine, *handle, 2, 72, services::PageImageFormat::Png);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "no page 3");
  engine.release_document(*handle);
}

}  // namespace
}  // namespace vellum
