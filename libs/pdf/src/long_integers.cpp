// Objects qpdf gives up on because an integer in them does not fit in 64 bits, read again from
// their text with each such integer as a real.

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <exception>
#include <memory>

#include "reader_parts.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::pdf::detail {

namespace {

// The text of an integer token beyond 64 bits as a real of the same digits, which qpdf keeps as
// it is written and the reader rounds to the nearest float (clamped to the largest); nothing for
// any other token.
std::optional<std::string> as_real(const QPDFTokenizer::Token& token) {
  if (token.getType() != QPDFTokenizer::tt_integer) return std::nullopt;
  std::string_view digits = token.getValue();
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (util::parse_i64(digits)) return std::nullopt;
  return std::string(digits) + ".0";
}

// The tokens of one object's value from input's position on, up to "endobj" or the end of the
// input, joined with spaces, each integer qpdf cannot hold written as a real. Nothing when
// there is no such integer, for a stream ("stream" follows the value), a token qpdf cannot
// read, or text beyond the bound.
std::optional<std::string> value_with_reals(const std::shared_ptr<InputSource>& input) {
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  const qpdf_offset_t start = input->tell();
  std::string text;
  bool changed = false;
  for (;;) {
    const QPDFTokenizer::Token token = tokenizer.readToken(input, "object", true, kMaxRereadObjectText);
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_eof) break;
    if (type == QPDFTokenizer::tt_bad) return std::nullopt;
    if (type == QPDFTokenizer::tt_word && token.getValue() == "endobj") break;
    if (type == QPDFTokenizer::tt_word && token.getValue() == "stream") return std::nullopt;
    if (input->tell() - start > static_cast<qpdf_offset_t>(kMaxRereadObjectText)) return std::nullopt;
    if (!text.empty()) text += ' ';
    if (auto real = as_real(token)) {
      text += *real;
      changed = true;
    } else {
      text += token.getRawValue();
    }
  }
  if (!changed) return std::nullopt;
  return text;
}

std::shared_ptr<InputSource> input_over(std::span<const std::uint8_t> bytes) {
  // qpdf only reads the buffer; it wraps the bytes without copying them.
  return std::make_shared<BufferInputSource>("object",
                                             new Buffer(const_cast<unsigned char*>(bytes.data()), bytes.size()), true);
}

// "N G obj" of ref at the input's position.
bool header_of(const std::shared_ptr<InputSource>& input, ObjectRef ref) {
  QPDFTokenizer tokenizer;
  tokenizer.allowEOF();
  const std::string expected[] = {util::format_uint(ref.number), util::format_uint(ref.generation), "obj"};
  for (const std::string& word : expected) {
    const QPDFTokenizer::Token token = tokenizer.readToken(input, "object", true, 32);
    if (token.getValue() != word) return false;
  }
  return true;
}

}  // namespace

std::uint32_t LongIntegers::stream_of(QPDF& qpdf, std::uint32_t number) {
  if (!in_streams_) {
    in_streams_.emplace();
    for (const ListedObject& object : listed_objects(qpdf))
      if (object.type == 2) in_streams_->emplace_back(object.ref.number, object.stream_number);
  }
  auto it =
      std::lower_bound(in_streams_->begin(), in_streams_->end(), std::pair<std::uint32_t, std::uint32_t>{number, 0});
  return it != in_streams_->end() && it->first == number ? it->second : 0;
}

std::optional<std::string_view> LongIntegers::member_text(QPDF& qpdf, std::uint32_t stream, std::uint32_t number) {
  if (stream_ != stream) {
    stream_ = stream;
    data_.clear();
    members_.clear();
    QPDFObjectHandle object = qpdf.getObject(QPDFObjGen(static_cast<int>(stream), 0));
    if (!object.isStream()) return std::nullopt;
    QPDFObjectHandle dict = object.getDict();
    QPDFObjectHandle count = dict.getKey("/N");
    QPDFObjectHandle first = dict.getKey("/First");
    if (!count.isInteger() || !first.isInteger() || count.getIntValue() < 0 || first.getIntValue() < 0)
      return std::nullopt;
    std::shared_ptr<Buffer> decoded = object.getStreamData(qpdf_dl_generalized);
    data_.assign(reinterpret_cast<const char*>(decoded->getBuffer()), decoded->getSize());
    const auto offsets_start = static_cast<std::size_t>(first.getIntValue());
    if (offsets_start > data_.size()) return std::nullopt;
    // The header: N pairs of a number and where its object begins after First.
    auto header = input_over({reinterpret_cast<const std::uint8_t*>(data_.data()), offsets_start});
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    for (long long i = 0; i < count.getIntValue(); ++i) {
      const QPDFTokenizer::Token member = tokenizer.readToken(header, "object stream", true, 32);
      const QPDFTokenizer::Token offset = tokenizer.readToken(header, "object stream", true, 32);
      auto member_number = util::parse_u64(member.getValue());
      auto member_offset = util::parse_u64(offset.getValue());
      if (!member_number || !member_offset || *member_offset > data_.size() - offsets_start) break;
      members_.emplace_back(static_cast<std::uint32_t>(*member_number), offsets_start + *member_offset);
    }
  }
  auto it =
      std::find_if(members_.begin(), members_.end(), [number](const auto& member) { return member.first == number; });
  if (it == members_.end()) return std::nullopt;
  // A member's text runs up to where the next one begins.
  std::size_t end = data_.size();
  for (const auto& member : members_)
    if (member.second > it->second) end = std::min(end, member.second);
  return std::string_view(data_).substr(it->second, end - it->second);
}

std::optional<Object> LongIntegers::read(QPDF& qpdf, std::span<const std::uint8_t> file, const ListedObject& where) {
  try {
    if (qpdf.isEncrypted()) return std::nullopt;
    std::optional<std::string> text;
    if (where.type == 1) {
      if (where.offset >= file.size()) return std::nullopt;
      auto input = input_over(file);
      input->seek(static_cast<qpdf_offset_t>(where.offset), SEEK_SET);
      if (!header_of(input, where.ref)) return std::nullopt;
      text = value_with_reals(input);
    } else if (where.type == 2 && where.ref.generation == 0) {
      const std::uint32_t stream = where.stream_number != 0 ? where.stream_number : stream_of(qpdf, where.ref.number);
      if (stream == 0) return std::nullopt;
      auto member = member_text(qpdf, stream, where.ref.number);
      if (!member || member->size() > kMaxRereadObjectText) return std::nullopt;
      text = value_with_reals(input_over({reinterpret_cast<const std::uint8_t*>(member->data()), member->size()}));
    }
    if (!text) return std::nullopt;
    return converted(QPDFObjectHandle::parse(&qpdf, *text, "object"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vellum::pdf::detail
