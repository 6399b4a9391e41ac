// Running headers and footers, headings, lists, fonts, paragraphs, reading order and the driver:
// each on hand-built pages run through the whole analysis.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "page_builder.hpp"

namespace vellum::convert {
namespace {

using testing::PageBuilder;
using testing::run_texts;

std::vector<std::string> block_texts(const LayoutPage& page) {
  std::vector<std::string> out;
  for (const auto& block : page.blocks) {
    if (const auto* h = std::get_if<HeadingBlock>(&block))
      out.push_back("H" + std::to_string(h->level) + " " + run_texts(h->runs));
    else if (const auto* p = std::get_if<ParagraphBlock>(&block))
      out.push_back("P " + run_texts(p->runs));
    else if (std::holds_alternative<TableBlock>(block))
      out.push_back("T");
    else
      out.push_back("I");
  }
  return out;
}

std::string pieces_text(const RunningSegment& segment) {
  std::string out;
  for (const auto& p : segment.pieces) {
    if (p.kind == RunningPiece::Kind::Text)
      out += "[" + p.text + "]";
    else
      out += p.kind == RunningPiece::Kind::PageNumber ? "{PAGE}" : "{COUNT}";
  }
  return out;
}

DocumentLayout analyze(std::vector<PageBuilder> builders) {
  std::vector<FramedPage> pages;
  for (auto& b : builders) pages.push_back(std::move(b.page));
  return analyze_framed(std::move(pages));
}

// ---- Running headers and footers.

TEST(Running, KeysFoldDigitsAndSpace) {
  EXPECT_EQ(running_text_key("Page 12 of  30"), "Page # of #");
  EXPECT_EQ(running_text_key(" 1 2\t 33 "), "# # #");
  EXPECT_EQ(running_text_key("Chapter"), "Chapter");
}

TEST(Running, PageNumbersInTheFooterBecomeFields) {
  std::vector<PageBuilder> pages(2);
  for (int p = 0; p < 2; ++p) {
    pages[p].text("Body text of the page", 72, 300);
    pages[p].line_end();
    pages[p].text("Page " + std::to_string(p + 1), 280, 760, 10);
  }
  const auto layout = analyze(pages);
  ASSERT_EQ(layout.footer.size(), 1u);
  ASSERT_EQ(layout.footer[0].size(), 1u);
  EXPECT_EQ(pieces_text(layout.footer[0][0]), "[Page ]{PAGE}");
  EXPECT_EQ(layout.footer[0][0].align, TextAlign::Center);
  EXPECT_TRUE(layout.header.empty());
  for (const auto& page : layout.pages)
    EXPECT_EQ(block_texts(page), std::vector<std::string>{"P Body text of the page"});
  EXPECT_FLOAT_EQ(layout.footer_distance, 792 - 762);
}

TEST(Running, CountsAndFixedNumbers) {
  std::vector<PageBuilder> pages(3);
  for (int p = 0; p < 3; ++p) {
    pages[p].text("Annual Report 2023", 72, 40, 10);
    pages[p].line_end();
    pages[p].text("Body", 72, 300);
    pages[p].line_end();
    pages[p].text(std::to_string(p + 1) + " / 3", 500, 770, 10);
  }
  const auto layout = analyze(pages);
  ASSERT_EQ(layout.header.size(), 1u);
  EXPECT_EQ(pieces_text(layout.header[0][0]), "[Annual Report 2023]");
  ASSERT_EQ(layout.footer.size(), 1u);
  EXPECT_EQ(pieces_text(layout.footer[0][0]), "{PAGE}[ / ]{COUNT}");
  EXPECT_EQ(layout.footer[0][0].align, TextAlign::Right);
  EXPECT_FLOAT_EQ(layout.header_distance, 32);
}

TEST(Running, RepeatsMustStandInPlaceOnEnoughPages) {
  // Four pages need three repeats; a piece that moves down by 4 points is not the same place.
  std::vector<PageBuilder> pages(4);
  for (int p = 0; p < 4; ++p) {
    pages[p].text("Body", 72, 300);
    pages[p].line_end();
    if (p < 2) pages[p].text("Twice", 72, 40, 10);
    pages[p].line_end();
    pages[p].text("Moving", 72, 760 + 4.0f * p, 10);
    pages[p].line_end();
    pages[p].text("Sideways", 72 + 1.0f * p, 30, 10);  // its left edge stays within 3 points
  }
  const auto layout = analyze(pages);
  EXPECT_TRUE(layout.footer.empty());
  ASSERT_EQ(layout.header.size(), 1u);
  EXPECT_EQ(pieces_text(layout.header[0][0]), "[Sideways]");
  EXPECT_EQ(block_texts(layout.pages[0]), (std::vector<std::string>{"P Twice", "P Body", "P Moving"}));
}

TEST(Running, AHeaderIsWhatEveryPageShows) {
  // A form's title on its three pages, its part's name on the first two only, and the last
  // page's own name where the others have none: Word repeats its header on every page, so the
  // part's name stays on its pages; the first page alone may lack the header.
  std::vector<PageBuilder> pages(3);
  for (int p = 0; p < 3; ++p) {
    pages[p].text("Annual Report", 200, 40, 10);
    pages[p].line_end();
    if (p < 2) pages[p].text("Part A", 450, 60, 10);
    if (p == 2) pages[p].text("Notice", 72, 60, 10);
    pages[p].line_end();
    pages[p].text("Body", 72, 300);
  }
  const auto layout = analyze(pages);
  ASSERT_EQ(layout.header.size(), 1u);
  EXPECT_EQ(pieces_text(layout.header[0][0]), "[Annual Report]");
  EXPECT_EQ(block_texts(layout.pages[0]), (std::vector<std::string>{"P Part A", "P Body"}));
  EXPECT_EQ(block_texts(layout.pages[2]), (std::vector<std::string>{"P Notice", "P Body"}));
  std::vector<PageBuilder> title_page(3);
  for (int p = 0; p < 3; ++p) {
    if (p > 0) title_page[p].text("Annual Report", 200, 40, 10);
    title_page[p].line_end();
    title_page[p].text("Body", 72, 300);
  }
  const auto titled = analyze(title_page);
  ASSERT_EQ(titled.header.size(), 1u);
  EXPECT_EQ(pieces_text(titled.header[0][0]), "[Annual Report]");
}

TEST(Running, PagesWithNoOtherTextKeepIt) {
  // One line at the top of every page, and other text on one page only: taking the line away
  // would leave most pages without text, so it is what the pages say.
  std::vector<PageBuilder> pages(4);
  for (auto& page : pages) page.text("habibi", 72, 40, 10);
  pages[1].line_end();
  pages[1].text("Body", 72, 300);
  const auto layout = analyze(pages);
  EXPECT_TRUE(layout.header.empty());
  EXPECT_EQ(block_texts(layout.pages[0]), (std::vector<std::string>{"P habibi"}));
  EXPECT_EQ(block_texts(layout.pages[1]), (std::vector<std::string>{"P habibi", "P Body"}));
}

TEST(Running, OnlyWholeLinesInAZoneAndOnePageIsNeverSearched) {
  std::vector<PageBuilder> pages(2);
  for (auto& b : pages) {
    b.text("Straddles", 72, 675, 100);  // top above 0.85 of the height, bottom below it
    b.line_end();
    b.text("Line one", 72, 30, 10);
    b.text("right", 450, 30, 10);
    b.line_end();
    b.text("Line two", 72, 45, 10);
  }
  auto layout = analyze(pages);
  ASSERT_EQ(layout.header.size(), 2u);
  ASSERT_EQ(layout.header[0].size(), 2u);
  EXPECT_EQ(layout.header[0][1].align, TextAlign::Right);
  EXPECT_EQ(block_texts(layout.pages[0]), std::vector<std::string>{"P Straddles"});

  PageBuilder single;
  single.text("Page 1", 280, 760, 10);
  layout = analyze({single});
  EXPECT_TRUE(layout.footer.empty());
  EXPECT_EQ(block_texts(layout.pages[0]), std::vector<std::string>{"P Page 1"});
}

TEST(Running, OnlyNumbersThatFollowThePagesBecomeFields) {
  // Five pages whose footer (and header) print a number: a field only where it is each page's
  // own number, or the page count beside it; any other changing number stays each page's text.
  struct Case {
    const char* what;
    std::string (*footer)(int page);  // page from 1
    std::string field;                // the running footer, or "" when there is none
  };
  const Case cases[] = {
      {"the page's own count", [](int p) { return std::to_string(p); }, "{PAGE}"},
      {"with the count", [](int p) { return "Page " + std::to_string(p) + " of 5"; }, "[Page ]{PAGE}[ of ]{COUNT}"},
      {"an article printed on pages 361 to 365", [](int p) { return std::to_string(360 + p); }, ""},
      {"one behind the page", [](int p) { return "Salad " + std::to_string(p - 1); }, ""},
      {"the same number throughout", [](int) { return std::string("Page 1"); }, "[Page 1]"},
  };
  for (const Case& c : cases) {
    std::vector<PageBuilder> pages(5);
    for (int p = 0; p < 5; ++p) {
      pages[p].text("Body text of the page", 72, 300);
      pages[p].line_end();
      pages[p].text(c.footer(p + 1), 280, 760, 10);
    }
    const auto layout = analyze(pages);
    if (c.field.empty()) {
      EXPECT_TRUE(layout.footer.empty()) << c.what;
      for (int p = 0; p < 5; ++p)
        EXPECT_EQ(block_texts(layout.pages[p]),
                  (std::vector<std::string>{"P Body text of the page", "P " + c.footer(p + 1)}))
            << c.what;
    } else {
      ASSERT_EQ(layout.footer.size(), 1u) << c.what;
      EXPECT_EQ(pieces_text(layout.footer[0][0]), c.field) << c.what;
      for (const auto& page : layout.pages)
        EXPECT_EQ(block_texts(page), std::vector<std::string>{"P Body text of the page"}) << c.what;
    }
  }
}

TEST(Running, TwoHeaderLinesOneNumberedOneFixed) {
  // "Page n" above "Page 1" on every page: the first line numbers the pages, the second does not.
  std::vector<PageBuilder> pages(4);
  for (int p = 0; p < 4; ++p) {
    pages[p].text("Page " + std::to_string(p + 1), 72, 30, 10);
    pages[p].line_end();
    pages[p].text("Page 1", 72, 60, 10);
    pages[p].line_end();
    pages[p].text("Body", 72, 300);
  }
  const auto layout = analyze(pages);
  ASSERT_EQ(layout.header.size(), 2u);
  EXPECT_EQ(pieces_text(layout.header[0][0]), "[Page ]{PAGE}");
  EXPECT_EQ(pieces_text(layout.header[1][0]), "[Page 1]");
}

TEST(Running, TableRowsInTheTopZoneStayInTheirTable) {
  // A report whose table starts at the top of every page: its dates and counts change, and a
  // status repeats in the same place; the rows stay whole and nothing is a running header.
  std::vector<PageBuilder> pages(4);
  for (int p = 0; p < 4; ++p) {
    for (int row = 0; row < 6; ++row) {
      const float baseline = 30 + 14.0f * static_cast<float>(row);
      const int n = 10 * p + row;
      pages[p].text("07/" + std::to_string(10 + n) + "/2015", 30, baseline, 9);
      pages[p].text(std::to_string(100 + 7 * n), 200, baseline, 9);
      pages[p].text(row == 0 ? "Layoff Permanent" : "Closure Permanent", 300, baseline, 9);
      pages[p].line_end();
    }
  }
  const auto layout = analyze(pages);
  EXPECT_TRUE(layout.header.empty());
  for (int p = 0; p < 4; ++p) {
    ASSERT_EQ(layout.pages[p].blocks.size(), 1u) << p;
    const auto* table = std::get_if<TableBlock>(&layout.pages[p].blocks[0]);
    ASSERT_NE(table, nullptr) << p;
    ASSERT_EQ(table->rows.size(), 6u) << p;
    EXPECT_EQ(run_texts(table->rows[0][0]), "07/" + std::to_string(10 + 10 * p) + "/2015");
    EXPECT_EQ(run_texts(table->rows[0][1]), std::to_string(100 + 70 * p));
    EXPECT_EQ(run_texts(table->rows[0][2]), "Layoff Permanent");
  }
}

// Pages of lines made directly (no glyphs): a header and a numbered footer on every page, and a
// body line between them.
std::vector<PageLines> shared_header_pages(std::size_t count) {
  std::vector<PageLines> pages(count);
  for (std::size_t p = 0; p < count; ++p) {
    pages[p].width = 612;
    pages[p].height = 792;
    PageBuilder b;
    b.text("Annual Report", 72, 40, 10);
    b.line_end();
    b.text("Body text of this page", 72, 300);
    b.line_end();
    b.text("Page " + std::to_string(p + 1), 280 - (p + 1 >= 10 ? 2.5f : 0.0f), 760, 10);
    pages[p].lines = page_lines(b.page, PageRules{}).lines;
  }
  return pages;
}

TEST(Running, DetectionWorkFollowsThePages) {
  // The same header on every page: eight times the pages, about eight times the work.
  RunningWork small, large;
  const auto few = detect_running_pieces(shared_header_pages(250), &small);
  const auto many = detect_running_pieces(shared_header_pages(2000), &large);
  EXPECT_EQ(few.size(), 2u * 250);
  EXPECT_EQ(many.size(), 2u * 2000);
  EXPECT_GT(small.steps, 0u);
  EXPECT_LE(large.steps, 12 * small.steps) << small.steps << " steps for 250 pages, " << large.steps << " for 2000";
}

TEST(Running, ManyPagesSharingAHeaderFinishWithinACpuBound) {
  // 30,000 pages under a CPU-time limit the comparison of every pair of occurrences of a key
  // would pass many times over.
  const auto pages = shared_header_pages(30000);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{15, 15};
    ::setrlimit(RLIMIT_CPU, &limit);
    const auto marked = detect_running_pieces(pages);
    ::_exit(marked.size() == 2 * pages.size() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The detection's rules taken literally, every occurrence against every other: what the
// detection must mark on small documents.
std::vector<MarkedPiece> running_by_every_pair(const std::vector<PageLines>& pages) {
  struct Seen {
    MarkedPiece at;
    float x0, x1, top;
    std::string key, text, reading;
    bool kept = true;
  };
  const auto threshold = static_cast<std::size_t>(std::max(2.0f, std::ceil(0.6f * static_cast<float>(pages.size()))));
  std::vector<Seen> all;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (std::size_t l = 0; l < pages[p].lines.size(); ++l) {
      const TextLine& line = pages[p].lines[l];
      if (!(line.bottom <= 0.15f * pages[p].height) && !(line.top >= 0.85f * pages[p].height)) continue;
      for (std::size_t w = 0; w < line.pieces.size(); ++w) {
        const std::string text = piece_text(line.pieces[w]);
        const std::string key = running_text_key(text);
        if (!key.empty())
          all.push_back({{p, l, w}, line.pieces[w].x0, line.pieces[w].x1, line.pieces[w].top, key, text, {}});
      }
    }
  // The reading: each number that changes within its key and is the page's own number as "#".
  auto numbers = [](const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] < '0' || text[i] > '9') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      out.push_back(text.substr(i, j - i));
      i = j;
    }
    return out;
  };
  for (auto& r : all) {
    const auto mine = numbers(r.text);
    std::string reading;
    for (std::size_t t = 0; t < mine.size(); ++t) {
      bool varies = false;
      for (const auto& q : all)
        if (q.key == r.key) varies = varies || numbers(q.text)[t] != mine[t];
      reading += (varies && mine[t] == std::to_string(r.at.page + 1) ? std::string("#") : mine[t]) + ",";
    }
    r.reading = reading;
  }
  auto near = [](const Seen& a, const Seen& b) {
    if (&a == &b) return true;
    if (std::fabs(a.top - b.top) > 3) return false;
    return std::fabs(a.x0 - b.x0) <= 3 || std::fabs(a.x1 - b.x1) <= 3 ||
           std::fabs((a.x0 + a.x1) / 2 - (b.x0 + b.x1) / 2) <= 3;
  };
  auto pages_near = [&](const Seen& r, bool alike) {
    std::set<std::size_t> on;
    for (const auto& q : all)
      if (q.key == r.key && q.kept && near(r, q) && (!alike || q.reading == r.reading)) on.insert(q.at.page);
    return on.size();
  };
  std::vector<std::size_t> first(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) first[i] = pages_near(all[i], false);
  for (std::size_t i = 0; i < all.size(); ++i) all[i].kept = first[i] >= threshold;
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& r : all)
      if (r.kept && pages_near(r, true) < threshold) r.kept = false, changed = true;
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> on_line;
    for (const auto& r : all)
      if (r.kept) ++on_line[{r.at.page, r.at.line}];
    for (auto& r : all)
      if (r.kept && 2 * on_line[{r.at.page, r.at.line}] < pages[r.at.page].lines[r.at.line].pieces.size())
        r.kept = false, changed = true;
    // A key kept in a zone on fewer than 90 % of the pages with text there (the first aside).
    for (const bool top : {true, false}) {
      auto in_zone = [&](const Seen& r) { return (r.top < 0.5f * pages[r.at.page].height) == top; };
      std::set<std::size_t> zone;
      std::map<std::string, std::set<std::size_t>> of_key;
      for (const auto& r : all) {
        if (!in_zone(r) || r.at.page == 0) continue;
        zone.insert(r.at.page);
        if (r.kept) of_key[r.key].insert(r.at.page);
      }
      for (auto& r : all)
        if (r.kept && in_zone(r) && of_key[r.key].size() * 10 < zone.size() * 9) r.kept = false, changed = true;
    }
  }
  std::vector<MarkedPiece> marked;
  for (const auto& r : all)
    if (r.kept) marked.push_back(r.at);
  std::sort(marked.begin(), marked.end());
  return marked;
}

TEST(Running, PlacesNearCellEdgesMatchEveryPairCompared) {
  // Pieces jittered around the 3-point cells the detection looks places up in, numbers that
  // follow the pages or not, several pieces on one line, and texts on some pages only: the same
  // marks as comparing every pair.
  std::uint32_t seed = 12345;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 60; ++round) {
    const std::size_t count = 2 + next(9);
    std::vector<PageBuilder> builders(count);
    for (std::size_t p = 0; p < count; ++p) {
      PageBuilder& b = builders[p];
      const float jitter = static_cast<float>(next(80)) / 10.0f - 4.0f;
      const float drop = static_cast<float>(next(70)) / 10.0f - 3.5f;
      const char* heads[] = {"Report", "Chapter 3", "Page"};
      b.text(heads[next(3)], 72 + jitter, 40 + drop, 10);
      if (next(2) == 0) b.text("Section " + std::to_string(next(2) == 0 ? p + 1 : 7), 400 + drop, 40 + jitter / 2, 10);
      b.line_end();
      b.text("Body text of this page", 72, 300);
      b.line_end();
      const std::string number = next(4) == 0 ? std::to_string(next(5)) : std::to_string(p + 1);
      b.text(number + " / " + std::to_string(count), 290 + jitter * (next(2) == 0 ? 1.0f : 0.2f), 760 + drop, 10);
    }
    std::vector<PageLines> pages;
    for (auto& b : builders) pages.push_back(page_lines(b.page, PageRules{}));
    EXPECT_EQ(detect_running_pieces(pages), running_by_every_pair(pages)) << "round " << round;
  }
}

// ---- Headings and lists.

// A body paragraph of lines of 11 pt text from `baseline`, 14 pt apart.
float body(PageBuilder& b, float baseline, int lines = 3, float x = 72) {
  for (int i = 0; i < lines; ++i) {
    b.text("The body text goes on and on across the whole width of the column here", x, baseline);
    b.line_end();
    baseline += 14;
  }
  return baseline;
}

TEST(Headings, SizesGiveLevels) {
  PageBuilder b;
  b.text("Title", 72, 60, 18);
  b.line_end();
  float y = body(b, 100);
  b.text("Subtitle", 72, y + 20, 14);
  b.line_end();
  body(b, y + 50);
  const auto layout = analyze({b});
  EXPECT_EQ(layout.heading_sizes, (std::vector<float>{18, 14}));
  const auto texts = block_texts(layout.pages[0]);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "H1 Title");
  EXPECT_EQ(texts[2], "H2 Subtitle");
}

TEST(Headings, NearSizesCountOnceAndOnlyFiveAreKept) {
  HeadingSizes sizes{{20, 18, 16, 14, 13}, false};
  EXPECT_EQ(heading_level(HeadingKind::Size, 18.5f, sizes), 2);
  EXPECT_EQ(heading_level(HeadingKind::Size, 12.5f, sizes), 5);  // 13 is within 0.6
  EXPECT_EQ(heading_level(HeadingKind::Size, 12.0f, sizes), 5);  // cut away: the last level
  EXPECT_EQ(heading_level(HeadingKind::Bold, 11.0f, sizes), 6);
  EXPECT_EQ(heading_level(HeadingKind::Bold, 11.0f, HeadingSizes{{20, 16}, true}), 3);

  PageBuilder b;
  float y = 60;
  for (float size : {30.0f, 28.0f, 26.0f, 24.0f, 22.0f, 20.0f, 18.0f, 18.5f}) {
    b.text("Heading", 72, y, size);
    b.line_end();
    y = body(b, y + 40, 1);
  }
  const auto layout = analyze({b});
  EXPECT_EQ(layout.heading_sizes, (std::vector<float>{30, 28, 26, 24, 22}));
  const auto texts = block_texts(layout.pages[0]);
  EXPECT_EQ(texts[10], "H5 Heading");  // 20 pt, cut away
  EXPECT_EQ(texts[14], "H5 Heading");  // 18.5 pt, counted with 18
}

TEST(Headings, BoldLinesAreHeadingsWhenTheyStandAlone) {
  struct Case {
    const char* what;
    std::string text;
    float next_gap;
    bool next_bold;
    bool heading;
  };
  const Case cases[] = {
      {"alone", "Introduction", 30, false, true},
      {"followed closely by bold", "Introduction", 14, true, false},
      {"ends with a full stop", "A sentence.", 30, false, false},
      {"ends with a comma", "Items,", 30, false, false},
      {"digits only", "2024", 30, false, false},
      {"too long", std::string(81, 'a'), 30, false, false},
  };
  for (const auto& c : cases) {
    PageBuilder b;
    float y = body(b, 60, 3);
    b.text(c.text, 72, y + 10, 11, true);
    b.line_end();
    b.text("Next line of the text", 72, y + 10 + c.next_gap, 11, c.next_bold);
    b.line_end();
    body(b, y + 10 + c.next_gap + 30, 2);
    const auto texts = block_texts(analyze({b}).pages[0]);
    const bool found = std::find(texts.begin(), texts.end(), "H1 " + c.text) != texts.end();
    EXPECT_EQ(found, c.heading) << c.what;
  }
}

TEST(Headings, TwoPiecesAreNeverAHeading) {
  PageBuilder b;
  b.text("Big", 72, 60, 18);
  b.text("Split", 400, 60, 18);
  b.line_end();
  body(b, 100);
  const auto texts = block_texts(analyze({b}).pages[0]);
  EXPECT_EQ(texts[0], "P Big\\tSplit");
}

TEST(Headings, HeadingLinesOfOneLevelFormOneBlock) {
  PageBuilder b;
  b.text("A long title", 72, 60, 20);
  b.line_end();
  b.text("on two lines", 72, 84, 20);  // 1.2 sizes below
  b.line_end();
  b.text("Bold subtitle", 72, 110, 11, true);
  b.line_end();
  body(b, 140);
  const auto texts = block_texts(analyze({b}).pages[0]);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "H1 A long title on two lines");
  EXPECT_EQ(texts[1], "H2 Bold subtitle");
}

TEST(Headings, ListMarkers) {
  struct Case {
    const char* text;
    bool item;
  };
  for (const Case& c :
       {Case{"\xE2\x80\xA2 item", true}, Case{"- item", true}, Case{"1. item", true}, Case{"12. item", true},
        Case{"a) item", true}, Case{"(iv) item", true}, Case{"  * x", true}, Case{"\xE2\x80\xA2item", false},
        Case{"A. item", false}, Case{"IV. item", false}, Case{"12345. item", false}, Case{"-", false}, Case{"", false},
        Case{"1 item", false}, Case{"ab) item", false}}) {
    EXPECT_EQ(is_list_item(c.text), c.item) << c.text;
  }
}

TEST(Headings, FontFamilies) {
  struct Case {
    const char* name;
    const char* family;
  };
  for (const Case& c : {Case{"ABCDEF+Helvetica-Bold", "Arial"}, Case{"abcdef+CMR10", "abcdef+CMR10"},
                        Case{"TimesNewRomanPS-BoldMT", "Times New Roman"}, Case{"Courier", "Courier New"},
                        Case{"FooSansMTMT", "FooSans"}, Case{"BarPS,Bold", "Bar"}, Case{"ABCDEF+CMR10", "CMR10"},
                        Case{"GaramondPremrPro", "Garamond"}}) {
    EXPECT_EQ(font_family_of_name(c.name), c.family) << c.name;
  }
  EXPECT_EQ(dominant_family({{"Arial", 5}, {"Calibri", 5}, {"", 9}}), "Arial");
  EXPECT_FALSE(dominant_family({}));
}

// ---- Paragraphs.

ParagraphBlock only_paragraph(const PageBuilder& b) {
  const auto layout = analyze({b});
  for (const auto& block : layout.pages.at(0).blocks)
    if (const auto* p = std::get_if<ParagraphBlock>(&block)) return *p;
  ADD_FAILURE() << "no paragraph";
  return {};
}

TEST(Paragraphs, LongLinesAreFoundByTheirLeftEdge) {
  // The widest line starting within 2 points of an edge, on a page or on any, as going through
  // every line finds it (edges exactly 2 points away included, lines that are not numbers never).
  std::vector<LongLine> lines;
  std::uint32_t seed = 7;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 400; ++i)
    lines.push_back({next(6), 60 + static_cast<float>(next(40)) / 2, 200 + static_cast<float>(next(400))});
  lines.push_back({2, std::nanf(""), 900});
  lines.push_back({3, 70, std::nanf("")});
  const LongLineIndex index(lines);
  for (float left = 55; left <= 85; left += 0.25f) {
    for (std::size_t page = 0; page < 7; ++page) {
      float on_page = -std::numeric_limits<float>::infinity(), anywhere = on_page;
      for (const auto& line : lines) {
        if (!(std::fabs(line.x0 - left) <= 2) || std::isnan(line.x1)) continue;
        anywhere = std::max(anywhere, line.x1);
        if (line.page == page) on_page = std::max(on_page, line.x1);
      }
      EXPECT_EQ(index.widest_on_page(left, page), on_page) << left << " on page " << page;
      EXPECT_EQ(index.widest_anywhere(left), anywhere) << left;
    }
  }
  EXPECT_EQ(index.widest_anywhere(std::nanf("")), -std::numeric_limits<float>::infinity());
}

TEST(Paragraphs, WrappedLinesReadOnAndShortOnesBreak) {
  PageBuilder wrapped;
  body(wrapped, 100, 3);
  const auto p = only_paragraph(wrapped);
  EXPECT_EQ(std::count_if(p.runs.begin(), p.runs.end(),
                          [](const InlineRun& r) { return r.kind == InlineRun::Kind::LineBreak; }),
            0);
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(std::count(p.runs[0].text.begin(), p.runs[0].text.end(), ' '),
            3 * 14 + 2);  // the words' own spaces and two joints

  PageBuilder address;
  body(address, 60, 2);
  for (const char* line : {"Jane Doe", "1 Main Street", "Springfield"}) {
    static float y = 200;
    address.text(line, 72, y);
    address.line_end();
    y += 14;
  }
  const auto layout = analyze({address});
  const auto& block = std::get<ParagraphBlock>(layout.pages[0].blocks.back());
  EXPECT_EQ(run_texts(block.runs), "Jane Doe\\n1 Main Street\\nSpringfield");
}

TEST(Paragraphs, HyphensOfDividedWords) {
  struct Case {
    const char* second;
    const char* joined;
  };
  const std::string first = "The body text goes on and on across the whole width of the column her-";
  for (const Case& c : {Case{"ments follow",
                             "her"
                             "ments follow"},
                        Case{"Ments follow", "her- Ments follow"}, Case{"2 follow", "her- 2 follow"}}) {
    PageBuilder b;
    body(b, 60, 2);
    // As long as the body lines above: the line was wrapped.
    b.text(first, 72, 200);
    b.line_end();
    b.text(c.second, 72, 214);
    const auto layout = analyze({b});
    const auto& block = std::get<ParagraphBlock>(layout.pages[0].blocks.back());
    // The first line is shorter than the margin by less than a word, so it counts as wrapped.
    EXPECT_EQ(run_texts(block.runs), first.substr(0, first.size() - 4) + c.joined) << c.second;
  }
}

TEST(Paragraphs, PiecesOfOneLineAreTabbed) {
  PageBuilder b;
  b.text("Label", 72, 100);
  b.text("Value", 400, 100);
  EXPECT_EQ(run_texts(only_paragraph(b).runs), "Label\\tValue");
}

TEST(Paragraphs, Indents) {
  PageBuilder first;
  body(first, 60, 2);
  first.text("Indented first line of a paragraph that goes on", 90, 120);
  first.line_end();
  body(first, 134, 2);
  auto layout = analyze({first});
  auto block = std::get<ParagraphBlock>(layout.pages[0].blocks.back());
  EXPECT_FLOAT_EQ(block.first_indent, 18);
  EXPECT_FLOAT_EQ(block.left_indent, 0);

  PageBuilder slight;
  body(slight, 60, 2);
  slight.text("Slightly indented first line of a paragraph that goes on", 77, 120);
  slight.line_end();
  body(slight, 134, 2);
  layout = analyze({slight});
  block = std::get<ParagraphBlock>(layout.pages[0].blocks.back());
  EXPECT_FLOAT_EQ(block.first_indent, 0);

  PageBuilder quoted;
  body(quoted, 60, 4);
  body(quoted, 130, 3, 108);
  layout = analyze({quoted});
  block = std::get<ParagraphBlock>(layout.pages[0].blocks.back());
  EXPECT_FLOAT_EQ(block.left_indent, 36);

  PageBuilder centred;
  body(centred, 60, 4);
  PageBuilder measure;
  const float right = measure.text("The body text goes on and on across the whole width of the column here", 72, 0);
  centred.text("Centred", (72 + right) / 2 - 19.25f, 140);
  centred.line_end();
  layout = analyze({centred});
  block = std::get<ParagraphBlock>(layout.pages[0].blocks.back());
  EXPECT_EQ(block.align, TextAlign::Center);
  EXPECT_FLOAT_EQ(block.left_indent, 0);
}

// ---- Paragraph grouping and reading order.

TEST(Blocks, LinePitchSeparatesParagraphs) {
  PageBuilder b;
  float y = body(b, 60, 6);      // the pitch: 14
  b.text("Near", 72, y + 3.5f);  // 1.25 pitches after the last body line
  b.line_end();
  b.text("Far", 72, y + 3.5f + 18.2f);  // 1.3 pitches
  b.line_end();
  const auto texts = block_texts(analyze({b}).pages[0]);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].ends_with(" Near"));
  EXPECT_EQ(texts[1], "P Far");
}

TEST(Blocks, ListItemsAndIndentBreaks) {
  PageBuilder b;
  float y = body(b, 60, 3);
  b.text("\xE2\x80\xA2 first item of a list", 72, y);
  b.line_end();
  b.text("continued under its text", 80, y + 14);
  b.line_end();
  b.text("\xE2\x80\xA2 second item", 72, y + 28);
  b.line_end();
  const auto texts = block_texts(analyze({b}).pages[0]);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "P \xE2\x80\xA2 first item of a list\\ncontinued under its text");
  EXPECT_EQ(texts[2], "P \xE2\x80\xA2 second item");
}

TEST(Blocks, LinesGoingUpAndHeadingsStartNewBlocks) {
  PageBuilder b;
  b.text("Lower line", 72, 200);
  b.line_end();
  b.text("Upper line", 72, 100);  // sorted first; the next one moves down 100 pt
  b.line_end();
  EXPECT_EQ(block_texts(analyze({b}).pages[0]), (std::vector<std::string>{"P Upper line", "P Lower line"}));
}

TEST(Blocks, TwoColumnPagesReadColumnByColumn) {
  const std::string left = "left column text line";  // 21 characters
  const std::string right = "right column text line";
  for (int gutters : {3, 4}) {
    PageBuilder b;
    b.text("A title across both columns of the page", 150, 60, 11);
    b.line_end();
    for (int i = 0; i < gutters; ++i) {
      b.text(left + std::to_string(i), 72, 100 + 14.0f * i);
      b.text(right + std::to_string(i), 220, 100 + 14.0f * i);
      b.line_end();
    }
    PageLines lines = page_lines(b.page, {});
    auto ordered = two_column_order(lines.lines);
    std::vector<std::string> texts;
    for (const auto& l : ordered) texts.push_back(line_text(l));
    if (gutters == 3) {
      EXPECT_EQ(texts.size(), 4u);
      continue;
    }
    ASSERT_EQ(texts.size(), 9u);
    EXPECT_EQ(texts[0], "A title across both columns of the page");
    EXPECT_EQ(texts[1], left + "0");
    EXPECT_EQ(texts[4], left + "3");
    EXPECT_EQ(texts[5], right + "0");
  }
  auto [l, r] = partition_by_split({TextPiece{{}, 300, 400}}, 200);
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(r.size(), 1u);
}

TEST(Blocks, TableCellsAndFarApartFieldsAreNoColumns) {
  auto unchanged = [](const PageBuilder& b) {
    PageLines lines = page_lines(b.page, {});
    std::vector<std::string> before, after;
    for (const auto& l : lines.lines) before.push_back(line_text(l));
    for (const auto& l : two_column_order(lines.lines)) after.push_back(line_text(l));
    return before == after;
  };
  // A table whose last two columns hold long cells a gutter's width apart, its first two short
  // ones: its rows stay rows.
  PageBuilder table;
  for (int i = 0; i < 12; ++i) {
    const float y = 100 + 14.0f * i;
    table.text("Jha alternate " + std::to_string(i), 72, y);
    table.text("set " + std::to_string(i), 180, y);
    table.text("aaaa bbbb cccc dddd e" + std::to_string(i), 230, y);
    table.text("ffff gggg hhhh iiii j" + std::to_string(i), 370, y);
    table.line_end();
  }
  EXPECT_TRUE(unchanged(table));
  // A form's long field names in three columns, each a dozen sizes from the next.
  PageBuilder form;
  for (int i = 0; i < 8; ++i) {
    const float y = 100 + 20.0f * i;
    for (float x : {56.0f, 220.0f, 383.0f}) form.text("AlignLeft-Border_Small-Filled" + std::to_string(i), x, y, 6);
    form.line_end();
  }
  EXPECT_TRUE(unchanged(form));
}

TEST(Blocks, BlankBandsAcrossColumnsPartThemAndJoinedLinesAreCut) {
  // Two rows of stanzas side by side, a blank band between the rows: each row is read left
  // then right. One left line reaches so near its right neighbour that the page draws the two
  // as one piece: it is cut at the gutter.
  auto left_text = [](int row, int i) {
    return std::string(row == 1 && i == 2 ? "the left stanza line a " : "the left stanza line ") + std::to_string(row) +
           std::to_string(i);
  };
  auto right_text = [](int row, int i) { return "the right stanza line " + std::to_string(row) + std::to_string(i); };
  PageBuilder b;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 4; ++i) {
      const float y = 100 + 100.0f * row + 14.0f * i;
      const float end = b.text(left_text(row, i), 72, y);
      b.text(right_text(row, i), row == 1 && i == 2 ? end + 11 : 220, y);
      b.line_end();
    }
  PageLines lines = page_lines(b.page, {});
  ASSERT_EQ(lines.lines[6].pieces.size(), 1u);  // the joined line
  std::vector<std::string> texts;
  for (const auto& l : two_column_order(lines.lines)) texts.push_back(line_text(l));
  std::vector<std::string> expected;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 4; ++i) expected.push_back(left_text(row, i));
    for (int i = 0; i < 4; ++i) expected.push_back(right_text(row, i));
  }
  EXPECT_EQ(texts, expected);
}

TEST(Blocks, ColumnsWhoseBaselinesDoNotMeetUnderAListing) {
  // A listing across the page (short code pieces and their comments), then two columns whose
  // lines sit 4 points apart (not on one baseline), the left one ending a paragraph on a short
  // line.
  PageBuilder b;
  for (int i = 0; i < 8; ++i) {
    b.text("v" + std::to_string(i) + " := ld s[7]", 72, 60 + 12.0f * i, 9);
    b.text("// load the primes from the activation record", 200, 60 + 12.0f * i, 9);
    b.line_end();
  }
  const std::string left = "the left column goes on with its text ";
  const std::string right = "the right column reads after the left ";
  for (int i = 0; i < 12; ++i) {
    b.text(i == 11 ? std::string("its end.") : left + std::to_string(i), 72, 200 + 14.0f * i);
    b.line_end();
    b.text(right + std::to_string(i), 300, 204 + 14.0f * i);
    b.line_end();
  }
  const auto layout = analyze({b});
  const auto& page = layout.pages[0];
  std::string text;
  for (const auto& t : block_texts(page)) text += t + "\n";
  const auto first_right = text.find(right + "0");
  ASSERT_NE(first_right, std::string::npos) << text;
  EXPECT_EQ(text.find(left, first_right), std::string::npos) << text;  // no left line after the right column began
  EXPECT_LT(text.find("its end."), first_right) << text;
  EXPECT_EQ(text.rfind("T\n", 0), 0u) << text;  // the listing, a table, comes first
  ASSERT_EQ(page.column_runs.size(), 1u);
  const ColumnRun& run = page.column_runs.front();
  EXPECT_EQ(run.end, page.blocks.size());
  EXPECT_LT(run.first, run.right_first);
  EXPECT_LT(run.right_first, run.end);
  EXPECT_FLOAT_EQ(run.left.left, 72);
  EXPECT_FLOAT_EQ(run.right.left, 300);
  // The right column's paragraph is measured from its own left edge: no indent.
  const auto* right_paragraph = std::get_if<ParagraphBlock>(&page.blocks[run.right_first]);
  ASSERT_NE(right_paragraph, nullptr);
  EXPECT_FLOAT_EQ(right_paragraph->left_indent, 0);
}

TEST(Blocks, TablesSeparateBodyLines) {
  PageBuilder b;
  body(b, 60, 2);
  b.text("a", 72, 100);
  b.text("1", 300, 100);
  b.line_end();
  b.text("b", 72, 114);
  b.text("2", 300, 114);
  b.line_end();
  body(b, 128, 1);
  EXPECT_EQ(block_texts(analyze({b}).pages[0]).size(), 3u);
  EXPECT_EQ(block_texts(analyze({b}).pages[0])[1], "T");
}

TEST(Blocks, PicturesByPositionAndBackgrounds) {
  PageBuilder b;
  b.picture(72, 20, 200, 50);  // above all text
  body(b, 100, 2);
  b.picture(72, 300, 540, 500);  // below it
  b.picture(72, 600, 74, 700);   // thinner than 4 points
  b.picture(0, 0, 612, 792);     // a background under text
  auto texts = block_texts(analyze({b}).pages[0]);
  EXPECT_EQ(texts, (std::vector<std::string>{"I", texts[1], "I"}));

  PageBuilder scan;
  scan.picture(0, 0, 612, 792);
  const auto layout = analyze({scan});
  ASSERT_EQ(layout.pages[0].blocks.size(), 1u);
  const auto& picture = std::get<PictureBlock>(layout.pages[0].blocks[0]);
  EXPECT_EQ(picture.align, TextAlign::Center);
  EXPECT_FLOAT_EQ(picture.width, 612);
}

// ---- The driver.

TEST(Driver, EmptyDocument) {
  const auto layout = analyze({});
  EXPECT_TRUE(layout.pages.empty());
  EXPECT_TRUE(layout.heading_sizes.empty());
  EXPECT_FALSE(layout.font_family);
  EXPECT_FLOAT_EQ(layout.body_size, 11);
  EXPECT_FLOAT_EQ(layout.margin_left, 72);
  EXPECT_FLOAT_EQ(layout.margin_right, 140);
  EXPECT_FLOAT_EQ(layout.margin_top, 68);
  EXPECT_FLOAT_EQ(layout.margin_bottom, 68);
  EXPECT_FLOAT_EQ(layout.header_distance, 36);
  EXPECT_FLOAT_EQ(layout.footer_distance, 36);
}

TEST(Driver, MarginsAndStatistics) {
  struct Case {
    float top_baseline;
    float bottom_baseline;
    float left;
    float margin_top;
    float margin_bottom;
    float margin_left;
  };
  // A line's top is its baseline less 0.8 of 11 pt, its bottom the baseline and 0.2 of it; the
  // margins leave 4 pt above the highest line and below the lowest, from 18 to 144 pt.
  for (const Case& c :
       {Case{58.8f, 700, 72, 46, 85.8f, 72}, Case{18.8f, 780, 72, 18, 18, 72}, Case{100, 100, 200, 87.2f, 144, 144}}) {
    PageBuilder b;
    b.text("Some words", c.left, c.top_baseline);
    b.line_end();
    b.text("More words", c.left, c.bottom_baseline);
    const auto layout = analyze({b});
    EXPECT_NEAR(layout.margin_top, c.margin_top, 0.01) << c.top_baseline;
    EXPECT_NEAR(layout.margin_bottom, c.margin_bottom, 0.01) << c.bottom_baseline;
    EXPECT_FLOAT_EQ(layout.margin_left, c.margin_left);
  }
  PageBuilder sizes;
  sizes.text("aaaa", 72, 100, 10);
  sizes.line_end();
  sizes.text("bbbb", 72, 120, 12);
  EXPECT_FLOAT_EQ(analyze({sizes}).body_size, 10);
  PageBuilder fonts;
  fonts.page.fonts = {"ABCDEF+Helvetica", "Times-Roman"};
  fonts.text("Helvetica words", 72, 100, 11, false, false, 0);
  fonts.line_end();
  fonts.text("Tim", 72, 120, 11, false, false, 1);
  EXPECT_EQ(analyze({fonts}).font_family, "Arial");
}

TEST(Driver, AParagraphGoesOnOverThePageWhenItsSentenceDoes) {
  struct Case {
    const char* last_words;
    float next_x;
    bool runs_on;
  };
  for (const Case& c : {Case{"and the sentence goes on", 72, true}, Case{"ends here.", 72, false},
                        Case{"words divided in-", 72, true}, Case{"and goes on", 90, false}}) {
    std::vector<PageBuilder> pages(2);
    body(pages[0], 100);
    pages[0].text(c.last_words, 72, 142);
    pages[0].line_end();
    body(pages[1], 100, 1, c.next_x);
    body(pages[1], 114, 2);
    const auto layout = analyze(pages);
    ASSERT_EQ(layout.pages.size(), 2u);
    const auto* first = std::get_if<ParagraphBlock>(&layout.pages[1].blocks.front());
    ASSERT_NE(first, nullptr) << c.last_words;
    EXPECT_EQ(first->runs_on, c.runs_on) << c.last_words;
  }
}

TEST(Driver, TableLinesCountOnlyForTheTopMargin) {
  PageBuilder b;
  b.text("a", 300, 50, 20);
  b.text("b", 400, 50, 20);
  b.line_end();
  b.text("c", 300, 80, 20);
  b.text("d", 400, 80, 20);
  const auto layout = analyze({b});
  EXPECT_FLOAT_EQ(layout.body_size, 11);
  EXPECT_FLOAT_EQ(layout.margin_left, 72);
  EXPECT_FLOAT_EQ(layout.margin_top, 50 - 16 - 4);
  EXPECT_EQ(table_count(layout), 1u);
}

}  // namespace
}  // namespace vellum::convert
