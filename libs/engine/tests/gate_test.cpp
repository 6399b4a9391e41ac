// Pages a document's gate refuses are never loaded: their renders and reads answer the gate's
// sentence, their frame is their size, and searches and form walks pass over them, while the
// other pages and other documents are served as before.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine_fixture.hpp"

namespace vellum::engine {
namespace {

using testing::kHelvetica;
using testing::open_or_fail;
using testing::shared_engine;

constexpr const char* kRefusal = "page 2 is not drawn: it is too much";

class RefusingGate final : public PageGate {
 public:
  explicit RefusingGate(std::uint32_t refused) : refused_(refused) {}
  std::optional<std::string> refusal(std::uint32_t page) const override {
    ++asked;
    return page == refused_ ? std::optional<std::string>(kRefusal) : std::nullopt;
  }
  mutable std::atomic<int> asked{0};

 private:
  std::uint32_t refused_;
};

// Three pages saying "gated words", the second turned a quarter on a 300 x 500 box, each with
// a text field of its own.
std::vector<std::uint8_t> gated_pages() {
  std::vector<testsupport::NumberedObject> objects = {
      {1,
       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 21 0 R 22 0 R] "
       "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> "
       ">>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"},
      {10, "<< /Length ? >>\nstream\nBT /F1 12 Tf 20 20 Td (gated words) Tj ET\nendstream"},
  };
  const std::string boxes[] = {"/MediaBox [0 0 200 200]", "/MediaBox [0 0 300 500] /Rotate 90",
                               "/MediaBox [0 0 200 200]"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    objects.push_back({3 + i, "<< /Type /Page /Parent 2 0 R " + boxes[i] + " /Resources " + kHelvetica +
                                  " /Contents 10 0 R /Annots [" + std::to_string(20 + i) + " 0 R] >>"});
    objects.push_back({20 + i, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + std::to_string(i) +
                                   ") /F 4 /Rect [20 100 120 120] /P " + std::to_string(3 + i) + " 0 R >>"});
  }
  return testsupport::build_pdf(objects);
}

TEST(PageGate, RefusedPagesAreNeitherLoadedNorDrawn) {
  const EngineHandle& engine = shared_engine();
  const DocumentHandle doc = open_or_fail(gated_pages());
  const DocumentHandle ungated = open_or_fail(gated_pages());
  auto gate = std::make_shared<RefusingGate>(1);
  engine.gate_pages(doc, gate);
  engine.gate_pages(doc + 1000, gate);  // no such document: ignored
  engine.prepare_page(doc, 1);

  const EngineError refused = EngineError::render_failed(kRefusal);
  EXPECT_EQ(engine.request_render_cached(doc, 1, 100).error(), refused);
  EXPECT_EQ(engine.render_page_uncached(doc, 1, 100).error(), refused);
  EXPECT_EQ(engine.page_chars(doc, 1).error(), refused);
  EXPECT_EQ(engine.char_boxes(doc, 1).error(), refused);
  EXPECT_EQ(engine.page_text(doc, 1).error(), refused);
  EXPECT_EQ(engine.page_layout(doc, 1).error(), refused);
  EXPECT_EQ(engine.shown_page_chars(doc, 1).error(), refused);
  EXPECT_EQ(engine.shown_page_layout(doc, 1).error(), refused);
  // Measured without loading: the size as turned, unturned.
  EXPECT_EQ(engine.page_frame(doc, 1), EngineResult<PageFrame>(util::page_frame(0, {0, 0, 500, 300})));
  EXPECT_EQ(engine.page_frame(ungated, 1), EngineResult<PageFrame>(util::page_frame(90, {0, 0, 300, 500})));

  auto hits = engine.search_text(doc, "gated", false, false, 10);
  ASSERT_TRUE(hits) << hits.error().message();
  std::vector<std::uint32_t> pages;
  for (const SearchHit& hit : *hits) pages.push_back(hit.page_index);
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{0, 2}));
  auto fields = engine.list_form_fields(doc);
  ASSERT_TRUE(fields) << fields.error().message();
  std::vector<std::string> names;
  for (const FormFieldInfo& field : *fields) names.push_back(field.name);
  EXPECT_EQ(names, (std::vector<std::string>{"field0", "field2"}));

  // The other pages, and the same pages of a document without the gate, as ever.
  EXPECT_TRUE(engine.request_render_cached(doc, 0, 100));
  EXPECT_TRUE(engine.page_chars(doc, 2));
  EXPECT_TRUE(engine.request_render_cached(ungated, 1, 100));
  EXPECT_EQ(engine.search_text(ungated, "gated", false, false, 10)->size(), 3u);
  EXPECT_EQ(engine.list_form_fields(ungated)->size(), 3u);
  EXPECT_GT(gate->asked.load(), 0);
  engine.release_document(doc);
  engine.release_document(ungated);
}

}  // namespace
}  // namespace vellum::engine
