#include "vellum/doc/page_decoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_fixtures.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/testsupport/bounded.hpp"
#include "vellum/testsupport/pixels.hpp"

namespace vellum::doc {
namespace {

namespace ts = vellum::testsupport;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A stream object's body holding data under the given dictionary entries.
std::string decoding_stream(const std::string& entries, const std::vector<std::uint8_t>& data) {
  return "<< " + entries + " /Length ? >>\nstream\n" + std::string(data.begin(), data.end()) + "\nendstream";
}
std::string decoding_flate(const std::string& entries, std::uint64_t decoded_size) {
  return decoding_stream(entries + " /Filter /FlateDecode", ts::deflated_repeats(decoded_size));
}
TEST(PageDecoding, APageIsRefusedForWhatItDrawsPastTheBound) {
  // One stream past the bound drawn by pages in each of the ways a page draws a stream, so it
  // is measured once for all of them; streams within it that together pass the bounds; and
  // pages within them.
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
  const std::vector<std::uint8_t> empty = {'q', ' ', 'Q'};
  const std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 20 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /Count 9 >>"},
      {3, page + "/Contents 10 0 R >>"},
      {4, page + "/Contents 30 0 R /Resources << /XObject << /Im0 10 0 R >> >> >>"},
      // The image of a form within a form, the page's resources inherited from its parent.
      {20, "<< /Type /Pages /Parent 2 0 R /Kids [21 0 R] /Count 1 /Resources << /XObject << /Fm0 22 0 R >> >> >>"},
      {21, "<< /Type /Page /Parent 20 0 R /MediaBox [0 0 200 200] /Contents 30 0 R >>"},
      {22, decoding_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm1 23 0 R >> >>",
                           empty)},
      {23, decoding_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im0 10 0 R >> >>",
                           empty)},
      {5, page + "/Resources << /Font << /F1 24 0 R >> >> >>"},
      {24, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 25 0 R >>"},
      {25, "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontFile2 10 0 R >>"},
      {6, page + "/Annots [26 0 R] >>"},
      {26, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 10 0 R >> >>"},
      // Two content streams each within the bound, together past it: a renderer joins them.
      {7, page + "/Contents [11 0 R 12 0 R] >>"},
      // Those two and three more images, each within the bound, more than 1 GiB together.
      {8, page + "/Resources << /XObject << /I0 11 0 R /I1 12 0 R /I2 13 0 R /I3 14 0 R /I4 15 0 R >> >> >>"},
      // Within the bounds: a content stream inflating a thousandfold to less than the bound, a
      // picture whose codec is not decoded here (its stored bytes are what is handed on), and a
      // stream whose filters stop at such a codec.
      {9, page + "/Contents 11 0 R /Resources << /XObject << /Im0 16 0 R /Im1 17 0 R >> >> >>"},
      {10, decoding_flate(image, pdf::kMaxDecodedStream + kMiB)},
      {11, decoding_flate("", 130 * kMiB)},
      {12, decoding_flate("", 130 * kMiB)},
      {13, decoding_flate(image, 255 * kMiB)},
      {14, decoding_flate(image, 255 * kMiB)},
      {15, decoding_flate(image, 255 * kMiB)},
      {16, decoding_stream("/Type /XObject /Subtype /Image /Width 600 /Height 600 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /Filter /DCTDecode",
                           std::vector<std::uint8_t>(4096, 0xFF))},
      {17, decoding_stream(image + " /Filter [/ASCIIHexDecode /DCTDecode]", {'F', 'F', 'D', '8', '>'})},
      {30, decoding_stream("", empty)},
  };
  static_assert(pdf::kMaxDecodedStream == 256 * kMiB && kMaxPageDecodedBytes == 1024 * kMiB,
                "the sizes above are chosen around the bounds");
  DocModel model = test::load_numbered(objects);
  PageDecoding decoding(model.document);
  const std::string past = " decodes to more than 256 MiB";
  const std::optional<std::string> expected[] = {
      "page 1 is not drawn: its content" + past,
      "page 2 is not drawn: an image it draws (object 10)" + past,
      "page 3 is not drawn: an image it draws (object 10)" + past,
      "page 4 is not drawn: a font it draws (object 10)" + past,
      "page 5 is not drawn: an annotation's appearance it draws (object 10)" + past,
      "page 6 is not drawn: its content" + past,
      "page 7 is not drawn: what it draws decodes to more than 1 GiB in all",
      std::nullopt,
      std::nullopt,  // no such page
  };
  for (std::uint32_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoding.refusal(i), expected[i]);
  }
  EXPECT_EQ(&decoding.refusal(0), &decoding.refusal(0));
}

// A JP2 file whose image header claims the size, its codestream a small one.
std::vector<std::uint8_t> jp2_claiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0,   0,   0,   0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0,   0,   0,   20,
                                   'f', 't', 'y', 'p',  'j', 'p', '2', ' ', 0,    0,    0,    0,    'j', 'p', '2', ' ',
                                   0,   0,   0,   30,   'j', 'p', '2', 'h', 0,    0,    0,    22,   'i', 'h', 'd', 'r'};
  for (std::uint32_t value : {height, width})
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(value >> shift));
  out.insert(out.end(), {0, 3, 7, 7, 0, 0});
  out.insert(out.end(), {0, 0, 0, 0, 'j', 'p', '2', 'c'});
  const std::vector<std::uint8_t> small = ts::jpx_codestream_claiming(16, 16, 3);
  out.insert(out.end(), small.begin(), small.end());
  return out;
}
std::string hex_of(const std::vector<std::uint8_t>& data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t byte : data) out += {digits[byte >> 4], digits[byte & 15]};
  return out + ">";
}

TEST(PageDecoding, PicturesAreMeasuredByTheRasterTheyClaim) {
  // Each picture is a few bytes; what its header or its dictionary claims decodes to gigabytes
  // in the codec, past what the stored bytes say. A page of pictures within the bounds draws.
  const std::string small = "/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 ";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";
  const auto drawing = [&](int image) {
    return page + "/Contents 30 0 R /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> >>";
  };
  const auto content = [](const std::string& text) {
    return decoding_stream("", std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  const std::string giant_inline = "q BI /W 60000 /H 60000 /CS /RGB /BPC 8 ID \x01\x02 EI Q";
  std::string five_inline;  // each just within the bound, together past 1 GiB
  for (int i = 0; i < 5; ++i) five_inline += "BI /Width 16000 /Height 16000 /ColorSpace /DeviceGray ID \x01 EI\n";
  const std::vector<std::uint8_t> real_jpeg =
      ts::jpeg_file({.width = 16, .height = 16, .components = 3, .row = [](std::uint32_t) {
                       static const std::vector<std::uint8_t> row(16 * 3, 0x80);
                       return row.data();
                     }});
  const std::vector<ts::NumberedObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 20 0 R 21 0 R 22 0 R] /Count 10 >>"},
      {3, drawing(10)},
      {4, drawing(11)},
      {5, drawing(12)},
      {6, drawing(13)},
      {7, drawing(14)},
      {8, page + "/Contents 31 0 R >>"},
      {9, page + "/Contents 30 0 R /Resources << /XObject << /Fm0 16 0 R >> >> >>"},
      {20, page + "/Contents 32 0 R >>"},
      {21, page + "/Contents 33 0 R /Resources << /XObject << /Im0 17 0 R /Im1 18 0 R /Im2 19 0 R >> >> >>"},
      {22, drawing(15)},
      // The frame header says 60000 by 60000: stored as it is, and behind a filter decoded here.
      {10, decoding_stream(small + "/ColorSpace /DeviceRGB /Filter /DCTDecode", ts::jpeg_claiming(60000, 60000, 3))},
      {11, decoding_stream(small + "/ColorSpace /DeviceRGB /Filter [/AHx /DCT]",
                           [&] {
                             const std::string hex = hex_of(ts::jpeg_claiming(60000, 60000, 3));
                             return std::vector<std::uint8_t>(hex.begin(), hex.end());
                           }())},
      // A JPEG 2000 codestream's size, and a JP2 file's image header.
      {12, decoding_stream(small + "/Filter /JPXDecode", ts::jpx_codestream_claiming(60000, 60000, 3))},
      {13, decoding_stream(small + "/Filter /JPXDecode", jp2_claiming(60000, 60000))},
      // The dictionary claims it, the JPEG is small.
      {14, decoding_stream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /Filter /DCTDecode",
                           real_jpeg)},
      {15, decoding_stream("/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ImageMask true "
                           "/Filter /CCITTFaxDecode",
                           {0, 0, 0, 0})},
      {16, decoding_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                           std::vector<std::uint8_t>(giant_inline.begin(), giant_inline.end()))},
      {17, decoding_stream(small + "/ColorSpace /DeviceRGB /Filter /DCTDecode", real_jpeg)},
      {18, decoding_stream(small + "/Filter /JPXDecode", ts::jpx_codestream_claiming(16, 16, 3))},
      {19, decoding_stream(small + "/Filter /JPXDecode", jp2_claiming(16, 16))},
      {30, content("q Q")},
      {31, content(giant_inline)},
      {32, content(five_inline)},
      // A small inline image, and BI as a string's text and as another operator's start.
      {33, content("q BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI Q BT (BI) Tj (a BI b) Tj ET BIX")},
  };
  DocModel model = test::load_numbered(objects);
  PageDecoding decoding(model.document);
  const std::string past = " decodes to more than 256 MiB";
  const std::optional<std::string> expected[] = {
      "page 1 is not drawn: an image it draws (object 10)" + past,
      "page 2 is not drawn: an image it draws (object 11)" + past,
      "page 3 is not drawn: an image it draws (object 12)" + past,
      "page 4 is not drawn: an image it draws (object 13)" + past,
      "page 5 is not drawn: an image it draws (object 14)" + past,
      "page 6 is not drawn: an image in its content" + past,
      "page 7 is not drawn: an image in a form it draws (object 16)" + past,
      "page 8 is not drawn: what it draws decodes to more than 1 GiB in all",
      std::nullopt,
      // A fax image is counted by its dictionary, a bit a pixel: 450,000,000 bytes.
      "page 10 is not drawn: an image it draws (object 15)" + past,
  };
  for (std::uint32_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoding.refusal(i), expected[i]);
  }
}

TEST(PageDecoding, PagesAreMeasuredWithoutReadingTheDocumentsObjects) {
  // More pages than one set of copies measures, each with a font and content of its own, one
  // font shared by all; the last page draws an image past the bound, past the first set.
  const std::uint32_t count = PageDecoding::kPagesPerReading + 6;
  const auto page_object = [](std::uint32_t i) { return 10 + 3 * i; };
  std::vector<ts::NumberedObject> objects;
  std::string kids;
  for (std::uint32_t i = 0; i < count; ++i) {
    kids += std::to_string(page_object(i)) + " 0 R ";
    objects.push_back({page_object(i), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                                           std::to_string(page_object(i) + 2) + " 0 R /Resources << /Font << /F1 " +
                                           std::to_string(page_object(i) + 1) + " 0 R /F2 5 0 R >> /XObject << /Im0 " +
                                           (i + 1 == count ? "6" : "7") + " 0 R >> >> >>"});
  }
  objects.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
  objects.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>"});
  const std::string image =
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  objects.push_back({5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  objects.push_back({6, decoding_flate(image, pdf::kMaxDecodedStream + kMiB)});
  objects.push_back({7, decoding_flate(image, 1)});
  for (std::uint32_t i = 0; i < count; ++i) {
    objects.push_back({page_object(i) + 1, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
    objects.push_back({page_object(i) + 2, decoding_stream("", {'q', ' ', 'Q'})});
  }
  auto read = pdf::read_document_lazily(pdf::FileBytes(ts::build_pdf(objects)));
  ASSERT_TRUE(read);
  const pdf::Document& document = *read;
  PageDecoding decoding(document);
  for (std::uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    if (i + 1 == count) {
      EXPECT_EQ(decoding.refusal(i), "page " + std::to_string(count) +
                                         " is not drawn: an image it draws (object 6) decodes to more than 256 MiB");
    } else {
      EXPECT_EQ(decoding.refusal(i), std::nullopt);
    }
  }
  // What was measured stays unread in the document it was read from.
  for (std::uint32_t number : {5u, 6u, 7u, page_object(0), page_object(0) + 1, page_object(0) + 2,
                               page_object(count - 1), page_object(count - 1) + 2}) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(document.objects.is_read(pdf::ObjectRef{number, 0}));
  }
}

}  // namespace
}  // namespace vellum::doc
