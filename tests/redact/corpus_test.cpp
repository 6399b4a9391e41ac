// Real files: per page, the scan's hits of a word pdftotext reads there and a rectangle over the
// page's first line (on pages without text, over part of the page), redacted through the
// session; boxes over single lines of a two-column paper, also on a turned page; and the
// detectors' hits on a page LibreOffice writes. Held against pdftotext -bbox: every word lying
// wholly outside the areas is still there at the same place, and no word inside one is. The
// qpdf rule holds, and the still-readable check is never empty while pdftotext still reads text
// in an area. Damaged files answer an error or a redaction, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "redaction_check.hpp"
#include "vellum/session/detail/locks.hpp"
#include "vellum/session/lifecycle.hpp"
#include "vellum/testsupport/pattern.hpp"

namespace vellum::redact_tests {
namespace {

namespace ts = vellum::testsupport;

// Every page of the folders whose text the redaction is held to word by word; the first pages
// of the other folders.
constexpr std::size_t kFirstPages = 3;
std::size_t pages_checked(const std::string& relative, std::size_t pages) {
  for (const char* folder : {"plain/", "tables-columns/", "forms/"}) {
    if (relative.starts_with(folder)) return pages;
  }
  return std::min(pages, kFirstPages);
}

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // displayed points from the top left, as pdftotext -bbox gives them
};

std::vector<std::vector<Word>> words_of(const fs::path& pdf) {
  const auto run = ts::run_command({"pdftotext", "-cropbox", "-bbox", "-enc", "UTF-8", pdf.string(), "-"});
  std::vector<std::vector<Word>> pages;
  static const ts::Pattern word_re(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::size_t at = 0;
  const std::string& out = run.out;
  std::vector<std::size_t> starts;
  for (at = out.find("<page "); at != std::string::npos; at = out.find("<page ", at + 1)) starts.push_back(at);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::string body = out.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : out.size()) - starts[i]);
    std::vector<Word> words;
    for (const ts::Match& m : word_re.all(body)) {
      words.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    pages.push_back(std::move(words));
  }
  return pages;
}

bool plain_word(const std::string& text) {
  return text.size() >= 4 && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

// A displayed rectangle (from the top left) in the page's user space.
util::Rect user_of(const session::PageSizeDto& page, double x0, double top, double x1, double bottom) {
  const util::Rect shown{static_cast<float>(x0), static_cast<float>(page.height - bottom), static_cast<float>(x1),
                         static_cast<float>(page.height - top)};
  return page.frame().user_rect(shown);
}

// A user-space rectangle as pdftotext measures it on the displayed page, from the top left.
util::Rect shown_of(const session::PageSizeDto& page, const util::Rect& user) {
  const util::Rect d = page.frame().displayed_rect(user);
  return {d.x0, page.height - d.y1, d.x1, page.height - d.y0};
}

bool overlaps(const Word& w, const util::Rect& d) { return w.x0 < d.x1 && d.x0 < w.x1 && w.y0 < d.y1 && d.y0 < w.y1; }

// Each page's annotation rectangles in user space, as qpdf reads them.
std::vector<std::vector<util::Rect>> annotation_rects(const fs::path& pdf) {
  std::vector<std::vector<util::Rect>> out;
  const auto run = ts::run_command({"qpdf", "--json", pdf.string()});
  const auto doc = nlohmann::json::parse(run.out, nullptr, false);
  if (doc.is_discarded() || !doc.contains("pages")) return out;
  const auto& objects = doc["qpdf"][1];
  auto value = [&](const nlohmann::json& v) -> nlohmann::json {
    if (v.is_string() && objects.contains("obj:" + v.get<std::string>())) {
      const auto& entry = objects["obj:" + v.get<std::string>()];
      return entry.contains("value") ? entry["value"] : entry["stream"]["dict"];
    }
    return v;
  };
  for (const auto& page : doc["pages"]) {
    std::vector<util::Rect> rects;
    const auto dict = value(page["object"]);
    const auto annots = dict.contains("/Annots") ? value(dict["/Annots"]) : nlohmann::json::array();
    for (const auto& ref : annots) {
      const auto annot = value(ref);
      if (!annot.is_object() || !annot.contains("/Rect")) continue;
      const auto rect = value(annot["/Rect"]);
      if (!rect.is_array() || rect.size() != 4 || !rect[0].is_number()) continue;
      rects.push_back(util::Rect{rect[0].get<float>(), rect[1].get<float>(), rect[2].get<float>(), rect[3].get<float>()}
                          .normalised());
    }
    out.push_back(std::move(rects));
  }
  return out;
}

struct Planned {
  std::vector<services::RedactArea> areas;
  std::vector<util::Rect> shown;  // each area on the page as pdftotext measures it, top left origin
};

void add_area(Planned& plan, const session::PageSizeDto& page, std::uint32_t index, const util::Rect& user) {
  plan.areas.push_back({index, user});
  plan.shown.push_back(shown_of(page, user));
}

bool within(const Word& a, const Word& b, double by) {
  return std::abs(a.x0 - b.x0) <= by && std::abs(a.y0 - b.y0) <= by && std::abs(a.x1 - b.x1) <= by &&
         std::abs(a.y1 - b.y1) <= by;
}

bool lies_inside(const Word& w, const util::Rect& d) {
  return d.x0 <= w.x0 && w.x1 <= d.x1 && d.y0 <= w.y0 && w.y1 <= d.y1;
}

// Every word of the checked pages that lies wholly outside the page's areas (and outside what
// else may change there, in the same frame) is still there at the same place within half a
// point; no word that lies wholly inside an area is.
void expect_words_held(const std::vector<std::vector<Word>>& before, const std::vector<std::vector<Word>>& after,
                       const Planned& plan, std::size_t pages,
                       const std::vector<std::vector<util::Rect>>& spared = {}) {
  constexpr double kSamePlace = 0.5;
  for (std::size_t p = 0; p < std::min(pages, before.size()); ++p) {
    std::vector<Word> left = p < after.size() ? after[p] : std::vector<Word>{};
    std::vector<util::Rect> areas;
    for (std::size_t i = 0; i < plan.areas.size(); ++i) {
      if (plan.areas[i].page_index == p) areas.push_back(plan.shown[i]);
    }
    for (const Word& w : before[p]) {
      const bool inside =
          std::any_of(areas.begin(), areas.end(), [&](const util::Rect& a) { return lies_inside(w, a); });
      auto same = [&](const Word& o) { return o.text == w.text && within(o, w, kSamePlace); };
      if (inside) {
        EXPECT_TRUE(std::none_of(left.begin(), left.end(), same))
            << "page " << p + 1 << ": word '" << w.text << "' at " << w.x0 << "," << w.y0
            << " inside an area is still there";
        continue;
      }
      if (std::any_of(areas.begin(), areas.end(), [&](const util::Rect& a) { return overlaps(w, a); })) continue;
      if (p < spared.size() &&
          std::any_of(spared[p].begin(), spared[p].end(), [&](const util::Rect& a) { return overlaps(w, a); }))
        continue;
      const auto match = std::find_if(left.begin(), left.end(), same);
      if (match == left.end()) {
        std::string seen;
        for (const Word& o : left) {
          if (std::abs(o.y0 - w.y0) < 1 && o.x0 < w.x1 && w.x0 < o.x1) seen += " '" + o.text + "'";
        }
        ADD_FAILURE() << "page " << p + 1 << ": word '" << w.text << "' at " << w.x0 << "," << w.y0 << " " << w.x1
                      << "," << w.y1 << " outside every area is lost" << (seen.empty() ? "" : "; there now:" + seen);
      } else {
        left.erase(match);
      }
    }
  }
}

// The lines of a page's words as pdftotext orders them: a word joins the line of the words
// before it while its box shares their band (columns come one after the other).
std::vector<Word> lines_of(const std::vector<Word>& words) {
  std::vector<Word> lines;
  for (const Word& w : words) {
    if (!lines.empty() && w.y0 < lines.back().y1 && lines.back().y0 < w.y1 && w.x0 >= lines.back().x0) {
      Word& line = lines.back();
      line.x0 = std::min(line.x0, w.x0);
      line.x1 = std::max(line.x1, w.x1);
      line.y0 = std::min(line.y0, w.y0);
      line.y1 = std::max(line.y1, w.y1);
      line.text += " " + w.text;
    } else {
      lines.push_back(w);
    }
  }
  return lines;
}

class RedactionCorpus : public ts::CorpusFileTest {
 protected:
  void run_case(bool damaged);
};

void RedactionCorpus::run_case(bool damaged) {
  ts::TempDir run_dir;
  session::SessionState state(real_engine(), std::make_unique<session::DiskFileStore>(), run_dir.path());
  auto opened = session::session_open(state, input());
  if (!opened) {
    EXPECT_FALSE(opened.error().message().empty());
    return;
  }
  const auto before_words = words_of(input());
  const auto annotations = annotation_rects(input());
  Planned plan;
  const std::size_t pages = pages_checked(relative(), opened->page_sizes.size());
  for (std::uint32_t p = 0; p < pages; ++p) {
    const auto& page = opened->page_sizes[p];
    auto add = [&](const util::Rect& user) { add_area(plan, page, p, user); };
    const std::vector<Word> none;
    const auto& words = p < before_words.size() ? before_words[p] : none;
    if (words.empty()) {
      add(user_of(page, page.width * 0.25, page.height * 0.25, page.width * 0.5, page.height * 0.4));
      continue;
    }
    // The first line: the words whose boxes share the first word's band.
    const Word& first = words.front();
    Word line = first;
    for (const Word& w : words) {
      if (w.y0 < first.y1 && first.y0 < w.y1) {
        line.x0 = std::min(line.x0, w.x0);
        line.x1 = std::max(line.x1, w.x1);
      }
    }
    add(user_of(page, line.x0, line.y0, line.x1, line.y1));
    // A word of the page's own text: pdftotext reads annotation appearances too, the scan not.
    const auto in_annotation = [&](const Word& w) {
      if (p >= annotations.size()) return false;
      return std::any_of(annotations[p].begin(), annotations[p].end(),
                         [&](const util::Rect& a) { return overlaps(w, shown_of(page, a)); });
    };
    const auto word = std::find_if(words.begin(), words.end(),
                                   [&](const Word& w) { return plain_word(w.text) && !in_annotation(w); });
    if (word == words.end()) continue;
    auto scan =
        services::scan_for_redaction(*state.engine, *state.engine, {opened->handle, {}, {word->text}, true, true});
    ASSERT_TRUE(scan) << scan.error().message();
    bool found = false;
    for (const auto& hit : scan->candidates) {
      if (hit.page_index != p) continue;
      found = true;
      for (const auto& quad : hit.quads) add(quad);
    }
    EXPECT_TRUE(found || damaged) << "the scan finds no " << word->text << " on page " << p + 1;
  }
  if (plan.areas.empty()) return;

  const fs::path working = [&] {
    auto docs = session::detail::docs_lock(state).lock();
    return docs->at(opened->handle).working_path;
  }();
  const auto unredacted = ts::read_bytes(working);
  auto redacted = services::redact_areas(state, opened->handle, plan.areas, {1, 1, 1});
  if (!redacted) {
    // A file we cannot redact says why in a sentence, and stays as it was.
    EXPECT_FALSE(redacted.error().message().empty());
    EXPECT_EQ(ts::read_bytes(working), unredacted) << "a failed redaction changed the working copy";
    EXPECT_TRUE(damaged) << redacted.error().message();
    return;
  }
  auto readable = services::find_still_readable_areas(*state.engine, redacted->handle, plan.areas);
  ASSERT_TRUE(readable) << readable.error().message();

  const fs::path after = output("after.pdf");
  auto saved = session::session_save_as(state, redacted->handle, after);
  ASSERT_TRUE(saved) << saved.error().message();
  if (!damaged) {
    EXPECT_TRUE(ts::passes_qpdf_check(input_check(), after));
  }

  // pdftotext reading text in an area means the check must not call the file clean.
  for (std::size_t i = 0; i < plan.areas.size(); ++i) {
    const auto& r = plan.shown[i];
    const std::string page = std::to_string(plan.areas[i].page_index + 1);
    const auto cut =
        ts::run_command({"pdftotext", "-cropbox", "-enc", "UTF-8", "-f", page, "-l", page, "-x",
                         std::to_string(static_cast<int>(r.x0 + 1)), "-y", std::to_string(static_cast<int>(r.y0 + 1)),
                         "-W", std::to_string(std::max(1, static_cast<int>(r.x1 - r.x0) - 2)), "-H",
                         std::to_string(std::max(1, static_cast<int>(r.y1 - r.y0) - 2)), after.string(), "-"});
    const bool text_left = std::any_of(cut.out.begin(), cut.out.end(), [](unsigned char c) { return std::isalnum(c); });
    if (text_left) {
      EXPECT_FALSE(readable->empty()) << "pdftotext reads '" << cut.out << "' in area " << i << " of page " << page
                                      << " and the check found nothing";
    }
  }

  // Words outside the areas keep their text and place. Left out, named: words in annotations
  // over an area (those annotations go, appearance and all).
  if (damaged) return;
  std::vector<std::vector<util::Rect>> removed_annotations(pages);
  for (std::size_t p = 0; p < std::min(pages, annotations.size()); ++p) {
    const auto& page = opened->page_sizes[p];
    for (const auto& a : annotations[p]) {
      for (const auto& area : plan.areas) {
        const util::Rect r = area.rect.normalised();
        if (area.page_index == p && a.x0 < r.x1 && r.x0 < a.x1 && a.y0 < r.y1 && r.y0 < a.y1)
          removed_annotations[p].push_back(shown_of(page, a));
      }
    }
  }
  expect_words_held(before_words, words_of(after), plan, pages, removed_annotations);
}

class RedactionCorpusFiles : public RedactionCorpus {};
class RedactionDamagedFiles : public RedactionCorpus {};

TEST_P(RedactionCorpusFiles, ScanHitsAndFirstLine) { run_case(false); }
TEST_P(RedactionDamagedFiles, AnErrorOrARedaction) { run_case(true); }

// A file redacted through a session of its own: the areas plan makes of its pages and words,
// the result saved and its words held against the file's, every page.
void redact_and_hold(const fs::path& file,
                     const std::function<Planned(session::SessionState&, const session::DocInfo&,
                                                 const std::vector<std::vector<Word>>&)>& plan_for) {
  ts::TempDir run_dir;
  session::SessionState state(real_engine(), std::make_unique<session::DiskFileStore>(), run_dir.path());
  auto opened = session::session_open(state, file);
  ASSERT_TRUE(opened) << opened.error().message();
  const auto before = words_of(file);
  const Planned plan = plan_for(state, *opened, before);
  ASSERT_FALSE(plan.areas.empty());
  auto redacted = services::redact_areas(state, opened->handle, plan.areas, {1, 1, 1});
  ASSERT_TRUE(redacted) << redacted.error().message();
  auto readable = services::find_still_readable_areas(*state.engine, redacted->handle, plan.areas);
  ASSERT_TRUE(readable) << readable.error().message();
  EXPECT_TRUE(readable->empty()) << readable->size() << " areas still readable";
  const fs::path after = run_dir / "after.pdf";
  auto saved = session::session_save_as(state, redacted->handle, after);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(ts::run_command({"qpdf", "--check", after.string()}).exit_code, 0);
  expect_words_held(before, words_of(after), plan, opened->page_sizes.size());
}

// Boxes over every third line of the page (starting at the given one), each as pdftotext
// bounds the line's words, so the lines beside each box are held to what they were.
std::function<Planned(session::SessionState&, const session::DocInfo&, const std::vector<std::vector<Word>>&)>
every_third_line(std::size_t first) {
  return [first](session::SessionState&, const session::DocInfo& info, const std::vector<std::vector<Word>>& words) {
    Planned plan;
    const auto lines = lines_of(words.at(0));
    for (std::size_t i = first; i < lines.size(); i += 3) {
      const Word& l = lines[i];
      add_area(plan, info.page_sizes.at(0), 0, user_of(info.page_sizes.at(0), l.x0, l.y0, l.x1, l.y1));
    }
    return plan;
  };
}

// The first page of the two-column paper, as it is and turned: its content drawn a quarter
// turn round in its own space and the page shown turned back by /Rotate 90.
fs::path tracemonkey_page(const ts::TempDir& dir, bool turned) {
  const fs::path page = dir / "page.pdf";
  EXPECT_EQ(
      ts::run_command({"qpdf", "--empty", "--pages",
                       (ts::corpus_dir() / "tables-columns/pdfjs-tracemonkey.pdf").string(), "1", "--", page.string()})
          .exit_code,
      0);
  if (!turned) return page;
  const fs::path flat = dir / "flat.pdf", shown = dir / "turned.pdf";
  EXPECT_EQ(ts::run_command({"qpdf", page.string(), "--rotate=-90:1", "--flatten-rotation", flat.string()}).exit_code,
            0);
  EXPECT_EQ(ts::run_command({"qpdf", flat.string(), "--rotate=+90:1", shown.string()}).exit_code, 0);
  return shown;
}

class RedactionLines : public testing::TestWithParam<bool> {};

TEST_P(RedactionLines, BoxesOverSingleLinesTakeOnlyThoseLines) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus";
  ts::TempDir dir;
  const fs::path page = tracemonkey_page(dir, GetParam());
  for (std::size_t first = 0; first < 3; ++first) {
    SCOPED_TRACE("lines from " + std::to_string(first));
    redact_and_hold(page, every_third_line(first));
  }
}

INSTANTIATE_TEST_SUITE_P(TracemonkeyPage1, RedactionLines, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Turned" : "AsItIs"; });

// A page LibreOffice writes (a monospaced face whose descriptor gives no ascent or descent):
// the detectors' hits and a chosen word, each on its own line between lines of other words.
TEST(RedactionLibreOffice, TheDetectorsHitsTakeOnlyWhatTheyCover) {
  ts::TempDir dir;
  const fs::path text = dir / "contacts.txt";
  const std::string lines =
      "Please contact: jane.doe@example.com for the details.\n"
      "Call +1 555-234-4567 and ask for Bob at the desk.\n"
      "IBAN: DE89 3704 0044 0532 0130 00 is the account.\n"
      "Project codename: BLUEBIRD is confidential and must stay so.\n"
      "Nothing on this last line is to go.\n";
  ts::write_bytes(text, std::vector<std::uint8_t>(lines.begin(), lines.end()));
  const auto converted =
      ts::run_command({"soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + (dir / "lo").string(),
                       "--convert-to", "pdf", "--outdir", dir.path().string(), text.string()});
  ASSERT_EQ(converted.exit_code, 0) << converted.err;
  redact_and_hold(dir / "contacts.pdf", [](session::SessionState& state, const session::DocInfo& info,
                                           const std::vector<std::vector<Word>>&) {
    using C = services::RedactionCategory;
    auto scan =
        services::scan_for_redaction(*state.engine, *state.engine,
                                     {info.handle, {C::Email, C::Phone, C::Iban, C::Term}, {"BLUEBIRD"}, false, false});
    EXPECT_TRUE(scan) << scan.error().message();
    Planned plan;
    std::set<C> found;
    for (const auto& hit : scan->candidates) {
      found.insert(hit.category);
      for (const auto& quad : hit.quads) add_area(plan, info.page_sizes.at(hit.page_index), hit.page_index, quad);
    }
    EXPECT_EQ(found.size(), 4u) << "every detector and the word find their line";
    return plan;
  });
}

INSTANTIATE_TEST_SUITE_P(Corpus, RedactionCorpusFiles,
                         testing::ValuesIn(ts::corpus_params({"plain", "tables-columns", "forms", "annotated",
                                                              "scanned", "incremental", "signed", "outline-links"})),
                         ts::corpus_param_name);
INSTANTIATE_TEST_SUITE_P(Corpus, RedactionDamagedFiles, testing::ValuesIn(ts::corpus_params({"malformed"})),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::redact_tests
