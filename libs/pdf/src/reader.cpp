#include "vellum/pdf/reader.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "char_classes.hpp"
#include "reader_parts.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "vellum/pdf/limits.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::pdf {

using detail::looks_binary;
using detail::real_of_text;
using detail::StreamReading;
using detail::text_of;

namespace {

// Collects piped bytes into a vector.
class VectorSink final : public Pipeline {
 public:
  explicit VectorSink(Bytes& out) : Pipeline("vellum sink", nullptr), out_(out) {}
  void write(unsigned char const* data, size_t length) override { out_.insert(out_.end(), data, data + length); }
  void finish() override {}

 private:
  Bytes& out_;
};

// Hands piped bytes on to a caller's sink, refusing more than a limit in all; the sink may stop
// the piping.
class ForwardingSink final : public Pipeline {
 public:
  ForwardingSink(const ByteSink& sink, std::size_t limit)
      : Pipeline("vellum forward", nullptr), sink_(sink), limit_(limit) {}
  void write(unsigned char const* data, size_t length) override {
    if (length > limit_ - count_) {
      exceeded_ = true;
      throw std::length_error("decoded stream data is too large");
    }
    count_ += length;
    if (!sink_(std::span<const std::uint8_t>(data, length))) {
      stopped_ = true;
      throw std::runtime_error("stopped");
    }
  }
  void finish() override {}
  bool exceeded() const { return exceeded_; }
  bool stopped() const { return stopped_; }

 private:
  const ByteSink& sink_;
  std::size_t limit_;
  std::size_t count_ = 0;
  bool exceeded_ = false;
  bool stopped_ = false;
};

// --- qpdf values into ours ---------------------------------------------------------------

Object convert(QPDFObjectHandle handle);

// A name's bytes without the slash. qpdf marks a stray '#' (one no two hexadecimal digits
// follow) with a NUL byte, which no name may hold: it is the '#' again.
std::string name_bytes(const std::string& qpdf_name) {
  std::string bytes = qpdf_name.substr(std::min<std::size_t>(1, qpdf_name.size()));
  std::replace(bytes.begin(), bytes.end(), '\0', '#');
  return bytes;
}

Dictionary convert_dictionary(QPDFObjectHandle handle) {
  Dictionary dict;
  for (auto& [key, value] : handle.getDictAsMap()) {
    // A direct null is the same as an absent key; a reference is kept even when it dangles.
    if (!value.isIndirect() && value.isNull()) continue;
    dict.set(name_bytes(key), convert(value));
  }
  return dict;
}

Bytes copied_stream_data(QPDFObjectHandle& handle, const Dictionary& dict) {
  Bytes data;
  // Length is only a hint (it may be wrong or absurd); beyond 16 MiB the vector grows as it must.
  if (const Object* length = dict.get("Length"); length && length->as_integer() && *length->as_integer() > 0)
    data.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*length->as_integer(), std::int64_t{16} << 20)));
  VectorSink sink(data);
  try {
    if (!handle.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, true, false)) data.clear();
  } catch (const std::exception&) {
    data.clear();
  }
  return data;
}

Object convert_direct(QPDFObjectHandle handle, const StreamReading& streams = {}) {
  switch (handle.getTypeCode()) {
    case ot_boolean: return Object(handle.getBoolValue());
    case ot_integer: return Object(static_cast<std::int64_t>(handle.getIntValue()));
    case ot_real: return Object(real_of_text(handle.getRealValue()));
    case ot_name: return Object::name(name_bytes(handle.getName()));
    case ot_string: {
      std::string bytes = handle.getStringValue();
      bool hex = looks_binary(bytes);
      return Object(String{std::move(bytes), hex});
    }
    case ot_array: {
      Array array;
      auto items = handle.getArrayAsVector();
      array.reserve(items.size());
      for (auto& item : items) array.push_back(convert(item));
      return Object(std::move(array));
    }
    case ot_dictionary: return Object(convert_dictionary(handle));
    case ot_stream: {
      Stream stream;
      stream.dict = convert_dictionary(handle.getDict());
      // The stored bytes are the file's own bytes in most files: then the data is a view.
      if (auto view = detail::stored_data_view(handle, streams))
        stream.data = std::move(*view);
      else
        stream.set_bytes(copied_stream_data(handle, stream.dict));
      return Object(std::move(stream));
    }
    default: return Object();
  }
}

Object convert(QPDFObjectHandle handle) {
  if (handle.isIndirect()) {
    QPDFObjGen og = handle.getObjGen();
    return Object(ObjectRef{static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())});
  }
  return convert_direct(handle);
}

// --- what only the file's bytes tell -------------------------------------------------------

using detail::is_digit;
using detail::is_space;

// Where qpdf takes the header from: the first "%PDF-" in the first 1024 bytes that digits, a
// point and digits follow. Offsets in the file count from there; a later update's "%PDF-1.4"
// comment line is that header when the first line is not one.
std::optional<std::size_t> header_offset(std::string_view file) {
  const std::string_view head = file.substr(0, 1024);
  for (std::size_t at = head.find("%PDF-"); at != std::string_view::npos; at = head.find("%PDF-", at + 1)) {
    std::size_t pos = at + 5;
    const std::size_t major = pos;
    while (pos < file.size() && is_digit(static_cast<unsigned char>(file[pos]))) ++pos;
    if (pos == major || pos + 1 >= file.size() || file[pos] != '.' ||
        !is_digit(static_cast<unsigned char>(file[pos + 1])))
      continue;
    return at;
  }
  return std::nullopt;
}

void read_header(std::string_view file, Document& doc, const std::string& qpdf_version) {
  doc.version = qpdf_version.empty() ? "1.4" : qpdf_version;
  auto found = header_offset(file);
  if (!found) return;
  const std::size_t header = *found;
  std::size_t end = header + 5;
  while (is_digit(static_cast<unsigned char>(file[end]))) ++end;
  ++end;  // the point
  while (end < file.size() && is_digit(static_cast<unsigned char>(file[end]))) ++end;
  doc.version = std::string(file.substr(header + 5, end - header - 5));
  // The second line: kept when it is a comment of bytes 0x80 or above only.
  std::size_t eol = file.find_first_of("\r\n", header);
  if (eol == std::string_view::npos) return;
  std::size_t line = eol + 1;
  if (file[eol] == '\r' && line < file.size() && file[line] == '\n') ++line;
  if (line >= file.size() || file[line] != '%') return;
  std::size_t stop = file.find_first_of("\r\n", line + 1);
  if (stop == std::string_view::npos) return;
  std::string_view comment = file.substr(line + 1, stop - line - 1);
  if (comment.empty() || comment.size() > 64) return;
  for (unsigned char c : comment)
    if (c < 0x80) return;
  doc.binary_comment = std::string(comment);
}

// True when an object header "N G obj" at offset introduces a cross-reference stream.
bool is_xref_stream_at(std::string_view file, std::size_t offset) {
  std::size_t pos = offset;
  for (int field = 0; field < 2; ++field) {
    std::size_t start = pos;
    while (pos < file.size() && is_digit(static_cast<unsigned char>(file[pos]))) ++pos;
    if (pos == start) return false;
    std::size_t gap = pos;
    while (pos < file.size() && is_space(static_cast<unsigned char>(file[pos]))) ++pos;
    if (pos == gap) return false;
  }
  if (file.substr(pos, 3) != "obj") return false;
  std::string_view head = file.substr(pos, 4096);
  head = head.substr(0, head.find("stream"));
  for (std::size_t at = head.find("/XRef"); at != std::string_view::npos; at = head.find("/XRef", at + 1)) {
    std::size_t after = at + 5;
    if (after >= head.size() || is_space(static_cast<unsigned char>(head[after])) ||
        std::strchr("/<>[]()%", head[after]))
      return true;
  }
  return false;
}

// The startxref value qpdf read, when it points exactly at "xref" or a cross-reference stream
// in a file whose header starts at byte 0 (otherwise offsets would be relative to the header,
// which an update could not keep).
void read_last_xref(std::string_view file, Document& doc) {
  if (header_offset(file) != 0) return;
  auto offset = startxref_offset(file);
  if (!offset || *offset >= file.size()) return;
  if (file.substr(*offset, 4) == "xref") {
    doc.xref_form = XrefForm::Table;
    doc.last_xref_offset = *offset;
  } else if (is_xref_stream_at(file, *offset)) {
    doc.xref_form = XrefForm::Stream;
    doc.last_xref_offset = *offset;
  }
}

// True when qpdf warned, since the last look, that it rebuilt the cross-reference data by
// scanning the file (at open, or later when an object was not where the table said): what it
// read then is not what the file's sections say, so no update may chain to them.
bool rebuild_warned(QPDF& qpdf) {
  bool rebuilt = false;
  for (const QPDFExc& warning : qpdf.getWarnings())
    rebuilt = rebuilt || warning.getMessageDetail() == "Attempting to reconstruct cross-reference table";
  return rebuilt;
}

std::string error_text(const QPDFExc& e) {
  std::string detail = e.getMessageDetail();
  return detail.empty() ? std::string(e.what()) : detail;
}

}  // namespace

namespace detail {

float real_of_text(std::string_view text) { return util::parse_real(text).value_or(0.0f); }

// qpdf does not keep whether a string was written literal or hexadecimal; strings that are
// mostly not printable ASCII (binary data, UTF-16 text) are taken as hexadecimal.
bool looks_binary(std::string_view bytes) {
  std::size_t unprintable = 0;
  for (unsigned char c : bytes)
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\b' && c != '\f') || c >= 0x7F) ++unprintable;
  return unprintable * 5 > bytes.size();
}

std::vector<ListedObject> listed_objects(QPDF& qpdf) {
  std::vector<ListedObject> listed;
  auto xref = qpdf.getXRefTable();
  listed.reserve(xref.size());
  for (auto it = xref.begin(); it != xref.end(); ++it) {
    QPDFObjGen og = it->first;
    if (og.getObj() <= 0 || og.getGen() < 0 || og.getGen() > 65535) continue;
    // An older generation that a later revision replaced is gone: "4 0 R" no longer
    // resolves once the file's table says object 4 has generation 1.
    if (auto next = std::next(it); next != xref.end() && next->first.getObj() == og.getObj()) continue;
    ListedObject object;
    object.ref = ObjectRef{static_cast<std::uint32_t>(og.getObj()), static_cast<std::uint16_t>(og.getGen())};
    object.type = it->second.getType();
    if (object.type == 1) object.offset = static_cast<std::uint64_t>(it->second.getOffset());
    if (object.type == 2) object.stream_number = static_cast<std::uint32_t>(it->second.getObjStreamNumber());
    listed.push_back(object);
  }
  return listed;
}

Object read_object(QPDF& qpdf, ObjectRef ref, const StreamReading& streams) {
  return convert_direct(qpdf.getObject(QPDFObjGen(static_cast<int>(ref.number), ref.generation)), streams);
}

Object converted(QPDFObjectHandle handle) { return convert_direct(handle); }

bool rebuilt_since_last_look(QPDF& qpdf) { return rebuild_warned(qpdf); }

namespace {

void read_listed(QPDF& qpdf, Document& doc, std::span<const std::uint8_t> bytes, const FileBytes* file) {
  doc.objects = ObjectTable();
  doc.max_object_number = 0;
  LongIntegers long_integers;
  for (const ListedObject& object : listed_objects(qpdf)) {
    Object value = read_object(qpdf, object.ref, StreamReading{file, object.offset});
    if (value.kind() == Kind::Null)
      if (auto again = long_integers.read(qpdf, bytes, object)) value = std::move(*again);
    doc.objects.emplace(object.ref, std::move(value));
    doc.max_object_number = std::max(doc.max_object_number, object.ref.number);
  }
}

}  // namespace

bool read_every_object(QPDF& qpdf, Document& doc, std::span<const std::uint8_t> bytes, const FileBytes* file,
                       bool rebuilt) {
  read_listed(qpdf, doc, bytes, file);
  // A rebuild while the objects were read may have found objects the first table lacked.
  if (rebuild_warned(qpdf)) {
    rebuilt = true;
    read_listed(qpdf, doc, bytes, file);
  }
  return rebuilt;
}

void read_file_facts(QPDF& qpdf, std::span<const std::uint8_t> bytes, Document& doc, bool rebuilt) {
  QPDFObjectHandle trailer = qpdf.getTrailer();
  if (trailer.isDictionary()) doc.trailer = convert_dictionary(trailer);
  std::string_view file = text_of(bytes);
  read_header(file, doc, qpdf.getPDFVersion());
  if (!rebuilt) read_last_xref(file, doc);
}

void read_plain_file_facts(std::span<const std::uint8_t> bytes, Dictionary trailer, Document& doc) {
  doc.trailer = std::move(trailer);
  std::string_view file = text_of(bytes);
  read_header(file, doc, std::string());
  read_last_xref(file, doc);
}

PdfError error_of(const QPDFExc& e) {
  auto kind = e.getErrorCode() == qpdf_e_password ? PdfError::Kind::Password : PdfError::Kind::Parse;
  return PdfError{kind, error_text(e)};
}

void open_qpdf(QPDF& qpdf, std::span<const std::uint8_t> bytes, const std::optional<std::string>& password) {
  qpdf.setSuppressWarnings(true);
  qpdf.processMemoryFile("PDF", reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                         password ? password->c_str() : nullptr);
}

}  // namespace detail

namespace {

// The objects, trailer and layout of a file qpdf has processed, every object converted.
Document copy_document(QPDF& qpdf, std::span<const std::uint8_t> bytes) {
  Document doc;
  const bool rebuilt = detail::read_every_object(qpdf, doc, bytes, nullptr, detail::rebuilt_since_last_look(qpdf));
  detail::read_file_facts(qpdf, bytes, doc, rebuilt);
  return doc;
}

}  // namespace

std::expected<Document, PdfError> read_document(std::span<const std::uint8_t> bytes,
                                                const std::optional<std::string>& password) {
  try {
    QPDF qpdf;
    detail::open_qpdf(qpdf, bytes, password);
    return copy_document(qpdf, bytes);
  } catch (const QPDFExc& e) {
    return std::unexpected(detail::error_of(e));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError{PdfError::Kind::Parse, e.what()});
  }
}

Decryption::~Decryption() {
  if (!file_key.empty()) explicit_bzero(file_key.data(), file_key.size());
}

std::expected<DecryptedDocument, PdfError> read_decrypted_document(std::span<const std::uint8_t> bytes,
                                                                   const std::string& password) {
  try {
    QPDF qpdf;
    detail::open_qpdf(qpdf, bytes, password);
    DecryptedDocument read{copy_document(qpdf, bytes), std::nullopt};
    if (qpdf.isEncrypted()) {
      Decryption& decryption = read.decryption.emplace();
      std::string key = qpdf.getEncryptionKey();
      decryption.file_key.assign(key.begin(), key.end());
      explicit_bzero(key.data(), key.size());
      decryption.owner_password = qpdf.ownerPasswordMatched();
    }
    return read;
  } catch (const QPDFExc& e) {
    return std::unexpected(detail::error_of(e));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError{PdfError::Kind::Parse, e.what()});
  }
}

std::optional<std::uint64_t> startxref_offset(std::string_view file) {
  using detail::is_regular;
  using detail::is_space;
  const std::size_t from = file.size() > kStartxrefTailBytes ? file.size() - kStartxrefTailBytes : 0;
  for (std::size_t at = file.rfind("startxref"); at != std::string_view::npos && at >= from;
       at = at == 0 ? std::string_view::npos : file.rfind("startxref", at - 1)) {
    std::size_t pos = at + 9;
    if (pos < file.size() && is_regular(static_cast<unsigned char>(file[pos]))) continue;
    while (pos < file.size()) {
      if (is_space(static_cast<unsigned char>(file[pos]))) {
        ++pos;
      } else if (file[pos] == '%') {
        while (pos < file.size() && file[pos] != '\n' && file[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
    if (pos < file.size() && file[pos] == '+') ++pos;
    std::size_t start = pos;
    while (pos < file.size() && is_regular(static_cast<unsigned char>(file[pos]))) ++pos;
    if (auto offset = util::parse_u64(file.substr(start, pos - start))) return offset;
  }
  return std::nullopt;
}

std::optional<int> security_handler_revision(std::span<const std::uint8_t> bytes) {
  QPDF qpdf;
  try {
    detail::open_qpdf(qpdf, bytes, std::nullopt);
  } catch (const QPDFExc& e) {
    // A refused password leaves the trailer read, and with it the handler's dictionary.
    if (e.getErrorCode() != qpdf_e_password) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  try {
    int revision = 0;
    int permissions = 0;
    if (!qpdf.isEncrypted(revision, permissions)) return std::nullopt;
    return revision;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::expected<std::vector<ObjectOffset>, PdfError> listed_object_offsets(std::span<const std::uint8_t> bytes,
                                                                         const std::optional<std::string>& password) {
  try {
    QPDF qpdf;
    detail::open_qpdf(qpdf, bytes, password);
    const std::vector<detail::ListedObject> listed = detail::listed_objects(qpdf);
    std::unordered_map<std::uint32_t, std::uint64_t> streams;
    for (const detail::ListedObject& object : listed)
      if (object.type == 1) streams.emplace(object.ref.number, object.offset);
    std::vector<ObjectOffset> out;
    out.reserve(listed.size());
    for (const detail::ListedObject& object : listed) {
      if (object.type == 1) {
        out.push_back({object.ref, object.offset});
      } else if (auto it = streams.find(object.stream_number); object.type == 2 && it != streams.end()) {
        out.push_back({object.ref, it->second});
      }
    }
    return out;
  } catch (const QPDFExc& e) {
    return std::unexpected(detail::error_of(e));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError{PdfError::Kind::Parse, e.what()});
  }
}

bool is_encrypted(const Document& doc) { return doc.trailer.contains("Encrypt"); }

// --- decoding through qpdf's filters -------------------------------------------------------

namespace {

// Our value as a direct qpdf value for a filter's parameters; references are followed in doc
// (a bounded number of levels, so a loop of references ends).
QPDFObjectHandle to_qpdf(const Document& doc, const Object& value, int depth) {
  if (depth > 32) return QPDFObjectHandle::newNull();
  const Object& v = doc.resolve(value);
  switch (v.kind()) {
    case Kind::Boolean: return QPDFObjectHandle::newBool(*v.as_bool());
    case Kind::Integer: return QPDFObjectHandle::newInteger(*v.as_integer());
    case Kind::Real: return QPDFObjectHandle::newReal(static_cast<double>(*v.as_real()), 6, true);
    case Kind::Name: return QPDFObjectHandle::newName("/" + v.as_name()->bytes);
    case Kind::String: return QPDFObjectHandle::newString(v.as_string()->bytes);
    case Kind::Array: {
      auto array = QPDFObjectHandle::newArray();
      for (const Object& item : *v.as_array()) array.appendItem(to_qpdf(doc, item, depth + 1));
      return array;
    }
    case Kind::Dictionary:
    case Kind::Stream: {
      auto dict = QPDFObjectHandle::newDictionary();
      const Dictionary& d = *v.dict_or_stream_dict();
      for (std::size_t i = 0; i < d.size(); ++i)
        dict.replaceKey("/" + d.keys()[i], to_qpdf(doc, d.value_at(i), depth + 1));
      return dict;
    }
    default: return QPDFObjectHandle::newNull();
  }
}

PdfError cannot_decode(std::string why) { return PdfError{PdfError::Kind::Decode, "cannot decode stream: " + why}; }

bool is_predicted_filter(const Object& filter) {
  const Name* name = filter.as_name();
  return name &&
         (name->bytes == "FlateDecode" || name->bytes == "Fl" || name->bytes == "LZWDecode" || name->bytes == "LZW");
}

// The integer under key of the filter's parameters, or the default when there is none.
std::int64_t parameter(const Document& doc, const Dictionary* parms, std::string_view key, std::int64_t fallback) {
  const Object* value = parms ? parms->get(key) : nullptr;
  const std::int64_t* number = value ? doc.resolve(*value).as_integer() : nullptr;
  return number ? *number : fallback;
}

// Refuses a predictor whose rows would be wider than kMaxPredictorRowBytes, before the filters
// allocate them; the other parameters are the filters' own to judge.
std::optional<PdfError> oversized_predictor(const Document& doc, const Object& filters, const Object* parms_value) {
  const Object* parms_resolved = parms_value ? &doc.resolve(*parms_value) : nullptr;
  const Array* filter_list = filters.as_array();
  const Array* parms_list = parms_resolved ? parms_resolved->as_array() : nullptr;
  const std::size_t count = filter_list ? filter_list->size() : 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Object& filter = filter_list ? doc.resolve((*filter_list)[i]) : filters;
    if (!is_predicted_filter(filter)) continue;
    const Object* parms = parms_list ? (i < parms_list->size() ? &(*parms_list)[i] : nullptr) : parms_resolved;
    const Dictionary* dict = parms ? doc.resolve(*parms).as_dict() : nullptr;
    if (parameter(doc, dict, "Predictor", 1) < 2) continue;
    const std::int64_t colors = parameter(doc, dict, "Colors", 1);
    const std::int64_t bits = parameter(doc, dict, "BitsPerComponent", 8);
    const std::int64_t columns = parameter(doc, dict, "Columns", 1);
    if (colors <= 0 || bits <= 0 || columns <= 0) continue;
    // Each factor is below 2^63; the bound in bits leaves no room for an overflow check to miss.
    const std::uint64_t limit_bits = kMaxPredictorRowBytes * 8;
    const auto c = static_cast<std::uint64_t>(colors);
    const auto b = static_cast<std::uint64_t>(bits);
    const auto w = static_cast<std::uint64_t>(columns);
    if (c > limit_bits || b > limit_bits / c || w > limit_bits / (c * b))
      return cannot_decode("a predictor row of " + util::format_uint(c) + " × " + util::format_uint(b) + " × " +
                           util::format_uint(w) + " bits is larger than " +
                           util::format_uint(kMaxPredictorRowBytes >> 20) + " MiB");
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, PdfError> decode_stream_to(const Document& doc, const Stream& stream, const ByteSink& sink) {
  const Object* filter = stream.dict.get("Filter");
  const std::span<const std::uint8_t> stored = stream.view();
  const Object* filter_value = filter ? &doc.resolve(*filter) : nullptr;
  if (const Array* filters = filter_value ? filter_value->as_array() : nullptr; filters && filters->empty())
    filter_value = nullptr;
  if (!filter_value) {
    if (!sink(stored)) return std::unexpected(cannot_decode("stopped"));
    return {};
  }
  const Object* parms = stream.dict.get("DecodeParms");
  if (auto refused = oversized_predictor(doc, *filter_value, parms)) return std::unexpected(std::move(*refused));
  try {
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    qpdf.emptyPDF();
    QPDFObjectHandle qstream = qpdf.newStream();
    // qpdf only reads the buffer; it wraps our bytes without copying them.
    auto data = std::make_shared<Buffer>(const_cast<unsigned char*>(stored.data()), stored.size());
    qstream.replaceStreamData(data, to_qpdf(doc, *filter_value, 0),
                              parms ? to_qpdf(doc, *parms, 0) : QPDFObjectHandle::newNull());
    ForwardingSink forward(sink, kMaxDecodedStream);
    bool attempted = false;
    bool ok = false;
    try {
      ok = qstream.pipeStreamData(&forward, &attempted, 0, qpdf_dl_specialized, true, false);
    } catch (const std::exception& e) {
      if (forward.exceeded()) return std::unexpected(cannot_decode("the decoded data is larger than 256 MiB"));
      if (forward.stopped()) return std::unexpected(cannot_decode("stopped"));
      return std::unexpected(cannot_decode(e.what()));
    }
    if (forward.exceeded()) return std::unexpected(cannot_decode("the decoded data is larger than 256 MiB"));
    if (!attempted) return std::unexpected(cannot_decode("unsupported filter"));
    if (!ok) return std::unexpected(cannot_decode("the data is damaged"));
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(cannot_decode(e.what()));
  }
}

bool is_decoded_filter(const Object& filter) {
  static constexpr std::string_view kDecoded[] = {"FlateDecode",     "Fl",  "LZWDecode",      "LZW",
                                                  "ASCII85Decode",   "A85", "ASCIIHexDecode", "AHx",
                                                  "RunLengthDecode", "RL"};
  const Name* name = filter.as_name();
  return name && std::find(std::begin(kDecoded), std::end(kDecoded), name->bytes) != std::end(kDecoded);
}

std::expected<Bytes, PdfError> decode_stream(const Document& doc, const Stream& stream) {
  Bytes out;
  auto decoded = decode_stream_to(doc, stream, [&out](std::span<const std::uint8_t> data) {
    out.insert(out.end(), data.begin(), data.end());
    return true;
  });
  if (!decoded) return std::unexpected(decoded.error());
  return out;
}

}  // namespace vellum::pdf
