// The lazy read must answer exactly what the whole-file read answers: same objects in the same
// form, same file facts, same errors, on real files and on damaged ones whose damage lies in an
// object reached only late.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vellum/pdf/reader.hpp"
#include "vellum/pdf/writer.hpp"
#include "vellum/testsupport/testsupport.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::pdf {
namespace {

namespace ts = vellum::testsupport;

// Everything a reader of the model can see, in one text: operator== on values forgives key
// order and a string's form, which a save does not.
std::string listing(const Document& doc) {
  std::string out = "version " + doc.version + "\ncomment " + serialize_object(Object::hex(doc.binary_comment)) +
                    "\nxref " + (doc.xref_form == XrefForm::Table ? "table" : "stream") + " at " +
                    (doc.last_xref_offset ? util::format_uint(*doc.last_xref_offset) : std::string("none")) +
                    "\nhighest " + util::format_uint(doc.max_object_number) + "\ntrailer ";
  serialize_object(Object(doc.trailer), out);
  out += '\n';
  for (const auto& [ref, object] : doc.objects) {
    out += util::format_uint(ref.number) + " " + util::format_uint(ref.generation) + ": ";
    serialize_object(object, out);
    out += '\n';
  }
  return out;
}

void expect_same_reading(std::span<const std::uint8_t> bytes) {
  auto whole = read_document(bytes);
  auto lazy = read_document_lazily(FileBytes::copy_of(bytes));
  ASSERT_EQ(whole.has_value(), lazy.has_value()) << (whole ? lazy.error().message() : whole.error().message());
  if (!whole) {
    EXPECT_EQ(whole.error().kind, lazy.error().kind);
    EXPECT_EQ(whole.error().message(), lazy.error().message());
    return;
  }
  // Listed twice: a second pass over the lazy model must not read differently from the first.
  const std::string expected = listing(*whole);
  EXPECT_EQ(listing(*lazy), expected);
  EXPECT_EQ(listing(*lazy), expected);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> with_replaced(std::vector<std::uint8_t> bytes, std::string_view from, std::string_view to) {
  std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::invalid_argument("fixture text not found");
  text.replace(at, from.size(), to);
  return bytes_of(text);
}

// Thirty pages, the last with a content stream and an annotation chain.
std::vector<ts::NumberedObject> thirty_pages(const std::string& last_content, const std::string& annotation) {
  std::vector<ts::NumberedObject> objects;
  std::string kids;
  for (std::uint32_t page = 0; page < 30; ++page) {
    const std::uint32_t number = 10 + page;
    kids += util::format_uint(number) + " 0 R ";
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]";
    if (page == 29) body += " /Contents 5 0 R /Annots [6 0 R]";
    objects.push_back({number, body + " >>"});
  }
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 30 >>"});
  objects.push_back({5, last_content});
  objects.push_back({6, annotation});
  objects.push_back({7, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Parent 6 0 R /Popup 6 0 R >>"});
  return objects;
}

TEST(LazyReader, DamageReachedLateReadsAsTheWholeReadReadsIt) {
  const std::string content = "<< /Length ? >>\nstream\nBT /F1 12 Tf (late) Tj ET\nendstream";
  const std::string annotation = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Popup 7 0 R /Parent 6 0 R >>";
  const auto sound = ts::build_pdf(thirty_pages(content, annotation));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"reference loop in an annotation (annotations 6 and 7 name each other)", sound},
      {"stream shorter than its Length",
       with_replaced(sound, "BT /F1 12 Tf (late) Tj ET\nendstream", "BT\nendstream")},
      {"stream with no end", with_replaced(sound, "\nendstream", "\nendstrxam")},
      {"stream Length an indirect reference to nothing",
       ts::build_pdf(thirty_pages("<< /Length 99 0 R >>\nstream\nBT ET\nendstream", annotation))},
      {"stream Length negative", ts::build_pdf(thirty_pages("<< /Length -5 >>\nstream\nBT ET\nendstream", annotation))},
      {"object not where the table says", with_replaced(sound, "\n6 0 obj", "\n6 0 xbj")},
      {"page body cut short", with_replaced(sound, "/MediaBox [0 0 200 200] /Contents", "/MediaBox [0 0 200 200 /Contents")},
      {"cross-reference table garbled", with_replaced(sound, "xref\n", "xrfe\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_reading(c.bytes);
  }
}

// Objects in the plain syntax are read without qpdf; every near miss must read as qpdf reads it.
TEST(LazyReader, PlainAndNearlyPlainObjectsReadAsTheWholeReadReadsThem) {
  const std::string values[] = {
      "/Pa#67e",
      "[.5 -.5 5. -0 -0.0 007 1.50 +3 1.2.3 --1 - .]",
      "[.5 -.5 5. -0 -0.0 007 1.50 12 -7]",
      "[1234567890123456789012 123456789012345678 -123456789012345678]",
      "[99 0 R]",
      "[0 0 R]",
      "[-1 0 R]",
      "[3 1 R]",
      "[3 0 R 3 0 R 1 2 0 R]",
      "[3 0 Rx]",
      "<< /A 1 /A 2 >>",
      "<< /A null /B [null] /C 3 0 R >>",
      "[1 % a comment\n 2]",
      "[1\f2]",
      "[1\v2]",
      "[1\r\n\t2]",
      std::string("[1\0 2]", 6),
      "(text)",
      "[<414243>]",
      "[(a\\(b\\)c) (nested (paren) s) (\\n\\r\\t\\b\\f\\\\) (\\0\\12\\101\\1012) (\\377\\400)]",
      "[(\\q) (line\\\ncontinued) (raw\rreturn) (raw\r\nboth) (raw\nfeed) (\xe9t\xe9 \x01\x02\x03)]",
      "[(unclosed]",
      "[<41 42\n43> <4> <414> <41x2> <> <feff00e9>]",
      "<< /S (a)/T<41>/U[(b)(c)] >>",
      "[true false null truex]",
      "[{1}]",
      "<< /A 1 2 >>",
      "<< /A >>",
      "[/ /A/B/C]",
      "[/\xe9t\xe9]",
      "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
      "<</Z 1/Y[2 3]/X<</W 4>>>>",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    const auto bytes = ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /X " + value + " >>"},
                                      {4, value}});
    expect_same_reading(bytes);
  }
  // Dictionaries that end other than with a plain "endobj", and streams read without qpdf or
  // measured anew by it.
  for (const char* tail : {">>endobj", ">> endobjx", ">>\nstream\nabc\nendstream", ">> 5",
                           "/Length 3 >>\nstream\nabc\nendstream", "/Length 3 >>\r\nstream\r\nabc\r\nendstream",
                           "/Length 3 >>stream\nabcendstream", "/Length 3 >>\nstream\rabc\nendstream",
                           "/Length 3 >>\nstream \nabc\nendstream", "/Length 3 >>\nstream\nabc \n\t endstream",
                           "/Length 2 >>\nstream\nabc\nendstream", "/Length 9 >>\nstream\nabc\nendstream",
                           "/Length 99999 >>\nstream\nabc\nendstream", "/Length -3 >>\nstream\nabc\nendstream",
                           "/Length 3.0 >>\nstream\nabc\nendstream", "/Length 4 0 R >>\nstream\nabc\nendstream",
                           "/Length 3 >>\nstream\nabc\nendstreamx", "/Length 3 >>\nstream\nabc\n%c\nendstream",
                           "/Length 3 /Filter /X (s) >>\nstream\nabc\nendstream\nendobj"}) {
    SCOPED_TRACE(tail);
    const auto bytes = ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                      {3, "<< /A 1 >>"},
                                      {4, "3"}});
    expect_same_reading(with_replaced(bytes, "<< /A 1 >>", std::string("<< /A 1 ") + tail));
  }
}

// bytes as a file that can be read aside (as a mapped file is), counting the reads.
FileBytes readable_aside(const std::vector<std::uint8_t>& bytes, int& reads) {
  auto held = std::make_shared<const std::vector<std::uint8_t>>(bytes);
  return FileBytes(held, *held, [held, &reads](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > held->size() || into.size() > held->size() - offset) return false;
    std::copy_n(held->begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    ++reads;
    return true;
  });
}

// A look reads an object's text aside in growing windows and keeps nothing: what it sees is
// what reading the object gives, for objects of every size around the windows' bounds, and the
// object stays unread, unless only qpdf can read it.
TEST(LazyReader, LooksSeeWhatReadsGiveAndKeepNothing) {
  auto array_of = [](std::size_t bytes) {
    std::string items = "[";
    while (items.size() < bytes) items += "12345 ";
    return items + "]";
  };
  const std::vector<std::pair<std::string, bool>> values = {
      // value, whether a look reads it without qpdf
      {"<< /A 1 >>", true},
      {array_of(1000), true},
      {array_of(1030), true},
      {array_of(9000), true},
      {array_of(70000), true},
      {array_of(600000), false},  // longer than the largest window: read, and kept
      {"<< /Length 5 >>\nstream\nabcde\nendstream", true},
      {"<< /Length 5 >>\nstream\nabcde\n" + std::string(100, ' ') + "endstream", false},
      {"[(text) % a comment\n 1]", false},
  };
  std::vector<ts::NumberedObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
  for (std::size_t i = 0; i < values.size(); ++i) objects.push_back({static_cast<std::uint32_t>(10 + i), values[i].first});
  const auto bytes = ts::build_pdf(objects);
  int reads = 0;
  auto looked = read_document_lazily(readable_aside(bytes, reads));
  auto read = read_document_lazily(FileBytes::copy_of(bytes));
  ASSERT_TRUE(looked && read);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ObjectRef ref{static_cast<std::uint32_t>(10 + i), 0};
    SCOPED_TRACE(values[i].first.substr(0, 40));
    std::string seen;
    ASSERT_TRUE(looked->objects.look(ref, [&](const Object& object) { seen = serialize_object(object); }));
    EXPECT_EQ(seen, serialize_object(*read->objects.get(ref)));
    EXPECT_EQ(looked->objects.is_read(ref), !values[i].second);
    EXPECT_EQ(serialize_object(*looked->objects.get(ref)), seen) << "a read after the look";
  }
  EXPECT_GT(reads, 0);
  EXPECT_FALSE(looked->objects.look({99, 0}, [](const Object&) {}));
}

// Finding what is reachable only looks at the objects: none is read.
TEST(LazyReader, ReachabilityReadsNothing) {
  const auto bytes = ts::build_pdf(thirty_pages("<< /Length ? >>\nstream\nBT ET\nendstream",
                                                "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Popup 7 0 R >>"));
  auto doc = read_document_lazily(FileBytes::copy_of(bytes));
  ASSERT_TRUE(doc) << doc.error().message();
  doc->objects.insert_or_assign({90, 0}, Object::literal("nothing refers to this"));
  EXPECT_EQ(remove_unreachable(*doc), (std::vector<ObjectRef>{{90, 0}}));
  for (std::uint32_t number : {1u, 2u, 5u, 6u, 7u, 10u, 39u}) EXPECT_FALSE(doc->objects.is_read({number, 0})) << number;
  const auto counts = page_tree_counts(*doc);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].second, 30u);
}

class LazyReaderCorpus : public ts::CorpusFileTest {};

TEST_P(LazyReaderCorpus, ReadsAsTheWholeRead) {
  if (IsSkipped()) return;
  expect_same_reading(input_bytes());
}

INSTANTIATE_TEST_SUITE_P(Corpus, LazyReaderCorpus, testing::ValuesIn(ts::corpus_params()), ts::corpus_param_name);

}  // namespace
}  // namespace vellum::pdf
