// Every real file of the corpus through load, the two saves and an edit, checked by qpdf and
// poppler. One test per file, so ctest runs them in parallel.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "vellum/doc/model.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/pattern.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;

bool starts_with(const pdf::Bytes& bytes, const pdf::Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// A change that shows in no rendering: an extra key in the first page (or the catalog).
void change_one_object(DocModel& model) {
  auto pages = doc_page_list(model);
  std::optional<ObjectRef> target = pages.empty() ? model.document.root_ref() : std::optional(pages.front());
  ASSERT_TRUE(target);
  auto dict = doc_dict_mut(model, *target);
  ASSERT_TRUE(dict) << dict.error().message();
  (*dict)->set("VellumEdited", pdf::Object(true));
}

// Equal values as a reader sees them: a real written with no fraction reads back as an
// integer, and a stream's Length is always written direct and exact.
bool equivalent(const pdf::Object& a, const pdf::Object& b) {
  if (a.is_number() && b.is_number()) return static_cast<float>(*a.as_number()) == static_cast<float>(*b.as_number());
  if (a.kind() != b.kind()) return false;
  auto same_dict = [](const pdf::Dictionary& x, const pdf::Dictionary& y, bool skip_length) {
    std::size_t compared = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (skip_length && x.keys()[i] == "Length") continue;
      const pdf::Object* other = y.get(x.keys()[i]);
      if (!other || !equivalent(x.value_at(i), *other)) return false;
      ++compared;
    }
    return compared == y.size() - (skip_length && y.contains("Length") ? 1 : 0);
  };
  if (const pdf::Array* x = a.as_array()) {
    const pdf::Array& y = *b.as_array();
    if (x->size() != y.size()) return false;
    for (std::size_t i = 0; i < x->size(); ++i)
      if (!equivalent((*x)[i], y[i])) return false;
    return true;
  }
  if (const pdf::Dictionary* x = a.as_dict()) return same_dict(*x, *b.as_dict(), false);
  if (const pdf::Stream* x = a.as_stream())
    return same_dict(x->dict, b.as_stream()->dict, true) && x->bytes() == b.as_stream()->bytes();
  return a == b;
}

// The page objects in order as qpdf's own page walk lists them.
std::vector<ObjectRef> qpdf_page_objects(const ts::fs::path& file) {
  auto r = ts::run_command({"qpdf", "--json=2", "--json-key=pages", file.string()});
  static const ts::Pattern page_line(R"(^      "object": "(\d+) (\d+) R",?$)");
  std::vector<ObjectRef> pages;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (auto m = page_line.match(line))
      pages.push_back(
          ObjectRef{static_cast<std::uint32_t>(std::stoul((*m)[1])), static_cast<std::uint16_t>(std::stoul((*m)[2]))});
  return pages;
}

class CorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, LoadsSavesAndKeepsPagesAndText) {
  const std::string relative = GetParam();
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus at " << ts::corpus_dir();
  ts::TempDir dir;
  const auto original = ts::read_bytes(ts::corpus_dir() / relative);

  // Encrypted files load with their password and are refused by both saves.
  auto password = ts::corpus_password(relative);
  if (auto encrypted = pdf::read_document(original, password.value_or(""));
      encrypted && pdf::is_encrypted(*encrypted)) {
    DocModel model{*encrypted, *encrypted, original};
    for (auto* save : {&doc_save_incremental, &doc_save_full}) {
      auto saved = save(model);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message(), "failed to write incremental update: the document is encrypted");
    }
  } else if (password) {
    FAIL() << "an encrypted file did not open with its password: "
           << (encrypted ? "not encrypted" : encrypted.error().message());
  }

  const auto input = ts::plain_corpus_copy(relative, dir.path());
  const auto bytes = ts::read_bytes(input);
  auto loaded = doc_load(bytes);
  if (!loaded) {
    EXPECT_TRUE(relative.starts_with("malformed/") || relative.starts_with("outline-links/pikepdf-cyclic"))
        << "a well-formed file failed to load: " << loaded.error().message();
    EXPECT_TRUE(loaded.error().message().starts_with("failed to load PDF: ")) << loaded.error().message();
    EXPECT_NE(ts::qpdf_check(input).exit_code, 0) << "qpdf opens what we could not";
    return;
  }
  const bool usable_prev = loaded->base.last_xref_offset.has_value();
  if (!usable_prev) std::cout << "[ note ] " << relative << ": no usable startxref, updates are full rewrites\n";

  const auto input_check = ts::qpdf_check(input);
  const int pages = ts::qpdf_page_count(input);
  const std::string text = ts::pdftotext(input);
  // qpdf's page walk lists the same pages; where its JSON mode gives up on a damaged tree, its
  // page count (the root's Count) must match instead.
  auto page_list = doc_page_list(*loaded);
  auto qpdf_pages = qpdf_page_objects(input);
  if (qpdf_pages.empty() && pages > 0)
    EXPECT_EQ(static_cast<int>(page_list.size()), pages) << "page list disagrees with qpdf";
  else
    EXPECT_EQ(page_list, qpdf_pages) << "page list disagrees with qpdf's page walk";

  // Saves write the root's Count right, so readers that take it see every page of the tree; an
  // input whose Count said otherwise (the cyclic-outline file has none) reads differently by
  // those pages.
  const int tree_pages = qpdf_pages.empty() ? pages : static_cast<int>(qpdf_pages.size());

  struct Case {
    const char* name;
    bool incremental;
    bool edit;
  };
  for (const Case& c :
       {Case{"unchanged-update", true, false}, Case{"edited-update", true, true}, Case{"full-rewrite", false, false}}) {
    SCOPED_TRACE(c.name);
    DocModel model = *loaded;
    if (c.edit) change_one_object(model);
    auto saved = c.incremental ? doc_save_incremental(model) : doc_save_full(model);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(*saved, model.bytes);
    if (c.incremental && usable_prev) {
      EXPECT_TRUE(starts_with(*saved, bytes)) << "the update changed earlier bytes";
    }
    const auto output = dir / (std::string(c.name) + ".pdf");
    ts::write_bytes(output, *saved);
    EXPECT_TRUE(ts::passes_qpdf_check(input_check, output));
    EXPECT_EQ(ts::qpdf_page_count(output), tree_pages);
    if (pages == tree_pages) {
      EXPECT_EQ(ts::pdftotext(output), text);
    }
    // What was written loads again, and holds the revision the model now has as its base.
    auto again = doc_load(*saved);
    ASSERT_TRUE(again) << again.error().message();
    for (const auto& [ref, object] : model.base.objects) {
      if (pdf::is_structural_object(object)) continue;
      const pdf::Object* read = again->document.find(ref);
      ASSERT_TRUE(read) << "object " << pdf::to_string(ref) << " was lost";
      EXPECT_TRUE(equivalent(*read, object))
          << "object " << pdf::to_string(ref) << " changed: " << pdf::serialize_object(object).substr(0, 300)
          << " became " << pdf::serialize_object(*read).substr(0, 300);
    }
  }
}

// Real files cut short at several points: each loads or fails with Load, and what loads saves.
TEST(CorpusTruncated, LoadsOrFailsCleanly) {
  if (!ts::corpus_available()) GTEST_SKIP() << "no corpus at " << ts::corpus_dir();
  for (const char* relative : {"plain/samplefiles-pdflatex-4-pages.pdf", "incremental/pdfbox-compression-acroform.pdf",
                               "forms/qpdf-field-types.pdf", "tables-columns/pdfjs-tracemonkey.pdf",
                               "signed/pyhanko-minimal-two-fields-signed-twice.pdf"}) {
    const auto whole = ts::read_bytes(ts::corpus_dir() / relative);
    for (double fraction : {0.02, 0.3, 0.6, 0.97, 0.999}) {
      SCOPED_TRACE(std::string(relative) + " cut at " + std::to_string(fraction));
      pdf::Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * fraction));
      auto model = doc_load(cut);
      if (!model) {
        EXPECT_TRUE(model.error().message().starts_with("failed to load PDF: "));
        continue;
      }
      DocModel copy = *model;
      auto update = doc_save_incremental(copy);
      ASSERT_TRUE(update) << update.error().message();
      auto full = doc_save_full(*model);
      ASSERT_TRUE(full) << full.error().message();
      EXPECT_TRUE(doc_load(*full)) << "a rewrite of a damaged file loads again";
    }
  }
}

// The project's qpdf rule itself, on files damaged in known ways.
TEST(QpdfRule, NewProblemsFailOldOnesPass) {
  ts::TempDir dir;
  auto save = [&](const std::string& name, std::string bytes) {
    ts::write_bytes(dir / name, pdf::Bytes(bytes.begin(), bytes.end()));
    return dir / name;
  };
  const pdf::Bytes good = ts::simple_pdf(1);
  const std::string text(good.begin(), good.end());
  std::string bad_startxref = text;
  bad_startxref.replace(bad_startxref.rfind("startxref\n") + 10, 1, "9");  // warns: file is damaged
  std::string bad_length = text;
  bad_length.replace(bad_length.find("/Length "), 9, "/Length 1");  // warns: expected endstream
  std::string bad_both = bad_startxref;
  bad_both.replace(bad_both.find("/Length "), 9, "/Length 1");
  const auto clean = save("clean.pdf", text);
  const auto damaged = save("damaged.pdf", bad_startxref);
  const auto damaged_copy = save("damaged-copy.pdf", bad_startxref);
  const auto other = save("other.pdf", bad_length);
  const auto worse = save("worse.pdf", bad_both);
  const auto unreadable = save("unreadable.pdf", "%PDF-1.4\n%%EOF\n");
  ASSERT_EQ(ts::qpdf_check(clean).exit_code, 0);
  ASSERT_EQ(ts::qpdf_check(damaged).exit_code, 3);

  EXPECT_TRUE(ts::passes_qpdf_check(clean, clean));
  EXPECT_FALSE(ts::passes_qpdf_check(clean, damaged)) << "a clean input needs a clean output";
  EXPECT_TRUE(ts::passes_qpdf_check(damaged, damaged_copy)) << "the input's own warnings are allowed";
  EXPECT_TRUE(ts::passes_qpdf_check(damaged, clean));
  EXPECT_FALSE(ts::passes_qpdf_check(damaged, worse)) << "a warning the input lacks";
  EXPECT_FALSE(ts::passes_qpdf_check(other, damaged));
  EXPECT_FALSE(ts::passes_qpdf_check(damaged, unreadable));
  EXPECT_FALSE(ts::passes_qpdf_check(unreadable, damaged)) << "qpdf's fatal message counts as a problem too";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(ts::corpus_params()), ts::corpus_param_name);

}  // namespace
}  // namespace vellum::doc
