// EngineError's display texts and debug forms.
#include "vellum/engine/error.hpp"

#include <gtest/gtest.h>

namespace vellum::engine {
namespace {

// Whole sentences are compared, so any change of wording shows here. The prefix for a failed open
// is also spelled out in the missing-file test of documents_test.cpp.
TEST(EngineError, DisplayTexts) {
  EXPECT_EQ(EngineError::binding_failed("no file").message(), "failed to load the PDFium library: no file");
  EXPECT_EQ(EngineError::open_failed("bad").message(), "failed to open document: bad");
  EXPECT_EQ(EngineError::unknown_handle(7).message(), "unknown document handle 7");
  EXPECT_EQ(EngineError::page_out_of_range(5, 3).message(), "page index 5 out of range (document has 3 pages)");
  EXPECT_EQ(EngineError::render_failed("x").message(), "render failed: x");
  EXPECT_EQ(EngineError::unknown_form_field("f").message(), "no fillable form field named f");
  EXPECT_EQ(EngineError::field_not_fillable("c", FormFieldKind::ComboBox).message(),
            "form field c (type ComboBox) cannot be filled with a plain value");
  EXPECT_EQ(EngineError::save_failed("y").message(), "save failed: y");
}

TEST(EngineError, DebugForms) {
  // The debug form names the variant and its raw values, not the display sentence. Index and count
  // differ, 5 and 3, so swapped arguments would show.
  EXPECT_EQ(EngineError::unknown_handle(7).debug(), "UnknownHandle(7)");
  EXPECT_EQ(EngineError::page_out_of_range(5, 3).debug(), "PageOutOfRange { index: 5, page_count: 3 }");
}

TEST(FormFieldKind, Names) {
  const char* names[] = {"Text",    "Checkbox",   "RadioButton", "ComboBox",
                         "ListBox", "PushButton", "Signature",   "Unknown"};
  // The cast ties each name to its position in the enum: 3 must be ComboBox. Reordering the kinds
  // breaks this, and a new kind needs a longer array and a higher bound.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(form_field_kind_name(static_cast<FormFieldKind>(i)), names[i]);
}

}  // namespace
}  // namespace vellum::engine
