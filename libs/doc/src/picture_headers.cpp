/*
 * Finds how large a picture claims to be from its headers alone, without decoding it.
 * CodestreamHeader is a state machine for JPEG and JPEG 2000 data: feed() gathers the bytes a
 * state asked for, step() reads them and names the next state, and settle() records the claim.
 * InlineImages looks for inline images in a content stream and has InlineDictionary read each
 * one's entries. Both take data in pieces of any size and carry what is unfinished to the next
 * call. Sizes that overflow stay at UINT64_MAX.
 */
#include "picture_headers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vellum/doc/limits.hpp"
#include "vellum/pdf/lexing.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::doc::detail {

namespace {

// Multiplies, but stops at UINT64_MAX instead of wrapping, so an enormous claim cannot come out
// small.
std::uint64_t claim_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

std::uint32_t big_endian16(const std::uint8_t* at) { return (std::uint32_t{at[0]} << 8) | at[1]; }
std::uint64_t big_endian32(const std::uint8_t* at) {
  return (std::uint64_t{at[0]} << 24) | (std::uint64_t{at[1]} << 16) | (std::uint64_t{at[2]} << 8) | at[3];
}

constexpr std::uint8_t kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};

}  // namespace

// The size of the decoded picture, each row padded to a whole byte: 10 pixels of 1 component and 1
// bit take 2 bytes a row.
std::uint64_t raster_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t components, std::uint64_t bits) {
  const std::uint64_t row_bits = claim_product(claim_product(width, components), bits);
  // The capped value is passed on as it is, since adding 7 would wrap it to a tiny row.
  const std::uint64_t row = row_bits == UINT64_MAX ? UINT64_MAX : (row_bits + 7) / 8;
  return claim_product(row, height);
}

CodestreamHeader::CodestreamHeader(Codestream kind)
    : state_(kind == Codestream::Jpeg ? State::JpegSeekStart : State::JpxStart),
      need_(kind == Codestream::Jpeg ? 1 : sizeof kJp2Signature) {}

// Names the next state and how many bytes it needs before step() runs. The count must fit buffer_;
// the largest asked for here is 38, for JpxSize.
void CodestreamHeader::expect(State state, std::size_t bytes) {
  state_ = state;
  need_ = bytes;
  held_ = 0;
}

// The length counts its own two bytes, so 16 means 14 more to pass. Less than 2 cannot be right
// and ends the reading.
void CodestreamHeader::skip_segment(std::span<const std::uint8_t> length, State then, std::size_t bytes) {
  const std::uint32_t value = big_endian16(length.data());
  if (value < 2) {
    state_ = State::Done;
    return;
  }
  skip_ = value - 2;
  expect(then, bytes);
}

// Keeps the largest value seen for each field, so a later header can raise the claim but not lower
// it: 100 by 50, then 80 by 90, gives 100 by 90.
void CodestreamHeader::settle(const RasterClaim& claim) {
  if (!claim_) claim_ = RasterClaim{};
  claim_->width = std::max(claim_->width, claim.width);
  claim_->height = std::max(claim_->height, claim.height);
  claim_->components = std::max(claim_->components, claim.components);
  claim_->bits = std::max(claim_->bits, claim.bits);
}

// Returns false once nothing more is needed, so the caller can stop feeding.
bool CodestreamHeader::feed(std::span<const std::uint8_t> data) {
  std::size_t i = 0;
  while (i < data.size() && state_ != State::Done) {
    // Skipped bytes are passed before any are gathered. What is left to skip carries over to the
    // next call.
    if (skip_ > 0) {
      const std::uint64_t passed = std::min<std::uint64_t>(skip_, data.size() - i);
      i += passed;
      skip_ -= passed;
      continue;
    }
    if (state_ == State::JpegSeekStart) {
      // A decoder looks for the start of image past any bytes before it.
      for (; i < data.size() && state_ == State::JpegSeekStart; ++i) {
        if (previous_ff_ && data[i] == 0xD8) expect(State::JpegMarker, 1);
        // Kept in a member, so an FF at the end of one piece still pairs with a D8 at the start of
        // the next.
        previous_ff_ = data[i] == 0xFF;
      }
      continue;
    }
    const std::size_t taken = std::min(need_ - held_, data.size() - i);
    std::memcpy(buffer_.data() + held_, data.data() + i, taken);
    held_ += taken;
    i += taken;
    if (held_ == need_) {
      // Cleared before step(), not after: for a bare codestream step() calls feed() again, and the
      // bytes that call leaves half gathered must survive.
      held_ = 0;
      step({buffer_.data(), need_});
    }
  }
  return state_ != State::Done;
}

void CodestreamHeader::step(std::span<const std::uint8_t> got) {
  const std::uint8_t* b = got.data();
  switch (state_) {
    case State::JpegMarker:
      // Bytes between segments are passed over, as a decoder does.
      expect(b[0] == 0xFF ? State::JpegMarkerCode : State::JpegMarker, 1);
      return;
    case State::JpegMarkerCode: {
      const std::uint8_t code = b[0];
      // A marker may be padded with extra FF bytes, so the code is still to come.
      if (code == 0xFF) return expect(State::JpegMarkerCode, 1);
      // These stand alone, with no length after them, so the search for a marker simply goes on.
      if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7))
        return expect(State::JpegMarker, 1);
      if (code == 0xD9 || code == 0xDA) {  // the image ended or its data began without a frame
        state_ = State::Done;
        return;
      }
      // C0 to CF are frame headers except for C4, C8 and CC. The eight bytes 00 11 08 01 E0 02 80
      // 03 claim 640 by 480, 3 components and 8 bits.
      if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
        return expect(State::JpegFrame, 8);
      return expect(State::JpegLength, 2);
    }
    case State::JpegLength: return skip_segment(got, State::JpegMarker, 1);
    case State::JpegFrame:
      // Length, precision, lines, samples per line, components.
      settle({.width = big_endian16(b + 5), .height = big_endian16(b + 3), .components = b[7], .bits = b[2]});
      state_ = State::Done;
      return;

    case State::JpxStart:
      if (std::memcmp(b, kJp2Signature, sizeof kJp2Signature) == 0) return expect(State::JpxBox, 8);
      {
        // A bare codestream: these bytes are its start.
        std::array<std::uint8_t, sizeof kJp2Signature> start{};
        // Copied out first, as b points into buffer_, which the nested feed() overwrites. No later
        // state leads back to JpxStart, so the nesting is one deep.
        std::memcpy(start.data(), b, start.size());
        expect(State::JpxCodeStart, 2);
        feed(start);
      }
      return;
    case State::JpxBox:
    case State::JpxLongBox: {
      const bool long_box = state_ == State::JpxLongBox;
      // The type comes before a long length, which arrives in a later step when buffer_ has been
      // reused.
      if (!long_box) std::memcpy(box_type_, b + 4, 4);
      const std::uint64_t length = long_box ? (big_endian32(b) << 32) | big_endian32(b + 4) : big_endian32(b);
      // A length of 1 means that the real one follows in eight more bytes, which makes the header
      // 16 bytes long.
      if (!long_box && length == 1) return expect(State::JpxLongBox, 8);
      const std::uint64_t header = long_box ? 16 : 8;
      const std::string_view type(reinterpret_cast<const char*>(box_type_), 4);
      // Only the header is passed, so the boxes inside are read as if they stood at the top level.
      // That is how ihdr is reached.
      if (type == "jp2h") return expect(State::JpxBox, 8);  // its boxes follow
      if (type == "jp2c") return expect(State::JpxCodeStart, 2);
      if (length != 0 && length < header) {
        state_ = State::Done;
        return;
      }
      if (type == "ihdr") {
        // What follows the 14 bytes of the image header, to be skipped once they are read: a
        // length of 30 leaves 30 - 8 - 14 = 8. A length too short or left open leaves 0.
        box_rest_ = length == 0 || length - header < 14 ? 0 : length - header - 14;
        return expect(State::JpxImageHeader, 14);
      }
      if (length == 0) {  // the last box, and not the codestream
        state_ = State::Done;
        return;
      }
      // The length includes the header already read, so a box of 15 bytes has 7 left to pass.
      skip_ = length - header;
      return expect(State::JpxBox, 8);
    }
    case State::JpxImageHeader:
      // Height, width, components, bits per component (255: they differ, the bpcc box says).
      settle({.width = big_endian32(b + 4),
              .height = big_endian32(b),
              .components = big_endian16(b + 8),
              .bits = b[10] == 0xFF ? 0u : (b[10] & 0x7Fu) + 1});
      // Reading goes on to the codestream, whose own size may claim more. It also supplies the
      // depth when the header gave none and 0 was recorded.
      skip_ = box_rest_;
      return expect(State::JpxBox, 8);
    case State::JpxCodeStart:
      if (big_endian16(b) != 0xFF4F) {
        state_ = State::Done;
        return;
      }
      return expect(State::JpxMarker, 2);
    case State::JpxMarker: {
      const std::uint32_t marker = big_endian16(b);
      if (marker == 0xFF51) return expect(State::JpxSize, 38);
      // These markers have no length, so the next marker follows directly.
      if (marker >= 0xFF30 && marker <= 0xFF3F) return expect(State::JpxMarker, 2);
      if ((marker >> 8) != 0xFF || marker == 0xFF90 || marker == 0xFFD9) {  // the tiles began without a size
        state_ = State::Done;
        return;
      }
      return expect(State::JpxLength, 2);
    }
    case State::JpxLength: return skip_segment(got, State::JpxMarker, 2);
    case State::JpxSize: {
      // Lsiz, Rsiz, the image's far corner and its offset, the tiles', then Csiz.
      const std::uint64_t x = big_endian32(b + 4), y = big_endian32(b + 8);
      const std::uint64_t x0 = big_endian32(b + 12), y0 = big_endian32(b + 16);
      // The size is the far corner less the offset: 1000 with an offset of 200 gives 800. A corner
      // not beyond the offset gives 0 instead of wrapping.
      size_ = {.width = x > x0 ? x - x0 : 0, .height = y > y0 ? y - y0 : 0, .components = big_endian16(b + 36)};
      // Recorded before the depths are read, so data cut short here still leaves its dimensions.
      settle(size_);
      components_left_ = size_.components;
      if (components_left_ == 0) {
        state_ = State::Done;
        return;
      }
      return expect(State::JpxComponent, 3);
    }
    case State::JpxComponent:
      // The low seven bits hold the depth less one, the top bit the sign: 07 and 87 both mean 8
      // bits. The deepest component counts for all.
      size_.bits = std::max<std::uint32_t>(size_.bits, (b[0] & 0x7Fu) + 1);
      settle(size_);
      if (--components_left_ == 0) {
        state_ = State::Done;
        return;
      }
      return expect(State::JpxComponent, 3);
    // feed() handles these two states itself and never gathers bytes for them.
    case State::JpegSeekStart:
    case State::Done: return;
  }
}

namespace {

bool inline_delimiter(char c) { return !pdf::lexing::is_regular(static_cast<unsigned char>(c)); }

// One reading of an inline image's dictionary, from just after BI.
class InlineDictionary {
 public:
  // Incomplete means the text ran out and more of it may help. Invalid means that no further bytes
  // would make this a dictionary.
  enum class Outcome { Complete, Incomplete, Invalid };

  explicit InlineDictionary(std::string_view text) : text_(text) {}

  // Reads pairs until ID. Only on Complete does at have a meaning for the caller: it then stands
  // just after ID.
  Outcome read(std::size_t& at) {
    for (;;) {
      if (!space(at)) return Outcome::Incomplete;
      if (text_[at] == 'I' && at + 1 < text_.size() && text_[at + 1] == 'D') {
        // Whether this is ID or the start of a longer word depends on a byte that has not arrived.
        if (at + 2 >= text_.size()) return Outcome::Incomplete;
        if (inline_delimiter(text_[at + 2])) {
          at += 2;
          return Outcome::Complete;
        }
      }
      if (text_[at] != '/') return Outcome::Invalid;
      std::string_view key;
      if (const Outcome got = value(at, key, 0); got != Outcome::Complete) return got;
      if (!space(at)) return Outcome::Incomplete;
      // Stays empty for a string or a dictionary, so entry() must cope with an empty head.
      std::string_view head;
      if (const Outcome got = value(at, head, 0); got != Outcome::Complete) return got;
      entry(key.substr(1), head);
    }
  }

  std::uint64_t raster() const {
    const auto whole = [](std::optional<double> v) -> std::uint64_t {
      // A missing, negative or non-finite number counts as 0, and a fraction is cut off. The cap
      // keeps the conversion to an integer within range.
      return v && std::isfinite(*v) && *v > 0 ? static_cast<std::uint64_t>(std::min(*v, 1e15)) : 0;
    };
    std::uint64_t bits = whole(bits_);
    // A depth that is missing or not one of these counts as 8.
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) bits = 8;
    // A mask has one bit a pixel, whatever depth or colour space it names. Otherwise 100 by 50 in
    // RGB at 8 bits gives 300 bytes a row and 15000 in all.
    return mask_ ? raster_bytes(whole(width_), whole(height_), 1, 1)
                 : raster_bytes(whole(width_), whole(height_), components_, bits);
  }

 private:
  // Passes whitespace and comments; false at the end of the text.
  bool space(std::size_t& at) const {
    pdf::lexing::skip_space({reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()}, at);
    return at < text_.size();
  }

  // One value; head is a name's or a plain token's text, or an array's first such.
  Outcome value(std::size_t& at, std::string_view& head, int depth) {
    // Bounds the recursion, as the data decides how deeply arrays and dictionaries nest.
    if (depth > 16) return Outcome::Invalid;
    const char c = text_[at];
    if (c == '[' || (c == '<' && at + 1 < text_.size() && text_[at + 1] == '<')) {
      const bool array = c == '[';
      at += array ? 1 : 2;
      bool first = true;
      for (;;) {
        if (!space(at)) return Outcome::Incomplete;
        if (array && text_[at] == ']') return ++at, Outcome::Complete;
        if (!array && text_[at] == '>') {
          if (at + 1 >= text_.size()) return Outcome::Incomplete;
          if (text_[at + 1] == '>') return at += 2, Outcome::Complete;
          return Outcome::Invalid;
        }
        std::string_view inner;
        if (const Outcome got = value(at, inner, depth + 1); got != Outcome::Complete) return got;
        // The first element names the kind of colour space: [/Indexed /DeviceRGB ...] gives
        // "/Indexed".
        if (first && array) head = inner;
        first = false;
      }
    }
    if (c == '<') {
      const std::size_t end = text_.find('>', at);
      if (end == std::string_view::npos) return Outcome::Incomplete;
      at = end + 1;
      return Outcome::Complete;
    }
    if (c == '(') {
      // Parentheses nest, and a backslash hides the next character, so (a\)b(c)) ends at its last
      // one.
      int open = 0;
      for (; at < text_.size(); ++at) {
        if (text_[at] == '\\') {
          ++at;
        } else if (text_[at] == '(') {
          ++open;
        } else if (text_[at] == ')' && --open == 0) {
          return ++at, Outcome::Complete;
        }
      }
      return Outcome::Incomplete;
    }
    const std::size_t start = at;
    if (c == '/') ++at;
    while (at < text_.size() && !inline_delimiter(text_[at])) ++at;
    // A token that touches the end of the text may go on in the next piece: "10" could become
    // "100".
    if (at >= text_.size()) return Outcome::Incomplete;
    // A stray delimiter such as ")" starts no value, and without this the reading would not move
    // on.
    if (at == start) return Outcome::Invalid;
    head = text_.substr(start, at - start);
    return Outcome::Complete;
  }

  // Takes short and full key names alike. A key given twice keeps its last value.
  void entry(std::string_view key, std::string_view head) {
    if (key == "W" || key == "Width") width_ = util::parse_f64(head);
    if (key == "H" || key == "Height") height_ = util::parse_f64(head);
    if (key == "BPC" || key == "BitsPerComponent") bits_ = util::parse_f64(head);
    if (key == "IM" || key == "ImageMask") mask_ = head == "true";
    if (key == "CS" || key == "ColorSpace") {
      const std::string_view space = head.starts_with("/") ? head.substr(1) : head;
      // An Indexed picture stores one index for each pixel, whatever its base space.
      if (space == "G" || space == "DeviceGray" || space == "CalGray" || space == "I" || space == "Indexed" ||
          space == "Separation") {
        components_ = 1;
      } else if (space == "RGB" || space == "DeviceRGB" || space == "CalRGB" || space == "Lab") {
        components_ = 3;
      } else {
        // CMYK, or a space the page's resources name: counted as the widest common one.
        components_ = 4;
      }
    }
  }

  std::string_view text_;
  std::optional<double> width_, height_, bits_;
  std::uint64_t components_ = 1;
  bool mask_ = false;
};

}  // namespace

void InlineImages::count(std::uint64_t bytes) {
  largest_ = std::max(largest_, bytes);
  // The total stops at UINT64_MAX, so one claim without bound also fixes the total.
  total_ = total_ > UINT64_MAX - bytes ? UINT64_MAX : total_ + bytes;
}

void InlineImages::feed(std::span<const std::uint8_t> data) {
  text_.append(reinterpret_cast<const char*>(data.data()), data.size());
  scan(false);
}

// Call after the last feed(): it settles what was still waiting for more data and empties the
// buffer. A dictionary cut off by the end is not counted.
void InlineImages::finish() {
  scan(true);
  text_.clear();
  from_ = 0;
}

void InlineImages::scan(bool ended) {
  std::size_t at = from_;
  std::size_t keep = std::string::npos;  // where the next scan starts
  while (keep == std::string::npos) {
    const std::size_t found = text_.find("BI", at);
    if (found == std::string::npos) {
      keep = std::max(at, text_.empty() ? std::size_t{0} : text_.size() - 1);
      break;
    }
    // text_[0] is the stream's first byte only before anything was dropped; after, one byte of
    // what came before is kept ahead of from_.
    if (found > 0 && !inline_delimiter(text_[found - 1])) {
      at = found + 1;
      continue;
    }
    // The byte that shows whether BI stands alone is still to come.
    if (found + 2 >= text_.size()) {
      keep = found;
      break;
    }
    if (!inline_delimiter(text_[found + 2])) {
      at = found + 1;
      continue;
    }
    InlineDictionary dictionary(text_);
    std::size_t end = found + 2;
    const InlineDictionary::Outcome outcome = dictionary.read(end);
    if (outcome == InlineDictionary::Outcome::Complete) {
      count(dictionary.raster());
      // The search goes on straight through the image data, whose end is not looked for, so a BI
      // in there is tried as a start too.
      at = end;
    } else if (outcome == InlineDictionary::Outcome::Invalid || ended) {
      at = found + 2;
    } else if (text_.size() - found > kMaxInlineImageDictionary) {
      // A dictionary still open after this much text is counted as the largest possible claim,
      // instead of being held in memory without limit.
      count(UINT64_MAX);
      at = found + 2;
    } else {
      // Waits for more data. The next scan reads the dictionary again from its BI, as no half-read
      // state is kept.
      keep = found;
    }
  }
  if (ended) return;
  // Drop what is read, keeping one byte before the next start for the token's boundary.
  const std::size_t drop = keep > 0 ? std::min(keep - 1, text_.size()) : 0;
  text_.erase(0, drop);
  // The start moves with the dropped text: for a keep of 40, 39 bytes go and the next scan starts
  // at 1, with one byte ahead of it.
  from_ = keep - drop;
}

}  // namespace vellum::doc::detail
