/*
 * Loads tiny one-page PDFs built from object strings and checks how a page's Contents is read,
 * wrapped, extended and replaced. The helpers lay out the objects in a fixed order, so the cases
 * can name streams by number. Edits act on the loaded model in memory and are checked there
 * without a save, either through the page's Contents entries one by one or through the joined text
 * that doc_page_content returns. Failing calls are checked for their error kind or message, and
 * for leaving the page dictionary unchanged.
 */
#include "vellum/doc/content.hpp"

#include <gtest/gtest.h>

#include "vellum/doc/resources.hpp"
#include "doc_fixtures.hpp"
#include "vellum/testsupport/testsupport.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;
using ts::bytes_of;
using ts::text_of;

using test::load;

// ref must be a reference, since the result of as_reference is used unchecked. A stream that can't
// be read yields its error message in angle brackets, so a failed list comparison shows the cause
// in place of the text.
std::string stream_text(const DocModel& model, const pdf::Object& ref) {
  auto data = doc_stream_content(model, *ref.as_reference());
  return data ? text_of(*data) : "<" + data.error().message() + ">";
}

// Returns a copy, so a dictionary taken before an edit can be compared with one taken after it.
pdf::Dictionary page_dict(const DocModel& model, std::uint32_t index) {
  auto dict = doc_dict(model, doc_page_list(model).at(index));
  EXPECT_TRUE(dict);
  return *dict;
}

// What each entry of the page's Contents array holds, in order.
std::vector<std::string> contents_texts(const DocModel& model, std::uint32_t index) {
  std::vector<std::string> out;
  const pdf::Dictionary page = page_dict(model, index);
  const pdf::Object* contents = page.get("Contents");
  // The entry is tested as it stands, without following a reference. A page whose Contents is a
  // single stream or a reference to an array gives the marker, so the expected lists also prove
  // that an edit left a direct array.
  if (!contents || !contents->as_array()) return {"<not an array>"};
  for (const pdf::Object& entry : *contents->as_array()) out.push_back(stream_text(model, entry));
  return out;
}

std::string page_with(std::string_view contents) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + std::string(contents) + " >>";
}

// An object's place in the list is its number: catalog 1, page tree 2, page 3. The first entry of
// more is therefore object 4, the next 5, and so on; the references in the cases depend on this
// order.
std::vector<std::string> one_page_objects(std::string_view contents, std::vector<std::string> more = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      page_with(contents)};
  objects.insert(objects.end(), more.begin(), more.end());
  return objects;
}

const std::string kStreamBT = "<< /Length ? >>\nstream\nBT\nendstream";
const std::string kStreamET = "<< /Length ? >>\nstream\nET\nendstream";

// expected is the joined text of all streams, with one space between neighbours: BT and ET give
// "BT ET".
struct ReadCase {
  const char* name;
  std::string contents;
  std::string expected;
};

TEST(DocPageContent, ReadsEveryFormOfContents) {
  const ReadCase cases[] = {
      {"array of two streams", "/Contents [4 0 R 5 0 R]", "BT ET"},
      {"one stream", "/Contents 4 0 R", "BT"},
      {"no Contents", "", ""},
      {"reference to an array of streams", "/Contents 6 0 R", "BT ET"},
      {"non-reference entries skipped", "/Contents [4 0 R 12 /X 5 0 R]", "BT ET"},
      {"empty array", "/Contents []", ""},
      {"a number", "/Contents 7", ""},
      {"undecodable filter gives stored bytes", "/Contents 7 0 R", "not flate"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Objects 4 and 5 are the BT and ET streams, 6 is the array of both, and 7 is the stream that
    // fails to decode. So "/Contents 7" is a plain number, while "/Contents 7 0 R" points to that
    // stream.
    DocModel model =
        load(one_page_objects(c.contents, {kStreamBT, kStreamET, "[4 0 R 5 0 R]",
                                           "<< /Length ? /Filter /FlateDecode >>\nstream\nnot flate\nendstream"}));
    auto content = doc_page_content(model, 0);
    ASSERT_TRUE(content) << content.error().message();
    EXPECT_EQ(text_of(*content), c.expected);
  }
}

TEST(DocPageContent, Errors) {
  // Object 5 exists but has no stream data. Such an entry fails the whole read, unlike entries
  // that are no reference, which are skipped.
  DocModel model = load(one_page_objects("/Contents [4 0 R 5 0 R]", {kStreamBT, "<< /Not /AStream >>"}));
  auto not_stream = doc_page_content(model, 0);
  ASSERT_FALSE(not_stream);
  EXPECT_EQ(not_stream.error().kind, DocError::Kind::NotADictionary);
  EXPECT_EQ(not_stream.error().message(), "object (5, 0) is not a dictionary");

  auto out_of_range = doc_page_content(model, 1);
  ASSERT_FALSE(out_of_range);
  EXPECT_EQ(out_of_range.error().message(), "page index 1 out of range (document has 1 pages)");

  // The file ends at object 3, so 9 0 R leads nowhere. That is a Load error, not empty content as
  // for a page with no Contents.
  DocModel dangling = load(one_page_objects("/Contents 9 0 R"));
  auto missing = doc_page_content(dangling, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DocError::Kind::Load);
  EXPECT_TRUE(missing.error().message().starts_with("failed to load PDF: ")) << missing.error().message();

  DocModel not_a_page =
      load({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "[1 2]"});
  // A kid that is no dictionary is not listed as a page at all.
  EXPECT_EQ(doc_page_content(not_a_page, 0).error().kind, DocError::Kind::PageOutOfRange);
}

// An overlay puts the closing Q and the new content into one stream; the text layer is already a
// stream of its own, so Q gets a separate one before it. With no old content the overlay still
// writes the q and Q pair, while the layer stands alone.
struct ChangeCase {
  const char* name;
  std::string contents;
  std::vector<std::string> overlaid;  // stream texts of Contents after one overlay with "NEW"
  std::vector<std::string> layered;   // after adding the text layer stream "OCR" (old content wrapped)
};

TEST(DocPageContent, OverlayAndTextLayerKeepTheOldContentDrawnInItsOwnState) {
  const ChangeCase cases[] = {
      {"one stream", "/Contents 4 0 R", {"q\n", "BT", "\nQ\nNEW"}, {"q\n", "BT", "\nQ\n", "OCR"}},
      {"array", "/Contents [4 0 R 5 0 R]", {"q\n", "BT", "ET", "\nQ\nNEW"}, {"q\n", "BT", "ET", "\nQ\n", "OCR"}},
      {"reference to an array",
       "/Contents 6 0 R",
       {"q\n", "BT", "ET", "\nQ\nNEW"},
       {"q\n", "BT", "ET", "\nQ\n", "OCR"}},
      {"no Contents", "", {"q\n", "\nQ\nNEW"}, {"OCR"}},
      {"a number", "/Contents 7", {"q\n", "\nQ\nNEW"}, {"OCR"}},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto objects = one_page_objects(c.contents, {kStreamBT, kStreamET, "[4 0 R 5 0 R]"});
    DocModel overlaid = load(objects);
    ASSERT_TRUE(doc_overlay_page_content(overlaid, 0, bytes_of("NEW")));
    EXPECT_EQ(contents_texts(overlaid, 0), c.overlaid);

    // Loaded afresh, so the layer is added to the original page and not to the overlaid one.
    DocModel layered = load(objects);
    // The empty stream reserves an object number; the real data is then set under the same
    // reference.
    ObjectRef layer = doc_add_object(layered, pdf::Object(pdf::Stream{}));
    pdf::Stream data;
    data.set_bytes(bytes_of("OCR"));
    doc_set_object(layered, layer, pdf::Object(data));
    ASSERT_TRUE(doc_add_ocr_text_layer(layered, 0, layer, {}));
    EXPECT_EQ(contents_texts(layered, 0), c.layered);
  }
}

TEST(DocPageContent, OverlayingTwiceNestsAndSharesTheOldStreams) {
  DocModel model = load(one_page_objects("/Contents [4 0 R 5 0 R]", {kStreamBT, kStreamET}));
  ASSERT_TRUE(doc_overlay_page_content(model, 0, bytes_of("ONE")));
  // The second overlay wraps everything the first one left, so its q goes to the front and its Q
  // follows ONE. TWO is thus drawn outside any state that ONE changed.
  ASSERT_TRUE(doc_overlay_page_content(model, 0, bytes_of("TWO")));
  EXPECT_EQ(contents_texts(model, 0), (std::vector<std::string>{"q\n", "q\n", "BT", "ET", "\nQ\nONE", "\nQ\nTWO"}));
  const pdf::Dictionary page = page_dict(model, 0);
  const pdf::Array& contents = *page.get("Contents")->as_array();
  // Two q streams now come first, so the old streams sit at index 2 and 3. They are still objects
  // 4 and 5, not copies.
  EXPECT_EQ(contents[2].as_reference(), std::optional(ObjectRef{4, 0}));
  EXPECT_EQ(contents[3].as_reference(), std::optional(ObjectRef{5, 0}));
  EXPECT_EQ(text_of(*doc_page_content(model, 0)), "q\n q\n BT ET \nQ\nONE \nQ\nTWO");
}

TEST(DocPageContent, NewStreamsHoldOnlyLengthAndUnfilteredData) {
  DocModel model = load(one_page_objects("/Contents 4 0 R", {kStreamBT}));
  // Read before the edit, because the new stream must take the next free number: 4 is the highest
  // here, so Contents becomes 5 0 R.
  const std::uint32_t highest = model.document.max_object_number;
  ASSERT_TRUE(doc_replace_page_content(model, 0, bytes_of("0 0 m 10 10 l S")));
  const pdf::Dictionary page = page_dict(model, 0);
  const pdf::Object* contents = page.get("Contents");
  ASSERT_EQ(contents->as_reference(), std::optional(ObjectRef{highest + 1, 0}));
  const pdf::Stream* stream = model.document.find(*contents->as_reference())->as_stream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->dict.keys(), std::vector<std::string>{"Length"});
  // "0 0 m 10 10 l S" is 15 bytes, and with no Filter key the stored bytes are the content itself.
  EXPECT_EQ(*stream->dict.get("Length")->as_integer(), 15);
  EXPECT_EQ(text_of(stream->bytes()), "0 0 m 10 10 l S");
  EXPECT_EQ(text_of(*doc_page_content(model, 0)), "0 0 m 10 10 l S");
  EXPECT_TRUE(model.document.find(ObjectRef{4, 0})) << "the old stream stays until a full rewrite";
}

TEST(DocPageContent, FailureLeavesThePageAsItWas) {
  // The text layer's Resources reference leads nowhere: the operation fails and the page keeps
  // its old Contents.
  DocModel model = load(one_page_objects("/Contents 4 0 R /Resources 9 0 R", {kStreamBT}));
  const pdf::Dictionary before = page_dict(model, 0);
  ObjectRef layer = doc_add_object(model, pdf::Object(pdf::Stream{}));
  // Even with an empty font list the call needs the page's Resources, so the dangling reference
  // makes it fail.
  auto result = doc_add_ocr_text_layer(model, 0, layer, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, DocError::Kind::Load);
  // Only the page dictionary is compared; the layer object added above stays in the model.
  EXPECT_TRUE(page_dict(model, 0).same_entries(before));
}

}  // namespace
}  // namespace vellum::doc
