// The pass over the engine's filled file: what it leaves alone, what it rewrites, and the texts
// of its failures.
#include <gtest/gtest.h>

#include "forms_fixture.hpp"
#include "vellum/forms/filled_form.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::forms {
namespace {

// Runs rewrite_filled_form over a small PDF with one text field and checks how it ends: with the
// input bytes unchanged when no values are given, with a rewritten file that has the new V and a
// drawn appearance, or with an error whose text tells what failed. FillValues carries the
// requested field names next to the values, which are kept apart by kind.
std::vector<std::uint8_t> text_form() {
  return ts::build_pdf(fixture::form_page(
      "/Fields [4 0 R] /DA (/Helv 0 Tf 0 g)", "4 0 R",
      {{4,
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (old) /Rect [0 0 100 20] /DA (/Helv 12 Tf 0 g) >>"}}));
}

TEST(RewriteFilledForm, NothingToDoAnswersTheBytesAsTheyAre) {
  const auto bytes = text_form();
  auto rewritten = rewrite_filled_form(bytes, {});
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  EXPECT_EQ(*rewritten, bytes);
}

TEST(RewriteFilledForm, AFilledTextFieldIsWrittenAnewWithItsValue) {
  FillValues values;
  values.requested = {"name"};
  values.texts = {{"name", "new"}};
  auto rewritten = rewrite_filled_form(text_form(), values);
  ASSERT_TRUE(rewritten) << rewritten.error().message();
  auto reread = pdf::read_document(*rewritten);
  ASSERT_TRUE(reread);
  const pdf::Dictionary& field = fixture::dict_at(*reread, 4);
  ASSERT_NE(field.get("V"), nullptr);
  ASSERT_NE(field.get("V")->as_string(), nullptr);
  EXPECT_EQ(field.get("V")->as_string()->bytes, "new");
  // The input field has no AP, so finding one shows that it was drawn.
  EXPECT_NE(field.get("AP"), nullptr) << "the filled field is drawn anew";
}

TEST(RewriteFilledForm, FailuresSayWhichStepFailed) {
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'P', 'D', 'F'};
  auto unreadable = rewrite_filled_form(garbage, {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, FormError::Kind::SavedFormUnreadable);
  // Position 0 pins the prefix; the reader's own text after it is left open.
  EXPECT_EQ(unreadable.error().message().rfind("re-reading the saved form failed: ", 0), 0u)
      << unreadable.error().message();

  FillValues values;
  values.requested = {"name"};
  // The field exists but is a text field, so a choice value for it is refused.
  values.choices = {{"name", "x"}};
  auto refused = rewrite_filled_form(text_form(), values);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "\"name\" is not a combo box or list box in this document");

  // The message is built directly, without making a write fail.
  EXPECT_EQ(FormError::saved_form_unwritable("no room").message(), "rewriting the saved form failed: no room");
}

}  // namespace
}  // namespace vellum::forms
