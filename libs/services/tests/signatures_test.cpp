// Signatures in the session: the listing reads the open revision of the working copy, stamps are edits that
// leave no trace when refused, typed names and pictures arrive as Base64.

#include "vellum/services/signatures.hpp"

#include <gtest/gtest.h>

#include "session_fixture.hpp"
#include "vellum/session/edit.hpp"
#include "vellum/session/lifecycle.hpp"

namespace vellum::services {
namespace {

using session::testing::FakeSession;
using session::testing::working_path_of;
using testsupport::read_bytes;

// A one-page file holding a signature whose range covers the file as first written (so sound),
// and a timestamp whose range is not.
std::vector<std::uint8_t> signed_file() {
  // Both passes go through the same template, so the only thing that can differ between them is
  // the text put in for the first /ByteRange. The timestamp keeps its fixed range [0 1 2 3], whose
  // second part starts at 2 and runs 3 bytes to offset 5, far short of the end of the file.
  auto layout = [](const std::string& range) {
    return testsupport::pdf_from_template(
        "%PDF-1.7\n"
        "{{object 1}} << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "{{object 2}} << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "{{object 3}} << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\n"
        "{{object 4}} << /Type /Sig /SubFilter /adbe.pkcs7.detached /Name (Ann Signer) /Reason (Approval) "
        "/M (D:20240102030405Z) /ByteRange [" +
        range +
        "] /Contents <00000000> >> endobj\n"
        "{{object 5}} << /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /ByteRange [0 1 2 3] >> endobj\n"
        "{{xref}}trailer << /Size {{size}} /Root 1 0 R >>\n{{startxref}}\n%%EOF\n");
  };
  // Four zero-padded fields of ten digits hold the place of the real range. The final numbers are
  // padded to the same width, so offsets measured in the draft still hold in the finished file; an
  // unpadded number would shift every byte after it.
  const std::string zeros = "0000000000 0000000000 0000000000 0000000000";
  const auto draft = layout(zeros);
  const std::string text(draft.begin(), draft.end());
  const std::size_t gap = text.find("<00000000>");
  auto padded = [](std::size_t v) {
    const std::string s = std::to_string(v);
    return std::string(10 - s.size(), '0') + s;
  };
  // The range is two offset and length pairs: from 0 up to the "<" of /Contents, then from just
  // after its ">" to the end. The 10 is the length of "<00000000>", brackets included. With a gap
  // at 400 in a file of 900 bytes it would read 0 400 410 490, and 410 + 490 is the file size.
  return layout(padded(0) + " " + padded(gap) + " " + padded(gap + 10) + " " + padded(draft.size() - gap - 10));
}

// The file has to be on disk before the session opens it. The tests start from the handle in
// `opened`; a save or a stamp answers with its own handle, and later calls use that one.
struct SignedSession : FakeSession {
  session::DocInfo opened;
  SignedSession() {
    testsupport::write_bytes(dir / "signed.pdf", signed_file());
    opened = *session_open(*state, dir / "signed.pdf");
  }
};

TEST(SignatureListing, ListsWhatTheWorkingCopyHolds) {
  SignedSession s;
  auto listed = list_signatures(*s.state, s.opened.handle);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  // The reason comes before the signer's name here, although the file writes /Name first. The last
  // two fields are the soundness of the range and is_verified, which stays false even where the
  // range is sound.
  EXPECT_EQ((*listed)[0],
            (SignatureInfo{"adbe.pkcs7.detached", "Approval", "Ann Signer", "D:20240102030405Z", true, false}));
  // Keys the timestamp lacks come back as nullopt, not as empty strings.
  EXPECT_EQ((*listed)[1], (SignatureInfo{"ETSI.RFC3161", std::nullopt, std::nullopt, std::nullopt, false, false}));

  // Saving to the user's file changes nothing in the working copy.
  auto saved = session::session_save(*s.state, s.opened.handle);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*list_signatures(*s.state, saved->handle), *listed);

  // One edit appends an update after the signed bytes: no range reaches the end any more.
  auto stamped =
      add_vector_signature(*s.state, saved->handle, {0, {10, 10, 110, 60}, {}, {}}, {"M0 0 L1 1 L0 1 Z", 1}, {0, 0, 0});
  ASSERT_TRUE(stamped) << stamped.error().message();
  auto after = list_signatures(*s.state, stamped->handle);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 2u);
  // The signature's range still ends where the file ended before the stamp, so the same entry that
  // was sound above now is not. Both signatures stay listed.
  EXPECT_FALSE((*after)[0].byte_range_is_structurally_sound);
  EXPECT_FALSE((*after)[0].is_verified);
}

TEST(SignatureListing, Faults) {
  SignedSession s;
  EXPECT_EQ(list_signatures(*s.state, 999).error(), session::SessionError::unknown_handle(999));
}

// The listing looks at the open model, not the file: a read that would fail is never made, and
// the objects the model had not read stay unread.
TEST(SignatureListing, LooksAtTheOpenModelWithoutReadingTheFile) {
  SignedSession s;
  auto unread_objects = [&] {
    // The count asks the iterator for its reference only and never looks at the object behind it,
    // so that counting does not itself cause the reads it is meant to detect.
    return *read_document(*s.state, s.opened.handle, [](const doc::DocModel& model) {
      std::size_t unread = 0;
      for (auto it = model.document.objects.begin(); it != model.document.objects.end(); ++it) {
        if (!model.document.objects.is_read(it.ref())) ++unread;
      }
      return unread;
    });
  };
  const std::size_t unread_before = unread_objects();
  // With nothing left unread, the comparison at the end could not show that the listing read no
  // objects.
  ASSERT_GT(unread_before, 0u);
  // Set only after the session has opened the file, since opening needs its reads to succeed.
  s.store->failing_reads = 1;
  auto listed = list_signatures(*s.state, s.opened.handle);
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_TRUE((*listed)[0].byte_range_is_structurally_sound);
  EXPECT_EQ(unread_objects(), unread_before);
}

TEST(SignatureBase64, TheLabelNamesWhatWasSent) {
  EXPECT_EQ(decode_base64_labeled("Zm9v", "image").value(), (session::Bytes{'f', 'o', 'o'}));
  // Four symbols already make a complete group, so the "=" at offset 4 is a stray symbol rather
  // than padding; 61 is its ASCII code.
  EXPECT_EQ(decode_base64_labeled("Zm9v=", "image").error(),
            session::SessionError::annot("signature image is not valid base64: Invalid symbol 61, offset 4."));
  // The last group "Zg" holds one byte and would have to be written "Zg==". Padding is required,
  // not optional.
  EXPECT_EQ(decode_base64_labeled("Zm9vZg", "font").error(),
            session::SessionError::annot("signature font is not valid base64: Invalid padding"));
  // The typed signature decodes its font through the same check under the label "font", so bad
  // Base64 is reported before the bytes are treated as a font.
  EXPECT_EQ(outline_typed_signature("Zm9v=", "Ada").error(),
            session::SessionError::annot("signature font is not valid base64: Invalid symbol 61, offset 4."));
  EXPECT_EQ(outline_typed_signature("", "Ada").error(),
            session::SessionError::annot("not a font this app can read: unknown magic"));
}

TEST(SignatureRect, Normalised) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(normalised_signature_rect({190, 70, 10, 10}), (util::Rect{10, 10, 190, 70}));
  // A NaN takes the value of the opposite edge: x0 becomes 10 from x1 and y1 becomes 70 from y0.
  // The result has no area, but this step does not refuse it.
  EXPECT_EQ(normalised_signature_rect({nan, 70, 10, nan}), (util::Rect{10, 70, 10, 70}));
}

TEST(SignatureStamps, CommitUnderANewHandle) {
  FakeSession s;
  const session::DocInfo opened = s.open_pages(1);
  // The box is 180 by 60 once its corners are in order. A drawing twice as wide as high fits it at
  // 120 by 60, which leaves 60 points spare, 30 on each side: x runs from 40 to 160.
  auto vector = add_vector_signature(*s.state, opened.handle, {0, {190, 70, 10, 10}, "Signature", {}},
                                     {"M0 0 L2 1 L0 1 Z", 2}, {0, 0, 1});
  ASSERT_TRUE(vector) << vector.error().message();
  EXPECT_NE(vector->handle, opened.handle);
  EXPECT_TRUE(vector->can_undo);
  EXPECT_TRUE(vector->is_dirty);
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  auto image = add_image_signature(*s.state, vector->handle, {0, {10, 100, 110, 200}, {}, "D:20240102Z"}, 2, 2, pixels);
  ASSERT_TRUE(image) << image.error().message();
  const std::string working = session::testing::read_text_of(working_path_of(*s.state, image->handle));
  // The swapped corners were put in order: the 2:1 box centred in [10 10 190 70].
  EXPECT_NE(working.find("/Rect [40.0 10.0 160.0 70.0]"), std::string::npos);
  // The name was given to the vector stamp and the date below to the image stamp, so finding both
  // in the last working copy shows that the second edit kept the first.
  EXPECT_NE(working.find("/Subtype /Stamp /Name /Signature"), std::string::npos);
  EXPECT_NE(working.find("/M (D:20240102Z)"), std::string::npos);
}

// Every case uses the same handle, so the later ones also show that a refusal does not use the
// handle up.
TEST(SignatureStamps, ARefusedStampLeavesNoTrace) {
  FakeSession s;
  const session::DocInfo opened = s.open_pages(1);
  const auto before = read_bytes(working_path_of(*s.state, opened.handle));
  struct Case {
    std::function<std::expected<session::DocInfo, session::SessionError>()> call;
    std::string message;
  };
  // In turn: an M followed by four numbers, which this parser does not take as an implied line; a
  // box of no height; 7 bytes where 2×1 RGBA needs 2 * 1 * 4 = 8; and page index 4 in a document
  // whose only page is index 0.
  for (const Case& c : {
           Case{[&] {
                  return add_vector_signature(*s.state, opened.handle, {0, {0, 0, 100, 100}, {}, {}}, {"M0 0 1 1", 1},
                                              {0, 0, 0});
                },
                "not a signature path: M with 4 numbers"},
           Case{[&] {
                  return add_vector_signature(*s.state, opened.handle, {0, {0, 50, 100, 50}, {}, {}}, {"M0 0 L1 1", 1},
                                              {0, 0, 0});
                },
                "annotation has no geometry (empty quad/stroke list)"},
           Case{[&] {
                  return add_image_signature(*s.state, opened.handle, {0, {0, 0, 100, 100}, {}, {}}, 2, 1,
                                             session::Bytes(7, 0));
                },
                "signature image is 7 bytes, not 2×1 RGBA"},
           Case{[&] {
                  return add_image_signature(*s.state, opened.handle, {4, {0, 0, 100, 100}, {}, {}}, 1, 1,
                                             session::Bytes(4, 0));
                },
                "page index 4 out of range (document has 1 pages)"},
       }) {
    auto refused = c.call();
    ASSERT_FALSE(refused) << c.message;
    EXPECT_EQ(refused.error(), session::SessionError::annot(c.message));
    EXPECT_EQ(read_bytes(working_path_of(*s.state, opened.handle)), before);
  }
  // A refusal must not leave an undo step behind either, which comparing the bytes alone would not
  // show.
  EXPECT_EQ(session::session_undo(*s.state, opened.handle).error(), session::SessionError::doc("nothing to undo"));
}

TEST(TypedSignature, OutlinesWithoutADocument) {
  if (!testsupport::corpus_available()) GTEST_SKIP() << "no corpus";
  const auto font = read_bytes(testsupport::corpus_dir() / "fonts/DejaVuSans.ttf");
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string base64;
  // Three bytes make 24 bits, cut into four 6-bit symbols. Bytes past the end count as zero, and
  // their symbols become "=". A lone 'f' (0x66) gives n = 0x660000, hence symbols 25 and 32:
  // "Zg==".
  for (std::size_t i = 0; i < font.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{font[i]} << 16) | (i + 1 < font.size() ? font[i + 1] << 8 : 0) |
                            (i + 2 < font.size() ? font[i + 2] : 0);
    base64 += kAlphabet[(n >> 18) & 63];
    base64 += kAlphabet[(n >> 12) & 63];
    base64 += i + 1 < font.size() ? kAlphabet[(n >> 6) & 63] : '=';
    base64 += i + 2 < font.size() ? kAlphabet[n & 63] : '=';
  }
  auto typed = outline_typed_signature(base64, "Ada");
  ASSERT_TRUE(typed) << typed.error().message();
  EXPECT_GT(typed->aspect, 2.0f);
  // Blanks have no outlines to draw, so text of spaces alone fails with the same error as a stamp
  // without geometry.
  EXPECT_EQ(outline_typed_signature(base64, "  ").error(),
            session::SessionError::annot("annotation has no geometry (empty quad/stroke list)"));
  // The three bytes are one character in UTF-8, U+6F22, which the font has no glyph for. The error
  // repeats the character itself, so the user can see which one to change.
  EXPECT_EQ(outline_typed_signature(base64, "\xE6\xBC\xA2").error(),
            session::SessionError::annot("this font cannot write: \xE6\xBC\xA2"));
}

}  // namespace
}  // namespace vellum::services
