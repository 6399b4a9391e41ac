#pragma once
// What drawing a page decodes: its content streams and the streams of what they draw (forms,
// images with their masks, patterns, shadings, functions, colour spaces, fonts' programs,
// encodings and glyph procedures, soft masks) and the appearances of its annotations. A renderer
// that decodes each of them whole in memory, the content streams together as one, is handed only
// pages within the bounds; a page past them is refused with a sentence saying why.
//
// A stream is measured by an upper bound first (what its filters can make of its stored bytes at
// most), which settles nearly every stream without decoding it; one that bound does not settle
// is decoded through the object model's decoders, counting the bytes and keeping none, and
// stopped one byte past the bound. A picture whose data ends in a codec not decoded here (DCT,
// JPX, JBIG2, CCITT fax) is measured by the raster the codec makes: the larger of what its
// dictionary and its codestream's header (a JPEG's frame, a JPEG 2000 image's size) claim, read
// from the header alone, or the data it is given where that is more. A content stream is read
// for its inline images, each measured by the raster its dictionary names.
//
// Ownership: a PageDecoding holds a copy of the document (its objects shared with the original,
// which may change meanwhile) and what it has measured, streams by reference and pages by
// index, so a page or a stream is measured once. The page tree is walked only as far as the
// pages asked about, so the first page of a long document is measured without a walk over
// every page. What a page draws is read through copies of its own (pdf::ObjectTable::look), so
// the objects of a document not read yet stay unread in the document, and the file's bytes are
// read aside where they can be; the copies of the last pages measured are kept, up to
// kPagesPerReading pages, for the objects neighbouring pages share. One caller at a time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "vellum/pdf/document.hpp"

namespace vellum::doc {

class PageDecoding {
 public:
  // How many pages are measured through one set of copies before it is let go.
  static constexpr std::uint32_t kPagesPerReading = 64;

  explicit PageDecoding(pdf::Document document);

  // Nothing when drawing the page (zero-based) decodes within the bounds, and for an index with
  // no page; otherwise the sentence the user sees: "page 3 is not drawn: its content decodes to
  // more than 256 MiB", "page 3 is not drawn: an image it draws (object 12) decodes to more than
  // 256 MiB", "page 3 is not drawn: an image in its content decodes to more than 256 MiB" (an
  // inline image; "an image in a form it draws (object 12) ..." for one in a form), "page 3 is
  // not drawn: what it draws decodes to more than 1 GiB in all".
  const std::optional<std::string>& refusal(std::uint32_t page_index);

 private:
  struct Size {
    std::uint64_t bytes = 0;  // at most this many when not exact
    bool exact = false;
  };
  Size& size_of(pdf::ObjectRef ref, const pdf::Stream& stream);
  // content: the stream is content itself, read for its inline images too.
  Size& measured(pdf::ObjectRef ref, const pdf::Stream& stream, bool content = false);
  std::optional<std::string> judge(std::uint32_t page_index);
  // The copies pages are measured through, made anew every kPagesPerReading pages.
  const pdf::Document& reading();

  pdf::Document document_;
  pdf::PageListWalk pages_;  // over document_
  std::optional<pdf::Document> reading_;
  std::uint32_t pages_read_ = 0;  // pages measured through reading_
  std::map<pdf::ObjectRef, Size> sizes_;
  // The largest inline image of a content stream, and all of them together.
  std::map<pdf::ObjectRef, std::pair<std::uint64_t, std::uint64_t>> inline_images_;
  std::map<std::uint32_t, std::optional<std::string>> verdicts_;
};

}  // namespace vellum::doc
