// Real files: per page, the scan's hits of a word pdftotext reads there and a rectangle over the
// page's first line (on pages without text, over part of the page), redacted through the
// session. The qpdf rule holds, the words elsewhere keep their boxes, and the still-readable
// check is never empty while pdftotext still reads text in an area. Damaged files answer an
// error or a redaction, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include <nlohmann/json.hpp>

#include "redaction_check.hpp"
#include "vellum/session/lifecycle.hpp"

namespace vellum::redact_tests {
namespace {

namespace ts = vellum::testsupport;

// The first pages of a file are enough: every folder has files of several pages.
constexpr std::size_t kPagesChecked = 3;

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // displayed points from the top left, as pdftotext -bbox gives them
};

std::vector<std::vector<Word>> words_of(const fs::path& pdf) {
  const auto run = ts::run_command({"pdftotext", "-cropbox", "-bbox", "-enc", "UTF-8", pdf.string(), "-"});
  std::vector<std::vector<Word>> pages;
  static const std::regex page_re("<page "), word_re(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::size_t at = 0;
  const std::string& out = run.out;
  std::vector<std::size_t> starts;
  for (at = out.find("<page "); at != std::string::npos; at = out.find("<page ", at + 1)) starts.push_back(at);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::string body = out.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : out.size()) - starts[i]);
    std::vector<Word> words;
    for (std::sregex_iterator it(body.begin(), body.end(), word_re), end; it != end; ++it) {
      words.push_back({(*it)[5].str(), std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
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

bool overlaps(const Word& w, const util::Rect& d) {
  return w.x0 < d.x1 && d.x0 < w.x1 && w.y0 < d.y1 && d.y0 < w.y1;
}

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
  std::vector<session::RedactArea> areas;
  std::vector<util::Rect> shown;  // each area on the page as pdftotext measures it, top left origin
};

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
  const std::size_t pages = std::min<std::size_t>(opened->page_sizes.size(), kPagesChecked);
  for (std::uint32_t p = 0; p < pages; ++p) {
    const auto& page = opened->page_sizes[p];
    auto add = [&](const util::Rect& user) {
      plan.areas.push_back({p, user});
      const util::Rect d = page.frame().displayed_rect(user);
      plan.shown.push_back({d.x0, page.height - d.y1, d.x1, page.height - d.y0});
    };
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
      return std::any_of(annotations[p].begin(), annotations[p].end(), [&](const util::Rect& a) {
        const util::Rect d = page.frame().displayed_rect(a);
        return overlaps(w, {d.x0, page.height - d.y1, d.x1, page.height - d.y0});
      });
    };
    const auto word = std::find_if(words.begin(), words.end(),
                                   [&](const Word& w) { return plain_word(w.text) && !in_annotation(w); });
    if (word == words.end()) continue;
    auto scan = session::session_scan_for_redaction(*state.engine, *state.engine,
                                                    {opened->handle, {}, {word->text}, true, true});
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
    auto docs = state.docs.lock();
    return docs->at(opened->handle).working_path;
  }();
  const auto unredacted = ts::read_bytes(working);
  auto redacted = session::session_redact_areas(state, opened->handle, plan.areas, {1, 1, 1});
  if (!redacted) {
    // A file we cannot redact says why in a sentence, and stays as it was.
    EXPECT_FALSE(redacted.error().message().empty());
    EXPECT_EQ(ts::read_bytes(working), unredacted) << "a failed redaction changed the working copy";
    EXPECT_TRUE(damaged) << redacted.error().message();
    return;
  }
  auto readable = session::find_still_readable_areas(*state.engine, redacted->handle, plan.areas);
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
    const auto cut = ts::run_command({"pdftotext", "-cropbox", "-enc", "UTF-8", "-f", page, "-l", page, "-x",
                                      std::to_string(static_cast<int>(r.x0 + 1)), "-y",
                                      std::to_string(static_cast<int>(r.y0 + 1)), "-W",
                                      std::to_string(std::max(1, static_cast<int>(r.x1 - r.x0) - 2)), "-H",
                                      std::to_string(std::max(1, static_cast<int>(r.y1 - r.y0) - 2)), after.string(), "-"});
    const bool text_left = std::any_of(cut.out.begin(), cut.out.end(), [](unsigned char c) { return std::isalnum(c); });
    if (text_left) {
      EXPECT_FALSE(readable->empty()) << "pdftotext reads '" << cut.out << "' in area " << i << " of page " << page
                                      << " and the check found nothing";
    }
  }

  // Words away from the areas keep their text and boxes. Left out, named: the bands of the
  // areas' lines (text shown with estimated widths goes with the rest of its line); words a
  // line height from an area (a glyph goes when its font box overlaps an area, and font boxes
  // reach above and below pdftotext's word boxes, into tight neighbouring lines); and words in
  // annotations over an area (those annotations go, appearance and all).
  if (damaged) return;
  const auto after_words = words_of(after);
  for (std::size_t p = 0; p < std::min(pages, before_words.size()); ++p) {
    std::vector<Word> left = p < after_words.size() ? after_words[p] : std::vector<Word>{};
    std::vector<util::Rect> removed_annotations;
    const auto& page = opened->page_sizes[p];
    if (p < annotations.size()) {
      for (const auto& a : annotations[p]) {
        for (const auto& area : plan.areas) {
          const util::Rect r = area.rect.normalised();
          if (area.page_index == p && a.x0 < r.x1 && r.x0 < a.x1 && a.y0 < r.y1 && r.y0 < a.y1) {
            const util::Rect d = page.frame().displayed_rect(a);
            removed_annotations.push_back({d.x0, page.height - d.y1, d.x1, page.height - d.y0});
          }
        }
      }
    }
    for (const Word& w : before_words[p]) {
      bool near = false;
      const double reach = w.y1 - w.y0;
      for (std::size_t i = 0; i < plan.areas.size(); ++i) {
        if (plan.areas[i].page_index != p) continue;
        const auto& r = plan.shown[i];
        if (w.y0 - reach < r.y1 + 0.5 && r.y0 - 0.5 < w.y1 + reach) near = true;
      }
      for (const auto& a : removed_annotations) near = near || overlaps(w, a);
      if (near) continue;
      const auto match = std::find_if(left.begin(), left.end(), [&](const Word& o) {
        return o.text == w.text && std::abs(o.x0 - w.x0) <= 0.01 && std::abs(o.y0 - w.y0) <= 0.01 &&
               std::abs(o.x1 - w.x1) <= 0.01 && std::abs(o.y1 - w.y1) <= 0.01;
      });
      if (match == left.end()) {
        std::string seen;
        for (const Word& o : left) {
          if (o.text == w.text) seen += " " + std::to_string(o.x0) + "," + std::to_string(o.y0);
        }
        ADD_FAILURE() << "page " << p + 1 << ": word '" << w.text << "' at " << w.x0 << "," << w.y0
                      << (seen.empty() ? " lost" : " moved; the file now has it at" + seen);
      }
      if (match != left.end()) left.erase(match);
    }
  }
}

class RedactionCorpusFiles : public RedactionCorpus {};
class RedactionDamagedFiles : public RedactionCorpus {};

TEST_P(RedactionCorpusFiles, ScanHitsAndFirstLine) { run_case(false); }
TEST_P(RedactionDamagedFiles, AnErrorOrARedaction) { run_case(true); }

INSTANTIATE_TEST_SUITE_P(Corpus, RedactionCorpusFiles,
                         testing::ValuesIn(ts::corpus_params({"plain", "tables-columns", "forms", "annotated", "scanned",
                                                              "incremental", "signed", "outline-links"})),
                         ts::corpus_param_name);
INSTANTIATE_TEST_SUITE_P(Corpus, RedactionDamagedFiles, testing::ValuesIn(ts::corpus_params({"malformed"})),
                         ts::corpus_param_name);

}  // namespace
}  // namespace vellum::redact_tests
