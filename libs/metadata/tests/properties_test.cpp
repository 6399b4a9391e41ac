/*
 * Checks the two functions that work on property values alone, without a document: one brings a
 * keyword list into its standard form, the other merges a requested change into the current
 * properties.
 */
#include "vellum/metadata/properties.hpp"

#include <gtest/gtest.h>

namespace vellum::metadata {
namespace {

TEST(NormaliseKeywords, CanonicalList) {
  struct Case {
    const char* text;
    const char* normalised;
  };
  // The text is cut at commas, the pieces are trimmed, empty ones are dropped and the rest joined
  // with ", ": "a,b ,, c" gives a, b, an empty piece and c, hence "a, b, c". A semicolon does not
  // separate.
  for (const Case& c : {Case{"a,b ,, c", "a, b, c"}, Case{"pdf,  tools,,editor ", "pdf, tools, editor"},
                        Case{" , ,, ", ""}, Case{"", ""}, Case{"single", "single"},
                        Case{"\u00A0x\u3000,\ty z\n", "x, y z"},  // Unicode white space, inner blanks kept
                        Case{"a;b", "a;b"}}) {
    EXPECT_EQ(normalise_keywords(c.text), c.normalised) << c.text;
  }
}

TEST(PropertiesUpdate, AbsentKeepsGivenReplacesEmptyRemoves) {
  DocProperties current;
  current.title = "Old title";
  current.author = "Old author";
  current.keywords = "a, b";
  current.producer = "Press";
  const PropertiesChange change{
      .title = std::nullopt, .author = "", .subject = "New subject", .keywords = std::nullopt};
  const PropertiesUpdate update = properties_update(current, change);
  EXPECT_EQ(update.title, "Old title");
  EXPECT_EQ(update.author, "") << "an empty text asks for removal";
  EXPECT_EQ(update.subject, "New subject");
  EXPECT_EQ(update.keywords, "a, b");
  EXPECT_EQ(properties_update(DocProperties{}, PropertiesChange{}).title, "") << "absent and unset stays unset";
}

}  // namespace
}  // namespace vellum::metadata
