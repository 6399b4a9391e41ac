// The engine documents of the session are gated by what drawing their pages decodes: at open
// (the gate made before the model is read, adopting it after) and at every commit (the new
// revision's gate); a gate asked before it has a model reads the bytes itself.

#include "vellum/session/page_gate.hpp"

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/testsupport/bounded.hpp"

namespace vellum::session {
namespace {

using testing::FakeSession;
using testing::set_info;

constexpr const char* kRefused = "page 2 is not drawn: its content decodes to more than 256 MiB";

// Two pages, the second's content stream inflating past the bound.
std::vector<std::uint8_t> one_page_past_the_bound() {
  const std::vector<std::uint8_t> data = testsupport::deflated_repeats(pdf::kMaxDecodedStream + 1);
  return testsupport::build_pdf(std::vector<testsupport::NumberedObject>{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>"},
      {5, "<< /Filter /FlateDecode /Length ? >>\nstream\n" + std::string(data.begin(), data.end()) + "\nendstream"},
  });
}

TEST(DecodingGate, OpenedAndCommittedDocumentsAreGated) {
  FakeSession s;
  const fs::path file = s.dir / "bombed.pdf";
  testsupport::write_bytes(file, one_page_past_the_bound());
  auto opened = session_open(*s.state, file);
  ASSERT_TRUE(opened) << opened.error().message();
  const auto gated = [&](Handle handle) {
    SCOPED_TRACE(handle);
    const auto gate = s.engine->gate_of(handle);
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->refusal(0), std::nullopt);
    EXPECT_EQ(gate->refusal(1), std::optional<std::string>(kRefused));
    EXPECT_EQ(s.engine->render_page(handle, 1, 100).error(), engine::EngineError::render_failed(kRefused));
  };
  gated(opened->handle);
  auto edited = edit_document(*s.state, opened->handle, set_info("Title", "t"));
  ASSERT_TRUE(edited) << edited.error().message();
  gated(edited->handle);
}

TEST(DecodingGate, AGateWaitsForItsModelAndReadsTheBytesWhenAskedFirst) {
  const pdf::FileBytes bytes(one_page_past_the_bound());
  DecodingGate early(bytes);
  int ran = 0;
  early.when_adopted([&ran] { ++ran; });
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(early.refusal(1), std::optional<std::string>(kRefused));
  EXPECT_EQ(ran, 0);

  // Adopted, it measures the model it is given; what waited runs once.
  DecodingGate gate(bytes);
  gate.when_adopted([&ran] { ++ran; });
  gate.adopt(pdf::Document{});
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(gate.refusal(1), std::nullopt);  // the adopted document has no pages
  gate.when_adopted([&ran] { ++ran; });
  EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace vellum::session
