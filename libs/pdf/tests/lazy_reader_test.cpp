// The lazy read must answer exactly what the whole-file read answers: same objects in the same
// form, same file facts, same errors, on real files and on damaged ones whose damage lies in an
// object reached only late.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
using ts::bytes_of;
using ts::with_replaced;

// Everything a reader of the model can see, in one text: operator== on values forgives key
// order and a string's form, which a save does not.
std::string listing(const Document& doc) {
  // The binary comment is written as a hex string so that its bytes stay readable in a failure
  // message. Form and offset of the cross-reference data are listed as well, because both readings
  // must agree on them.
  std::string out = "version " + doc.version + "\ncomment " + serialize_object(Object::hex(doc.binary_comment)) +
                    "\nxref " + (doc.xref_form == XrefForm::Table ? "table" : "stream") + " at " +
                    (doc.last_xref_offset ? util::format_uint(*doc.last_xref_offset) : std::string("none")) +
                    "\nhighest " + util::format_uint(doc.max_object_number) + "\ntrailer ";
  serialize_object(Object(doc.trailer), out);
  out += '\n';
  // Going over the table hands out the objects themselves, so listing a lazy document reads it
  // through to the end.
  for (const auto& [ref, object] : doc.objects) {
    out += util::format_uint(ref.number) + " " + util::format_uint(ref.generation) + ": ";
    serialize_object(object, out);
    out += '\n';
  }
  return out;
}

// bytes as a file that can be read aside (as a mapped file is), counting the reads.
FileBytes readable_aside(const std::vector<std::uint8_t>& bytes, int& reads) {
  // The bytes sit behind a shared pointer that the reading function also holds, so they live as
  // long as that function does. The counter is held by reference and must outlive the returned
  // FileBytes.
  auto held = std::make_shared<const std::vector<std::uint8_t>>(bytes);
  return FileBytes(held, *held, [held, &reads](std::uint64_t offset, std::span<std::uint8_t> into) {
    // Comparing against what is left after offset avoids the sum offset + size, which could
    // overflow. With 100 bytes held, offset 90 and 20 bytes wanted, 20 exceeds the remaining 10
    // and the read is refused.
    if (offset > held->size() || into.size() > held->size() - offset) return false;
    std::copy_n(held->begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    // Counted after the range check, so refused reads do not add to the number.
    ++reads;
    return true;
  });
}

// A look at each object of a lazy read (ObjectTable::peek) tells what the whole read holds:
// whether it is a dictionary and its values under a few of its keys and one it lacks, and an
// object only looked at stays unread.
void expect_peeks_tell_the_whole_read(const Document& whole, std::span<const std::uint8_t> bytes) {
  // Read aside, as the mapped working copy is: the looks go through the reads ahead.
  int reads = 0;
  auto lazy = read_document_lazily(readable_aside(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), reads));
  ASSERT_TRUE(lazy);
  for (const auto& [ref, object] : whole.objects) {
    SCOPED_TRACE(to_string(ref));
    // A few of its keys, and keys a read may have left out (a direct null) or the file lacks.
    std::vector<std::string> names;
    if (const Dictionary* dict = object.as_dict()) {
      // Takes every other key up to three: a dictionary of five keys gives those at 0, 2 and 4.
      // The asked keys are thus not simply the first ones.
      for (std::size_t i = 0; i < dict->size() && names.size() < 3; i += 2) names.push_back(dict->keys()[i]);
    }
    // A name already picked from the dictionary is left out, so no key is asked for twice.
    for (const char* more : {"A", "Kids", "NoSuchKey"})
      if (std::find(names.begin(), names.end(), more) == names.end()) names.push_back(more);
    // These are views into names, which must not be changed from here on.
    const std::vector<std::string_view> keys(names.begin(), names.end());
    const ObjectPeek seen = lazy->objects.peek(ref, keys);
    // The kind decides what can be compared: the whole object when it had to be read, the asked
    // values for a dictionary, and for another object just that it is no dictionary.
    switch (seen.kind) {
      case ObjectPeek::Kind::Missing: ADD_FAILURE() << "missing"; break;
      case ObjectPeek::Kind::Read: EXPECT_EQ(serialize_object(*seen.object), serialize_object(object)); break;
      case ObjectPeek::Kind::Other:
        EXPECT_FALSE(object.as_dict());
        EXPECT_FALSE(lazy->objects.is_read(ref));
        break;
      case ObjectPeek::Kind::Dictionary: {
        ASSERT_TRUE(object.as_dict());
        // Looking must leave no trace in the table; an object counted as read here would have been
        // kept.
        EXPECT_FALSE(lazy->objects.is_read(ref));
        for (std::size_t i = 0; i < keys.size(); ++i) {
          const Object* expected = object.as_dict()->get(keys[i]);
          // values runs parallel to keys, and a key the dictionary lacks leaves its slot empty.
          // The assertion also guards the dereference below, which needs a filled slot.
          ASSERT_EQ(seen.values[i].has_value(), expected != nullptr) << keys[i];
          if (expected) {
            EXPECT_EQ(serialize_object(*seen.values[i]), serialize_object(*expected)) << keys[i];
          }
        }
        break;
      }
    }
  }
  // A reference the file does not know has to be reported as missing, not as an object of some
  // other kind.
  EXPECT_EQ(lazy->objects.peek(ObjectRef{999999, 0}, std::vector<std::string_view>{"Type"}).kind,
            ObjectPeek::Kind::Missing);
}

// The yardstick of most tests here: the same bytes are read both ways, and either both fail with
// the same kind and message, or both list the same text and then agree object by object when
// looked at.
void expect_same_reading(std::span<const std::uint8_t> bytes) {
  auto whole = read_document(bytes);
  auto lazy = read_document_lazily(FileBytes::copy_of(bytes));
  // The message is put together only when this fails, and then exactly one reading has an error:
  // the lazy one if the whole read succeeded, otherwise the whole one.
  ASSERT_EQ(whole.has_value(), lazy.has_value()) << (whole ? lazy.error().message() : whole.error().message());
  // Failing is an accepted outcome for damaged files, provided that both readings fail alike.
  if (!whole) {
    EXPECT_EQ(whole.error().kind, lazy.error().kind);
    EXPECT_EQ(whole.error().message(), lazy.error().message());
    return;
  }
  // Listed twice: a second pass over the lazy model must not read differently from the first.
  const std::string expected = listing(*whole);
  EXPECT_EQ(listing(*lazy), expected);
  EXPECT_EQ(listing(*lazy), expected);
  // Runs on a new lazy document of its own, since the one listed above has been read through and
  // has nothing left to look at unread.
  expect_peeks_tell_the_whole_read(*whole, bytes);
}

// Thirty pages, the last with a content stream and an annotation chain.
std::vector<ts::NumberedObject> thirty_pages(const std::string& last_content, const std::string& annotation) {
  std::vector<ts::NumberedObject> objects;
  std::string kids;
  for (std::uint32_t page = 0; page < 30; ++page) {
    // Pages are numbered 10 to 39, which leaves the low numbers for the catalog, the Pages node,
    // the content stream and the annotations.
    const std::uint32_t number = 10 + page;
    kids += util::format_uint(number) + " 0 R ";
    std::string body = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]";
    // Page 39 is the one that leads to objects 5 and 6, so damage in these is met only after the
    // other pages.
    if (page == 29) body += " /Contents 5 0 R /Annots [6 0 R]";
    objects.push_back({number, body + " >>"});
  }
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count 30 >>"});
  objects.push_back({5, last_content});
  objects.push_back({6, annotation});
  // Annotation 7 names 6 twice. When the annotation passed in names 7, as in the damage test, the
  // two form a loop.
  objects.push_back({7, "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Parent 6 0 R /Popup 6 0 R >>"});
  return objects;
}

TEST(LazyReader, DamageReachedLateReadsAsTheWholeReadReadsIt) {
  const std::string content = "<< /Length ? >>\nstream\nBT /F1 12 Tf (late) Tj ET\nendstream";
  const std::string annotation = "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Popup 7 0 R /Parent 6 0 R >>";
  // The undamaged file is itself the first case; the others are edits of its bytes or builds with
  // a different stream.
  const auto sound = ts::build_pdf(thirty_pages(content, annotation));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Replacements of equal length, such as xbj for obj or xrfe for xref, leave the positions of
  // everything else as the table gives them, so the damage is confined to that one spot.
  const Case cases[] = {
      {"reference loop in an annotation (annotations 6 and 7 name each other)", sound},
      {"stream shorter than its Length", with_replaced(sound, "BT /F1 12 Tf (late) Tj ET\nendstream", "BT\nendstream")},
      {"stream with no end", with_replaced(sound, "\nendstream", "\nendstrxam")},
      {"stream Length an indirect reference to nothing",
       ts::build_pdf(thirty_pages("<< /Length 99 0 R >>\nstream\nBT ET\nendstream", annotation))},
      {"stream Length negative", ts::build_pdf(thirty_pages("<< /Length -5 >>\nstream\nBT ET\nendstream", annotation))},
      {"object not where the table says", with_replaced(sound, "\n6 0 obj", "\n6 0 xbj")},
      {"page body cut short",
       with_replaced(sound, "/MediaBox [0 0 200 200] /Contents", "/MediaBox [0 0 200 200 /Contents")},
      {"cross-reference table garbled", with_replaced(sound, "xref\n", "xrfe\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_reading(c.bytes);
  }
}

// Objects in the plain syntax are read without qpdf; every near miss must read as qpdf reads it.
TEST(LazyReader, PlainAndNearlyPlainObjectsReadAsTheWholeReadReadsThem) {
  // Values meant to be read directly stand beside ones that differ from them in a single detail.
  // The one with a NUL is given its length of 6, because a string built from the bare literal
  // would end at the NUL and hold just "[1".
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
      // Strings: the plain forms, and what only qpdf reads.
      "[<41 42\n4> <> <4142434> <aBcD>]",
      "[<4G> <41 42]",
      "[(a (nested) string) () (one)(two)]",
      "[(unbalanced (paren)]",
      "[(back\\slash) (octal \\101)]",
      "[(cr\rinside) (lf\ninside) (crlf\r\ninside)]",
      [] {
        // Counted by its array, since it holds NULs (and "\x00" "A" keeps the A out of the escape).
        static constexpr char text[] =
            "[(nul\0inside) (\xe9t\xe9) (\xfe\xff\x00"
            "A)]";
        // sizeof counts the NUL that closes the literal, hence one less. Measuring by strlen would
        // stop at the first NUL inside the text.
        return std::string(text, sizeof text - 1);
      }(),
      "<< /S (x) /H <00ff> /E () >>",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    // The value appears twice: under a key of the page dictionary, where more syntax follows it,
    // and alone as object 4, where endobj follows. A reader that runs past its end would show it
    // differently in the two places.
    const auto bytes = ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /X " + value + " >>"},
                                      {4, value}});
    expect_same_reading(bytes);
  }
  // Dictionaries that end other than with a plain "endobj", and streams read without qpdf or
  // measured anew by it.
  for (const char* tail :
       {">>endobj", ">> endobjx", ">>\nstream\nabc\nendstream", ">> 5", "/Length 3 >>\nstream\nabc\nendstream",
        "/Length 3 >>\r\nstream\r\nabc\r\nendstream", "/Length 3 >>stream\nabcendstream",
        "/Length 3 >>\nstream\rabc\nendstream", "/Length 3 >>\nstream \nabc\nendstream",
        "/Length 3 >>\nstream\nabc \n\t endstream", "/Length 2 >>\nstream\nabc\nendstream",
        "/Length 9 >>\nstream\nabc\nendstream", "/Length 99999 >>\nstream\nabc\nendstream",
        "/Length -3 >>\nstream\nabc\nendstream", "/Length 3.0 >>\nstream\nabc\nendstream",
        "/Length 4 0 R >>\nstream\nabc\nendstream", "/Length 3 >>\nstream\nabc\nendstreamx",
        "/Length 3 >>\nstream\nabc\n%c\nendstream", "/Length 3 /Filter /X (s) >>\nstream\nabc\nendstream\nendobj"}) {
    SCOPED_TRACE(tail);
    // Object 4 holds 3, the length of "abc", for the tail whose Length is the reference 4 0 R.
    const auto bytes = ts::build_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                      {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                      {3, "<< /A 1 >>"},
                                      {4, "3"}});
    // The tail takes over in the middle of object 3, so each one decides how the dictionary closes
    // and what stands between it and the object's end.
    expect_same_reading(with_replaced(bytes, "<< /A 1 >>", std::string("<< /A 1 ") + tail));
  }
}

// A file whose cross-reference tables and trailers a test writes itself: objects are appended
// with their offsets remembered, and the text after them is whatever the case needs.
class HandWritten {
 public:
  HandWritten() {
    // The second line is a comment of four bytes above 127, the usual sign that a PDF holds binary
    // data.
    text_ = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    // These go through object() rather than raw() so that their offsets are on record before a
    // test writes its table.
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    // Length 6 covers "BT ET" and the line feed after it; the second line feed belongs to the line
    // end before endstream.
    object(4, "<< /Length 6 >>\nstream\nBT ET\n\nendstream");
    object(5, "<< /Five 0 >>");
  }
  void object(std::uint32_t number, std::string_view body, std::uint16_t generation = 0) {
    // The offset is taken before the text is appended, so it points at the first digit of the
    // object's number, as a table entry requires.
    offsets_.push_back({ObjectRef{number, generation}, text_.size()});
    text_ +=
        util::format_uint(number) + " " + util::format_uint(generation) + " obj\n" + std::string(body) + "\nendobj\n";
  }
  // Nothing is remembered for raw text. A caller that needs the position of a table takes size()
  // just before appending it.
  void raw(std::string_view text) { text_ += text; }
  std::size_t size() const { return text_.size(); }
  // The offset of the object (the last one appended under that reference).
  std::uint64_t offset(std::uint32_t number, std::uint16_t generation = 0) const {
    // Stays 0 for a reference that was never appended; at() then gives ten zeros.
    std::uint64_t found = 0;
    for (const ObjectOffset& object : offsets_)
      if (object.ref == ObjectRef{number, generation}) found = object.offset;
    return found;
  }
  // The same in ten digits, as a table entry gives it.
  std::string at(std::uint32_t number, std::uint16_t generation = 0) const {
    return padded(offset(number, generation), 10);
  }
  // "oooooooooo 00000 n " and the line end, for each object from first to last.
  std::string entries(std::uint32_t first, std::uint32_t last, std::string_view end = " \n") const {
    std::string out;
    // The generation is written as 00000 throughout, so an object of another generation or a free
    // entry needs a line written by hand.
    for (std::uint32_t n = first; n <= last; ++n) out += at(n) + " 00000 n" + std::string(end);
    return out;
  }
  static std::string padded(std::uint64_t value, std::size_t width) {
    std::string digits = util::format_uint(value);
    // The comparison keeps the unsigned subtraction from wrapping when the number is already wide
    // enough. For example, 17 in width 4 becomes 0017, while 12345 stays as it is.
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
  }
  std::vector<std::uint8_t> bytes() const { return bytes_of(text_); }

 private:
  std::string text_;
  // In the order of appending. A reference may occur more than once, and offset() lets the later
  // one win.
  std::vector<ObjectOffset> offsets_;
};

// The usual table of objects 1 to 5 and a trailer with the given entries, at the end of file.
std::vector<std::uint8_t> with_table(HandWritten file, const std::string& trailer = "/Size 6 /Root 1 0 R",
                                     std::string_view end = " \n") {
  // Taken before the table is appended, because startxref has to name the position of the word
  // xref.
  const std::size_t xref = file.size();
  // The section holds six entries: the free object 0 and the five objects the constructor wrote.
  // With the default line end each entry is 20 bytes long.
  file.raw("xref\n0 6\n0000000000 65535 f" + std::string(end) + file.entries(1, 5, end) + "trailer\n<< " + trailer +
           " >>\nstartxref\n" + util::format_uint(xref) + "\n%%EOF\n");
  return file.bytes();
}

// Tables written in every form writers use and many they should not: the lazy read takes the
// plain ones itself and must list exactly what qpdf lists, trailer included.
TEST(LazyReader, CrossReferenceTablesReadAsQpdfReadsThem) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Turns a table text into a function that writes it. Marks such as @3 stand for offsets that are
  // not known until the file exists, and become the ten-digit offset of object 3.
  auto table = [](std::string_view sections, std::string_view trailer = "<< /Size 6 /Root 1 0 R >>") {
    // Both texts are copied into the function, so it does not depend on how long the caller's
    // strings live.
    return [sections = std::string(sections), trailer = std::string(trailer)](HandWritten& file) {
      const std::size_t xref = file.size();
      std::string text = sections;
      for (std::uint32_t n = 1; n <= 5; ++n) {
        const std::string marker = "@" + util::format_uint(n);
        // The search starts over after each replacement, since a mark may occur several times. It
        // ends because the digits put in contain no @.
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker))
          text.replace(at, marker.size(), file.at(n));
      }
      file.raw(text + "trailer\n" + trailer + "\nstartxref\n" + util::format_uint(xref) + "\n%%EOF\n");
    };
  };
  // Every case starts from a new file with the same five objects, and the writer runs before add
  // returns, so writers may refer to locals of the caller.
  auto add = [&](std::string name, const std::function<void(HandWritten&)>& write) {
    HandWritten file;
    write(file);
    cases.push_back({std::move(name), file.bytes()});
  };
  cases.push_back({"plain table", with_table(HandWritten())});
  // CR LF also takes two bytes, so the entries keep their length of 20.
  cases.push_back({"entries ending CR LF", with_table(HandWritten(), "/Size 6 /Root 1 0 R", "\r\n")});
  // A single LF makes the entries 19 bytes long, so they no longer stand in steps of 20.
  cases.push_back({"entries ending LF alone", with_table(HandWritten(), "/Size 6 /Root 1 0 R", "\n")});
  cases.push_back({"entries ending space CR", with_table(HandWritten(), "/Size 6 /Root 1 0 R", " \r")});
  cases.push_back({"blank lines between entries", with_table(HandWritten(), "/Size 6 /Root 1 0 R", " \n\n")});
  cases.push_back({"entries ending two spaces", with_table(HandWritten(), "/Size 6 /Root 1 0 R", "  \n")});
  cases.push_back({"entries ending tab", with_table(HandWritten(), "/Size 6 /Root 1 0 R", "\t\n")});
  // The first section covers objects 0 to 2 and the second 3 to 5: the first number is where
  // counting starts, the second how many entries follow.
  add("two subsections", table("xref\n0 3\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n3 3\n@3 00000 n \n"
                               "@4 00000 n \n@5 00000 n \n"));
  // The section "9 0" announces no entries, so the trailer follows its line directly.
  add("an empty subsection", table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n@3 00000 n \n"
                                   "@4 00000 n \n@5 00000 n \n9 0\n"));
  // The second entry for object 5 points at the text of object 3, so the object found there does
  // not carry the number it is listed under.
  add("subsections listing an object twice",
      table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n@3 00000 n \n@4 00000 n \n@5 00000 n \n"
            "5 1\n@3 00000 n \n"));
  add("subsections listing an object written twice", [](HandWritten& file) {
    file.object(5, "<< /Written 1 >>");
    // offset() answers the last object appended under a reference, so the position of this one
    // must be saved before object 5 is written again.
    const std::string first = file.at(5);
    file.object(5, "<< /Written 2 >>");
    const std::size_t xref = file.size();
    file.raw("xref\n0 6\n0000000000 65535 f \n" + file.entries(1, 4) + first + " 00000 n \n5 1\n" + file.at(5) +
             " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + util::format_uint(xref) + "\n%%EOF\n");
  });
  // Entry 5 of the first section is free, and the second section lists the same object in use.
  // Both readings must settle this contradiction in the same way.
  add("an object free in one subsection and in use in another",
      table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n@3 00000 n \n@4 00000 n \n"
            "0000000000 00000 f \n5 1\n@5 00000 n \n"));
  add("object 0 in use", table("xref\n0 6\n@5 00000 n \n@1 00000 n \n@2 00000 n \n@3 00000 n \n@4 00000 n \n"
                               "@5 00000 n \n"));
  // 70000 does not fit the 16 bits of a generation. Object 5 also has a regular entry here; the
  // next case leaves it with the oversized one alone.
  add("a generation beyond 65535", table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n@3 00000 n \n"
                                         "@4 00000 n \n@5 00000 n \n5 1\n@5 70000 n \n"));
  add("only a generation beyond 65535", table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n"
                                              "@3 00000 n \n@4 00000 n \n@5 70000 n \n"));
  // The entry says generation 1, but the text at that offset says "5 0 obj".
  add("a higher generation listed", table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n"
                                          "@3 00000 n \n@4 00000 n \n@5 00000 n \n5 1\n@5 00001 n \n"));
  // This entry and the one in the next case are still 20 bytes long, so counting bytes does not
  // tell them from regular entries; the characters at each position have to be checked.
  add("an entry with a letter after its type", table("xref\n0 6\n0000000000 65535 f \n@1 00000 nx\n"
                                                     "@2 00000 n \n@3 00000 n \n@4 00000 n \n@5 00000 n \n"));
  add("an entry with two spaces inside", table("xref\n0 6\n0000000000 65535 f \n@1  00000 n\n@2 00000 n \n"
                                               "@3 00000 n \n@4 00000 n \n@5 00000 n \n"));
  add("an entry of a short offset", [](HandWritten& file) {
    // Written by hand because the marks expand to ten digits. Nine digits and one more space
    // before the line end come to 20 bytes again.
    const std::size_t xref = file.size();
    file.raw("xref\n0 6\n0000000000 65535 f \n" + file.entries(1, 4) + HandWritten::padded(file.offset(5), 9) +
             " 00000 n  \ntrailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + util::format_uint(xref) + "\n%%EOF\n");
  });
  add("an entry in use at offset 0", table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n"
                                           "@3 00000 n \n@4 00000 n \n0000000000 00000 n \n"));
  add("an entry of an unknown type", table("xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n"
                                           "@3 00000 n \n@4 00000 n \n@5 00000 x \n"));
  // Seven entries are announced and six follow, so the seventh would have to be read from the word
  // trailer.
  add("a count beyond the entries", table("xref\n0 7\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n"
                                          "@3 00000 n \n@4 00000 n \n@5 00000 n \n"));
  // Five entries cover objects 0 to 4. The line for object 5 then stands where another section or
  // the trailer is expected.
  add("a count short of the entries", table("xref\n0 5\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n"
                                            "@3 00000 n \n@4 00000 n \n@5 00000 n \n"));
  add("a subsection line with a tab", table("xref\n0\t6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n"
                                            "@3 00000 n \n@4 00000 n \n@5 00000 n \n"));
  add("a subsection line split over two lines", table("xref\n0\n6\n0000000000 65535 f \n@1 00000 n \n"
                                                      "@2 00000 n \n@3 00000 n \n@4 00000 n \n@5 00000 n \n"));
  // Thirty-six zeros still mean 0, so the section starts at object 0 as in the plain table, though
  // its line is far longer than usual.
  add("a subsection line padded with zeros", table("xref\n" + std::string(36, '0') +
                                                   " 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n@3 00000 n \n"
                                                   "@4 00000 n \n@5 00000 n \n"));
  for (const char* after : {" \n", "\r\n", "\r", "   \r\n", " ", "\n\n\n\n\n"})
    add(std::string("xref followed by ") + after,
        table(std::string("xref") + after +
              "0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n@3 00000 n \n"
              "@4 00000 n \n@5 00000 n \n"));
  // A regular table with its marks still in place, shared by the trailer, keyword and startxref
  // cases below, so that what comes after the entries is the one thing that differs.
  const std::string entries =
      "xref\n0 6\n0000000000 65535 f \n@1 00000 n \n@2 00000 n \n@3 00000 n \n@4 00000 n \n"
      "@5 00000 n \n";
  // Some of these name a Root that is missing or is the stream 4, others are not even a closed
  // dictionary. Where that makes a read fail, the comparison asks both readings for the same
  // error.
  for (const char* trailer :
       {"<< /Size 6 /Root 1 0 R /ID [<c09ec926eace88528af2b29d76715087><C09EC926EACE88528AF2B29D76715087>] >>",
        "<< /Size 6 /Root 1 0 R /Info << /Title (A title) /Author <feff0041> >> >>",
        "<< /Size 6 /Root 1 0 R /Info 99 0 R >>", "<< /Size 6 /Root 1 0 R /Info 5 1 R >>", "<< /Size 99 /Root 1 0 R >>",
        "<< /Root 1 0 R >>", "<< /Size 5 0 R /Root 1 0 R >>", "<< /Size 6.0 /Root 1 0 R >>",
        "<< /Size 6 /Root 1 0 R /Encrypt null >>", "<< /Size 6 /Root 1 0 R /Extra null /Z [null] >>",
        "<< /Size 6 /Root 1 0 R /XRefStm 12 >>", "<< /Size 6 /Root 1 0 R /Prev 0 >>",
        "<< /Size 6 /Root 1 0 R /Prev (no) >>", "<< /Size 6 /Root 99 0 R >>", "<< /Size 6 /Root 4 0 R >>",
        "<< /Size 6 /Root 1 0 R /Size 7 >>", "<< /Size 6 /Root 1 0 R % note\n>>", "[/Size 6 /Root 1 0 R]",
        "<< /Size 6 /Root 1 0 R"})
    add(std::string("trailer ") + trailer, table(entries, trailer));
  for (const char* keyword : {"trailer<<", "trailer\r\n<<", "trailer  <<", "trailerx\n<<"})
    add(std::string("keyword ") + keyword, [&, keyword](HandWritten& file) {
      const std::size_t xref = file.size();
      std::string text = entries;
      for (std::uint32_t n = 1; n <= 5; ++n) {
        const std::string marker = "@" + util::format_uint(n);
        // One replacement per object is enough, since each mark occurs once in entries. A mark
        // that is not found would make replace throw.
        text.replace(text.find(marker), marker.size(), file.at(n));
      }
      std::string tail = keyword;
      // The keywords carry a closing << so that their spacing is visible in the case name. These
      // two characters are cut off and written again with the rest of the dictionary.
      file.raw(text + tail.substr(0, tail.size() - 2) + "<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
               util::format_uint(xref) + "\n%%EOF\n");
    });
  // startxref in other forms.
  auto with_startxref = [&](std::string name, const std::function<std::string(std::size_t)>& tail) {
    add(std::move(name), [&](HandWritten& file) {
      const std::size_t xref = file.size();
      std::string text = entries;
      for (std::uint32_t n = 1; n <= 5; ++n) {
        const std::string marker = "@" + util::format_uint(n);
        text.replace(text.find(marker), marker.size(), file.at(n));
      }
      // The tail receives the true position of the table, and each case bends it or the text
      // around it as it needs.
      file.raw(text + "trailer\n<< /Size 6 /Root 1 0 R >>\n" + tail(xref));
    });
  };
  with_startxref("startxref and offset on one line",
                 [](std::size_t x) { return "startxref " + util::format_uint(x) + "\n%%EOF\n"; });
  with_startxref("startxref lines ending CR LF",
                 [](std::size_t x) { return "startxref\r\n" + util::format_uint(x) + "\r\n%%EOF\r\n"; });
  with_startxref("startxref offset padded with zeros",
                 [](std::size_t x) { return "startxref\n000" + util::format_uint(x) + "\n%%EOF\n"; });
  with_startxref("startxref offset with a letter",
                 [](std::size_t x) { return "startxref\n" + util::format_uint(x) + "x\n%%EOF\n"; });
  // One byte before the table is the line feed that ends the last endobj, so the offset points at
  // white space in front of xref.
  with_startxref("startxref offset one early",
                 [](std::size_t x) { return "startxref\n" + util::format_uint(x - 1) + "\n%%EOF\n"; });
  with_startxref("startxref offset 0", [](std::size_t) { return std::string("startxref\n0\n%%EOF\n"); });
  with_startxref("startxref offset past the end",
                 [](std::size_t) { return std::string("startxref\n99999999\n%%EOF\n"); });
  with_startxref("startxref without an offset", [](std::size_t) { return std::string("startxref\n%%EOF\n"); });
  with_startxref("no end marker", [](std::size_t x) { return "startxref\n" + util::format_uint(x) + "\n"; });
  with_startxref("a comment after the offset",
                 [](std::size_t x) { return "startxref\n" + util::format_uint(x) + "%%EOF\n"; });
  // The last startxref has a word in place of a number, while the one before it is right. Both
  // readings must make the same choice between them.
  with_startxref("two startxref, the last wrong", [](std::size_t x) {
    return "startxref\n" + util::format_uint(x) + "\n%%EOF\nstartxref\nnothing\n%%EOF\n";
  });
  // Offset 12 lies within the binary comment of the second line, so no table is found there. The
  // startxref at the end is the right one.
  with_startxref("two startxref, the first wrong", [](std::size_t x) {
    return "startxref\n12\n%%EOF\nstartxref\n" + util::format_uint(x) + "\n%%EOF\n";
  });
  with_startxref("startxref glued to a word",
                 [](std::size_t x) { return "xstartxref\n" + util::format_uint(x) + "\n%%EOF\n"; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_reading(c.bytes);
  }
}

// Updates appended to a file: each table lists what changed, chained to the one before by Prev.
TEST(LazyReader, UpdatedFilesReadAsQpdfReadsThem) {
  struct Update {
    std::string name;
    std::function<void(HandWritten&, std::size_t first_xref)> write;  // the update after the first table
  };
  // Hands back the position of its table, which the updates need for their Prev entry.
  auto first_table = [](HandWritten& file) {
    const std::size_t xref = file.size();
    file.raw("xref\n0 6\n0000000000 65535 f \n" + file.entries(1, 5) +
             "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + util::format_uint(xref) + "\n%%EOF\n");
    return xref;
  };
  // Closes an update. New objects must be appended before this call, because the table's position
  // is taken here and the arguments already hold the objects' offsets.
  auto finish = [](HandWritten& file, const std::string& sections, const std::string& trailer) {
    const std::size_t xref = file.size();
    file.raw(sections + "trailer\n<< " + trailer + " >>\nstartxref\n" + util::format_uint(xref) + "\n%%EOF\n");
  };
  auto prev = [](std::size_t offset) { return "/Prev " + util::format_uint(offset); };
  const Update updates[] = {
      {"an object changed and one added",
       [&](HandWritten& f, std::size_t first) {
         // Object 5 is appended a second time, so at(5) now answers the new text while the first
         // table keeps the old offset.
         f.object(5, "<< /Five 1 >>");
         f.object(6, "<< /Added true >>");
         // "5 2" lists objects 5 and 6. With 6 the highest number, Size rises to 7.
         finish(f, "xref\n0 1\n0000000000 65535 f \n5 2\n" + f.at(5) + " 00000 n \n" + f.at(6) + " 00000 n \n",
                "/Size 7 /Root 1 0 R " + prev(first));
       }},
      {"an object freed",
       [&](HandWritten& f, std::size_t first) {
         // Generation 1 is what a later object 5 would have to carry, the usual way of writing a
         // freed object.
         finish(f, "xref\n0 1\n0000000000 65535 f \n5 1\n0000000000 00001 f \n", "/Size 6 /Root 1 0 R " + prev(first));
       }},
      {"an object freed under the generation it had",
       [&](HandWritten& f, std::size_t first) {
         // Here the free entry keeps generation 0, the same that the first table has in use.
         finish(f, "xref\n5 1\n0000000000 00000 f \n", "/Size 6 /Root 1 0 R " + prev(first));
       }},
      {"an object freed and given again under a new generation",
       [&](HandWritten& f, std::size_t first) {
         // Recorded under (5, 1), apart from the object (5, 0) of the first table, so the offset
         // has to be asked for with its generation.
         f.object(5, "<< /Five 2 >>", 1);
         finish(f, "xref\n5 1\n" + f.at(5, 1) + " 00001 n \n", "/Size 6 /Root 1 0 R " + prev(first));
       }},
      {"an object freed and given again in one table",
       [&](HandWritten& f, std::size_t first) {
         f.object(5, "<< /Five 1 >>");
         // Two sections of one table disagree about object 5: freed in the first, in use at the
         // new text in the second.
         finish(f, "xref\n5 1\n0000000000 00001 f \n5 1\n" + f.at(5) + " 00000 n \n",
                "/Size 6 /Root 1 0 R " + prev(first));
       }},
      {"the page changed",
       [&](HandWritten& f, std::size_t first) {
         f.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Rotate 90 >>");
         finish(f, "xref\n3 1\n" + f.at(3) + " 00000 n \n", "/Size 6 /Root 1 0 R " + prev(first) + " /ID [<01><02>]");
       }},
      {"Prev pointing at itself",
       [&](HandWritten& f, std::size_t) {
         // The same position serves as Prev and as startxref, so a reader that follows Prev
         // without remembering where it has been would go round forever.
         const std::size_t xref = f.size();
         f.raw("xref\n5 1\n" + f.at(5) + " 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R " + prev(xref) +
               " >>\nstartxref\n" + util::format_uint(xref) + "\n%%EOF\n");
       }},
      {"Prev pointing at an object",
       [&](HandWritten& f, std::size_t) {
         // Object 2 stands at that offset, so a reader following Prev finds "2 0 obj" in place of
         // a table.
         finish(f, "xref\n5 1\n" + f.at(5) + " 00000 n \n",
                "/Size 6 /Root 1 0 R /Prev " + util::format_uint(f.offset(2)));
       }},
      {"Prev a real",
       [&](HandWritten& f, std::size_t first) {
         finish(f, "xref\n5 1\n" + f.at(5) + " 00000 n \n", "/Size 6 /Root 1 0 R " + prev(first) + ".0");
       }},
      {"the older trailer with XRefStm", [&](HandWritten&, std::size_t) {}},
      {"three tables",
       [&](HandWritten& f, std::size_t first) {
         f.object(6, "<< /Six 0 >>");
         // Taken after object 6 is appended, since this is where the middle table begins; the last
         // table names it in its Prev.
         const std::size_t second = f.size();
         f.raw("xref\n6 1\n" + f.at(6) + " 00000 n \ntrailer\n<< /Size 7 /Root 1 0 R " + prev(first) +
               " >>\nstartxref\n" + util::format_uint(second) + "\n%%EOF\n");
         f.object(6, "<< /Six 1 >>");
         f.object(7, "[7]");
         // The newest table frees 5, replaces the 6 of the middle table and adds 7. Reading goes
         // from here to the second table and then to the first, and the entry met first has to
         // count.
         finish(f, "xref\n5 1\n0000000000 00001 f \n6 2\n" + f.at(6) + " 00000 n \n" + f.at(7) + " 00000 n \n",
                "/Size 8 /Root 1 0 R " + prev(second));
       }},
  };
  for (const Update& update : updates) {
    SCOPED_TRACE(update.name);
    HandWritten file;
    std::size_t first = 0;
    // This case needs the odd entry in the trailer of its oldest table, which first_table does not
    // write. Its table is therefore written here, and its own function stays empty and is not
    // called.
    if (update.name == "the older trailer with XRefStm") {
      first = file.size();
      file.raw("xref\n0 6\n0000000000 65535 f \n" + file.entries(1, 5) +
               "trailer\n<< /Size 6 /Root 1 0 R /XRefStm 10 >>\nstartxref\n" + util::format_uint(first) + "\n%%EOF\n");
      finish(file, "xref\n5 1\n" + file.at(5) + " 00000 n \n", "/Size 6 /Root 1 0 R " + prev(first));
    } else {
      first = first_table(file);
      update.write(file, first);
    }
    // Comparing with the whole read means that no case has to state which version of an object
    // should win.
    expect_same_reading(file.bytes());
  }
}

// A look reads an object's text aside in growing windows and keeps nothing: what it sees is
// what reading the object gives, for objects of every size around the windows' bounds, and the
// object stays unread, unless only qpdf can read it.
TEST(LazyReader, LooksSeeWhatReadsGiveAndKeepNothing) {
  // Grows in steps of 6 bytes until the size is reached: asked for 1000, it stops at 1003 and the
  // bracket makes 1004. Sizes are therefore approximate.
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
  for (std::size_t i = 0; i < values.size(); ++i)
    objects.push_back({static_cast<std::uint32_t>(10 + i), values[i].first});
  const auto bytes = ts::build_pdf(objects);
  int reads = 0;
  // Opened through a source that can be read aside, so looks can take that way; the second
  // document is the reference and is read plainly.
  auto looked = read_document_lazily(readable_aside(bytes, reads));
  auto read = read_document_lazily(FileBytes::copy_of(bytes));
  ASSERT_TRUE(looked && read);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ObjectRef ref{static_cast<std::uint32_t>(10 + i), 0};
    SCOPED_TRACE(values[i].first.substr(0, 40));
    std::string seen;
    // The text is taken inside the callback, since the object is handed over for the duration of
    // the look and is not kept.
    ASSERT_TRUE(looked->objects.look(ref, [&](const Object& object) { seen = serialize_object(object); }));
    EXPECT_EQ(seen, serialize_object(*read->objects.get(ref)));
    // Has to come before the get below, which reads the object and would make is_read true in any
    // case.
    EXPECT_EQ(looked->objects.is_read(ref), !values[i].second);
    EXPECT_EQ(serialize_object(*looked->objects.get(ref)), seen) << "a read after the look";
  }
  // Shows that the looks did go through the source read aside; otherwise the comparisons above
  // would prove nothing about it.
  EXPECT_GT(reads, 0);
  // For an unknown reference look answers false.
  EXPECT_FALSE(looked->objects.look({99, 0}, [](const Object&) {}));
}

// Looks at objects read aside go through reads ahead of them: in any order, and for objects of
// every size around the reads' bounds, they see what the whole read holds, and page
// dictionaries standing one after another are answered from a few reads.
TEST(LazyReader, LooksReadAheadAndSeeWhatReadsGive) {
  // Rotate stands behind the filler, so a look that stops before the end of a long dictionary
  // would miss the key.
  auto dictionary_of = [](std::size_t bytes) {
    std::string items = "<< /Type /Page /A [";
    while (items.size() < bytes) items += "12345 ";
    return items + "] /Rotate 90 >>";
  };
  std::vector<ts::NumberedObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                          {2, "<< /Type /Pages /Kids [] /Count 0 >>"}};
  constexpr std::uint32_t kPages = 400;
  // Rotate goes through 0, 90, 180 and 270, so an answer taken from the neighbouring page would
  // show as a wrong value.
  for (std::uint32_t i = 0; i < kPages; ++i)
    objects.push_back({10 + i, "<< /Type /Page /MediaBox [0 0 612 792] /Parent 2 0 R /Rotate " +
                                   util::format_uint(i % 4 * 90) + " >>"});
  // The sizes lie close to powers of two, with pairs on either side such as 4090 and 4100 around
  // 4096, and go on to dictionaries of more than half a million bytes.
  const std::size_t sizes[] = {1000, 4090, 4100, 16380, 16390, 32770, 200000, 262150, 300000, 530000, 600000};
  for (std::size_t i = 0; i < std::size(sizes); ++i)
    objects.push_back({static_cast<std::uint32_t>(1000 + i), dictionary_of(sizes[i])});
  const auto bytes = ts::build_pdf(objects);
  auto whole = read_document(bytes);
  ASSERT_TRUE(whole);
  std::vector<ObjectRef> refs;
  for (const auto& [ref, object] : whole->objects) refs.push_back(ref);
  const std::vector<std::string_view> keys{"Type", "Rotate", "A", "Kids"};
  // Opens a new lazy document for each order, so nothing read or buffered in an earlier round can
  // help. The number of reads goes back through the counter passed in.
  auto expect_peeks = [&](const std::vector<ObjectRef>& order, int& reads) {
    auto lazy = read_document_lazily(readable_aside(bytes, reads));
    ASSERT_TRUE(lazy);
    for (ObjectRef ref : order) {
      SCOPED_TRACE(to_string(ref));
      // Every object of this file is a dictionary, so the cast cannot answer null.
      const Dictionary& expected = *whole->objects.get(ref)->as_dict();
      const ObjectPeek seen = lazy->objects.peek(ref, keys);
      // An object that could not be answered by a look comes back whole; it is compared as such,
      // and the checks for staying unread do not apply to it.
      if (seen.kind == ObjectPeek::Kind::Read) {
        EXPECT_EQ(serialize_object(*seen.object), serialize_object(Object(expected)));
        continue;
      }
      ASSERT_EQ(seen.kind, ObjectPeek::Kind::Dictionary);
      EXPECT_FALSE(lazy->objects.is_read(ref));
      for (std::size_t i = 0; i < keys.size(); ++i) {
        // Most objects lack at least one of the four keys, Kids above all, so empty slots are
        // checked together with filled ones.
        const Object* value = expected.get(keys[i]);
        ASSERT_EQ(seen.values[i].has_value(), value != nullptr) << keys[i];
        if (value) {
          EXPECT_EQ(serialize_object(*seen.values[i]), serialize_object(*value)) << keys[i];
        }
      }
    }
  };
  int ascending_reads = 0;
  expect_peeks(refs, ascending_reads);
  int descending_reads = 0;
  // Going backwards, the next object lies before the bytes just read, the opposite of what reading
  // ahead favours, and the answers must still be right.
  expect_peeks(std::vector<ObjectRef>(refs.rbegin(), refs.rend()), descending_reads);
  std::vector<ObjectRef> shuffled = refs;
  // Swapping keeps each reference in the list exactly once, and the fixed multiplier gives the
  // same order on every run, so a failure can be repeated.
  for (std::size_t i = 0; i < shuffled.size(); ++i) std::swap(shuffled[i], shuffled[(i * 7919) % shuffled.size()]);
  int shuffled_reads = 0;
  expect_peeks(shuffled, shuffled_reads);

  int page_reads = 0;
  // Skips the catalog and the Pages node, which come first in the table, and takes the 400 pages
  // after them.
  expect_peeks(std::vector<ObjectRef>(refs.begin() + 2, refs.begin() + 2 + kPages), page_reads);
  // The limit is 400 / 20, so fewer than 20 reads must serve all 400 pages.
  EXPECT_LT(page_reads, static_cast<int>(kPages / 20)) << "pages standing together are read together";
}

// A long file's reading in two steps answers its objects before their places are checked, and
// the check then settles what the one-step read answers: nothing to change for a sound file, the
// whole read of a file with an object not where the tables say.
TEST(LazyReader, LongFilesReadBeforeTheirPlacesAreChecked) {
  const auto sound = ts::build_pdf(ts::one_level_page_tree(
      5000, 10, [](std::uint32_t) { return std::string("<< /Type /Page /MediaBox [0 0 612 792] /Parent 2 0 R >>"); }));
  // The damaged word has the same length, so all offsets still hold and just this object fails the
  // check of its place.
  const auto misplaced = with_replaced(sound, "\n4321 0 obj", "\n4321 0 xbj");
  for (const auto* bytes : {&sound, &misplaced}) {
    SCOPED_TRACE(bytes == &sound ? "sound" : "an object not where the table says");
    auto whole = read_document(*bytes);
    ASSERT_TRUE(whole);
    LazyRead pending(FileBytes::copy_of(*bytes));
    EXPECT_TRUE(pending.known_clear());
    // The early document is taken before settle, the order in which a caller would use the two
    // steps.
    auto early = pending.read_unsettled();
    ASSERT_TRUE(early) << early.error().message();
    // An empty answer means that the early document stands. Otherwise the answer holds a result of
    // its own, a document or an error, that replaces it.
    auto settled = pending.settle();
    if (bytes == &sound) {
      EXPECT_FALSE(settled);
      // Listed after the check has run, so this also shows that settling did not disturb the
      // document handed out before.
      EXPECT_EQ(listing(*early), listing(*whole));
    } else {
      ASSERT_TRUE(settled);
      // Two layers are opened here: the first star reaches the result, the second the document
      // within it.
      ASSERT_TRUE(*settled) << (*settled).error().message();
      EXPECT_EQ(listing(**settled), listing(*whole));
    }
  }
  // Short files are checked at once: nothing is left to settle.
  LazyRead short_file(FileBytes::copy_of(ts::build_pdf(thirty_pages("<< /Length 0 >>\nstream\n\nendstream", "<< >>"))));
  ASSERT_TRUE(short_file.read_unsettled());
  EXPECT_FALSE(short_file.settle());
}

// Finding what is reachable only looks at the objects: none is read.
TEST(LazyReader, ReachabilityReadsNothing) {
  const auto bytes = ts::build_pdf(thirty_pages("<< /Length ? >>\nstream\nBT ET\nendstream",
                                                "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Popup 7 0 R >>"));
  auto doc = read_document_lazily(FileBytes::copy_of(bytes));
  ASSERT_TRUE(doc) << doc.error().message();
  // Gives the search something to remove; the other objects can all be reached from the trailer.
  doc->objects.insert_or_assign({90, 0}, Object::literal("nothing refers to this"));
  EXPECT_EQ(remove_unreachable(*doc), (std::vector<ObjectRef>{{90, 0}}));
  // A sample from each part of the file: catalog, Pages node, content stream, both annotations,
  // and the first and last page. It is checked before page_tree_counts, so that it speaks for the
  // removal alone.
  for (std::uint32_t number : {1u, 2u, 5u, 6u, 7u, 10u, 39u}) EXPECT_FALSE(doc->objects.is_read({number, 0})) << number;
  const auto counts = page_tree_counts(*doc);
  // The tree has a single Pages node, hence one entry, and its count is the thirty pages below it.
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].second, 30u);
}

class LazyReaderCorpus : public ts::CorpusFileTest {};

TEST_P(LazyReaderCorpus, ReadsAsTheWholeRead) {
  // The fixture can mark a test as skipped before the body runs, in which case there are no bytes
  // to compare.
  if (IsSkipped()) return;
  expect_same_reading(input_bytes());
}

// Makes one test for each corpus file, so a failure names the file it comes from.
INSTANTIATE_TEST_SUITE_P(Corpus, LazyReaderCorpus, testing::ValuesIn(ts::corpus_params()), ts::corpus_param_name);

}  // namespace
}  // namespace vellum::pdf
