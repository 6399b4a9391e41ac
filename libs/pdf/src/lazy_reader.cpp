// Reading objects when they are first reached, stream data as views into the file, and reading
// only what an appended update wrote.
//
// A lazy read must find what a whole-file read finds. qpdf reads each object independently of
// the others, with one exception: an object whose "N G obj" is not where the cross-reference
// data says makes qpdf rebuild that data by scanning the file, which changes how every object
// read afterwards resolves. So a file is read lazily only when every listed object's header
// stands exactly where it should (checked more strictly than qpdf reads it); any other file is
// read whole at once, as read_document reads it.

#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

#include "by_number.hpp"
#include "plain_object.hpp"
#include "char_classes.hpp"
#include "reader_parts.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/util/populate.hpp"

namespace vellum::pdf {

namespace {

using detail::ListedObject;
using detail::StreamReading;
using detail::text_of;

using detail::is_delimiter;
using detail::is_digit;
using detail::is_plain_space;
constexpr bool is_pdf_space(unsigned char c) { return detail::is_space(c); }

// Digits at pos spelling exactly `expected`.
bool number_at(std::string_view file, std::size_t& pos, std::uint64_t expected) {
  const std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < file.size() && is_digit(file[pos]) && pos - start < 11) value = value * 10 + (file[pos++] - '0');
  return pos > start && pos - start <= 10 && value == expected;
}

bool spaces_at(std::string_view file, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < file.size() && is_plain_space(file[pos])) ++pos;
  return pos > start;
}

// How far past an object's offset its header must be complete for the check to take it.
constexpr std::size_t kHeaderWindow = 256;

// True when "<number> <generation> obj" stands at the start of text (the file from the
// object's offset on, at least kHeaderWindow bytes of it where the file has them) as a header
// qpdf takes as it is.
bool object_header_at(std::string_view text, ObjectRef ref) {
  text = text.substr(0, kHeaderWindow);
  std::size_t pos = 0;
  spaces_at(text, pos);
  if (!number_at(text, pos, ref.number) || !spaces_at(text, pos)) return false;
  if (!number_at(text, pos, ref.generation) || !spaces_at(text, pos)) return false;
  if (text.substr(pos, 3) != "obj") return false;
  pos += 3;
  return pos < text.size() && (is_pdf_space(text[pos]) || is_delimiter(text[pos]));
}

// A header qpdf finds at byte 0, so offsets in the file count from its start.
bool header_at_start(std::string_view file) {
  if (!file.starts_with("%PDF-")) return false;
  std::size_t pos = 5;
  const std::size_t major = pos;
  while (pos < file.size() && is_digit(file[pos])) ++pos;
  return pos > major && pos + 1 < file.size() && file[pos] == '.' && is_digit(file[pos + 1]);
}

// The file at offsets asked in ascending order: straight from its bytes, or, where they are a
// mapping of a file, read aside in large chunks, so that looking at every object's header does
// not make every page of the mapping resident.
class AscendingReader {
 public:
  explicit AscendingReader(const FileBytes& file) : file_(file) {}
  std::string_view at(std::uint64_t offset) {
    const std::span<const std::uint8_t> bytes = file_.span();
    if (offset >= bytes.size()) return {};
    if (!file_.read_aside() || failed_) return text_of(bytes.subspan(static_cast<std::size_t>(offset)));
    if (offset < start_ || offset + kHeaderWindow > start_ + filled_) {
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, bytes.size() - offset));
      buffer_.resize(kChunk);
      if (!file_.read_aside()(offset, std::span<std::uint8_t>(buffer_.data(), wanted))) {
        failed_ = true;
        return text_of(bytes.subspan(static_cast<std::size_t>(offset)));
      }
      start_ = offset;
      filled_ = wanted;
    }
    return std::string_view(reinterpret_cast<const char*>(buffer_.data()) + (offset - start_),
                            static_cast<std::size_t>(filled_ - (offset - start_)));
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{256} << 10;
  const FileBytes& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;
  std::uint64_t filled_ = 0;
  bool failed_ = false;
};

// Whether reading the listed objects one at a time, in any order, reads what a whole read does.
// Once qpdf has rebuilt the cross-reference data it never does again (an object not where the
// rebuilt data says reads as null), so any order then reads alike.
bool readable_lazily(const FileBytes& file, const std::vector<ListedObject>& listed, bool rebuilt) {
  if (rebuilt) return true;
  if (!header_at_start(text_of(file.span()))) return false;
  auto offset_of = [&](std::uint32_t number) -> std::optional<std::uint64_t> {
    auto it = std::lower_bound(listed.begin(), listed.end(), ObjectRef{number, 0},
                               [](const ListedObject& a, ObjectRef b) { return a.ref < b; });
    if (it == listed.end() || it->ref != ObjectRef{number, 0} || it->type != 1) return std::nullopt;
    return it->offset;
  };
  AscendingReader reader(file);
  auto header_stands = [&](ObjectRef ref, std::uint64_t offset) {
    return offset != 0 && object_header_at(reader.at(offset), ref);
  };
  // A file written front to back, its objects all at offsets, lists them in the order they
  // stand: they are looked at as listed.
  const bool in_place_order = std::adjacent_find(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
                                return a.type != 1 || b.type != 1 || a.offset >= b.offset;
                              }) == listed.end();
  if (in_place_order && (listed.empty() || listed.front().type == 1)) {
    for (const ListedObject& object : listed)
      if (!header_stands(object.ref, object.offset)) return false;
    return true;
  }
  // Every header to look at: each object read at an offset, and the object stream of each one
  // read from a stream.
  std::vector<ObjectOffset> headers;
  headers.reserve(listed.size());
  for (const ListedObject& object : listed) {
    if (object.type == 1) {
      headers.push_back({object.ref, object.offset});
    } else if (object.type == 2) {
      auto stream = offset_of(object.stream_number);
      if (!stream) return false;
      headers.push_back({ObjectRef{object.stream_number, 0}, *stream});
    } else {
      return false;
    }
  }
  auto by_offset = [](const ObjectOffset& a, const ObjectOffset& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.ref < b.ref;
  };
  // Objects in streams written front to back come in order too: sorted only where not.
  if (!std::is_sorted(headers.begin(), headers.end(), by_offset)) std::sort(headers.begin(), headers.end(), by_offset);
  for (const ObjectOffset& header : headers)
    if (!header_stands(header.ref, header.offset)) return false;
  return true;
}

// Where the data of the stream object at offset begins: past its dictionary, the keyword
// "stream" and the line end after it. A guess checked against what qpdf reads.
constexpr std::size_t kMaxStreamHead = std::size_t{1} << 20;

std::optional<std::size_t> stream_data_start(std::string_view file, std::size_t offset) {
  const std::size_t limit = std::min(file.size(), offset + kMaxStreamHead);
  std::size_t pos = offset;
  while (pos < limit) {
    const char c = file[pos];
    if (is_pdf_space(c)) {
      ++pos;
    } else if (c == '%') {
      while (pos < limit && file[pos] != '\n' && file[pos] != '\r') ++pos;
    } else if (c == '(') {
      int depth = 0;
      for (; pos < limit; ++pos) {
        if (file[pos] == '\\') {
          ++pos;
        } else if (file[pos] == '(') {
          ++depth;
        } else if (file[pos] == ')' && --depth == 0) {
          ++pos;
          break;
        }
      }
    } else if (c == '<' && pos + 1 < limit && file[pos + 1] != '<') {
      while (pos < limit && file[pos] != '>') ++pos;
      ++pos;
    } else if (is_delimiter(c)) {
      ++pos;
      if (c == '/')
        while (pos < limit && !is_pdf_space(file[pos]) && !is_delimiter(file[pos])) ++pos;
    } else {
      const std::size_t start = pos;
      while (pos < limit && !is_pdf_space(file[pos]) && !is_delimiter(file[pos])) ++pos;
      if (file.substr(start, pos - start) != "stream") continue;
      while (pos < file.size() && (file[pos] == ' ' || file[pos] == '\t')) ++pos;
      if (pos < file.size() && file[pos] == '\r') ++pos;
      if (pos < file.size() && file[pos] == '\n') ++pos;
      return pos;
    }
  }
  return std::nullopt;
}

// Compares what qpdf pipes with the file's bytes from one place on.
class MatchSink final : public Pipeline {
 public:
  explicit MatchSink(std::span<const std::uint8_t> expected) : Pipeline("vellum match", nullptr), expected_(expected) {}
  void write(unsigned char const* data, size_t length) override {
    if (!matches_) return;
    if (length > expected_.size() - count_ || std::memcmp(expected_.data() + count_, data, length) != 0) {
      matches_ = false;
      return;
    }
    count_ += length;
  }
  void finish() override {}
  bool matches() const { return matches_; }
  std::size_t count() const { return count_; }

 private:
  std::span<const std::uint8_t> expected_;
  std::size_t count_ = 0;
  bool matches_ = true;
};

// One object of a file that is not encrypted, at offset (0: not known). Most dictionaries and
// arrays are plain enough to read without qpdf (qpdf_of answers the parsed file only when it
// is needed; nullptr when it cannot be, and then the object reads as null). Once converted,
// qpdf's own parse of a dictionary or array is dead weight: the table keeps ours. Nothing qpdf
// reads later depends on one (a stream's Length is a number, an object stream a stream).
template <typename QpdfOf>
Object read_clear_object(QpdfOf&& qpdf_of, const FileBytes& file, ObjectRef ref, std::uint64_t offset,
                         detail::PlainReader& plain_reader, detail::LongIntegers& long_integers) {
  if (offset != 0) {
    if (auto plain = plain_reader.object_at(file, offset)) return std::move(*plain);
  }
  QPDF* parsed = qpdf_of();
  if (!parsed) return Object();
  QPDF& qpdf = *parsed;
  Object value = detail::read_object(qpdf, ref, StreamReading{&file, offset});
  if (value.kind() == Kind::Null) {
    // Listed at an offset, or else in an object stream (whose number is looked up).
    const ListedObject where{ref, offset != 0 ? 1 : 2, 0, offset};
    if (auto again = long_integers.read(qpdf, file.span(), where)) return std::move(*again);
  }
  if (value.as_dict() || value.as_array()) {
    try {
      qpdf.replaceObject(QPDFObjGen(static_cast<int>(ref.number), ref.generation), QPDFObjectHandle::newNull());
    } catch (const std::exception&) {
    }
  }
  return value;
}

// Which references a file lists (each number once, in its newest generation) and where those
// it lists at an offset stand (0 for those in object streams), told at once where the numbers
// are dense, as a file's mostly are: the plain reads ask it for every reference they meet.
class Listing {
 public:
  explicit Listing(const std::vector<ListedObject>& listed) {
    std::uint32_t last = 0;
    for (const ListedObject& object : listed) last = std::max(last, object.ref.number);
    const bool offsets_fit = std::all_of(listed.begin(), listed.end(), [](const ListedObject& object) {
      return object.type != 1 || object.offset < kUnlisted >> 16;
    });
    if (offsets_fit && detail::numbers_dense(std::uint64_t{last} + 1, listed.size())) {
      util::reserve_populated(by_number_, std::size_t{last} + 1);
      by_number_.assign(std::size_t{last} + 1, kUnlisted);
      for (const ListedObject& object : listed) {
        std::uint64_t& slot = by_number_[object.ref.number];
        if (slot != kUnlisted) {
          by_number_.clear();  // one number twice: kept as listed instead
          break;
        }
        slot = (object.type == 1 ? object.offset : 0) << 16 | object.ref.generation;
      }
    }
    if (!by_number_.empty()) return;
    sorted_.reserve(listed.size());
    for (const ListedObject& object : listed) sorted_.push_back({object.ref, object.type == 1 ? object.offset : 0});
  }

  bool contains(ObjectRef ref) const { return find(ref).has_value(); }
  // 0 where the object is not listed or stands in an object stream.
  std::uint64_t offset_of(ObjectRef ref) const { return find(ref).value_or(0); }

 private:
  std::optional<std::uint64_t> find(ObjectRef ref) const {
    if (!by_number_.empty()) {
      if (ref.number >= by_number_.size()) return std::nullopt;
      const std::uint64_t slot = by_number_[ref.number];
      if (slot == kUnlisted || (slot & 0xFFFF) != ref.generation) return std::nullopt;
      return slot >> 16;
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), ref,
                               [](const ObjectOffset& a, ObjectRef b) { return a.ref < b; });
    if (it == sorted_.end() || it->ref != ref) return std::nullopt;
    return it->offset;
  }

  static constexpr std::uint64_t kUnlisted = ~std::uint64_t{0};
  // Where dense: by number, the offset above the generation's 16 bits (an offset has at most
  // ten digits), kUnlisted for a number not listed.
  std::vector<std::uint64_t> by_number_;
  std::vector<ObjectOffset> sorted_;  // else, in ascending order, as qpdf lists them
};

// The objects of one file, converted when the table first asks for them. The file is parsed by
// qpdf when it was read with qpdf's help, else (its tables read plainly, see read_plain_xref)
// the first time an object needs qpdf, which then lists the same objects.
class QpdfSource final : public ObjectSource {
 public:
  QpdfSource(FileBytes file, std::unique_ptr<QPDF> qpdf, const std::vector<ListedObject>& listed, bool encrypted)
      : file_(std::move(file)),
        qpdf_(std::move(qpdf)),
        listed_(listed),
        plain_([this](ObjectRef ref) { return listed_.contains(ref); }),
        encrypted_(encrypted) {}

  Object load(ObjectRef ref) override {
    const std::uint64_t offset = offset_of(ref);
    // An encrypted file's objects all go through qpdf, which knows its crypt filters, and their
    // parses stay.
    if (encrypted_) return detail::read_object(*qpdf_, ref, StreamReading{nullptr, offset});
    return read_clear_object([this] { return qpdf(); }, file_, ref, offset, plain_, long_integers_);
  }

  // What load reads without qpdf reads alike every time and leaves qpdf as it was.
  std::optional<Object> look(ObjectRef ref) override {
    const std::uint64_t offset = offset_of(ref);
    if (encrypted_ || offset == 0) return std::nullopt;
    return plain_.look_at(file_, offset, window_);
  }

  // What load would answer, where the object is plain: exactly what the plain read gives.
  bool peek(ObjectRef ref, std::span<const std::string_view> keys, ObjectPeek& out) override {
    if (encrypted_) return false;
    const std::uint64_t offset = offset_of(ref);
    return offset != 0 && plain_.peek_aside(file_, offset, keys, out, ahead_);
  }

 private:
  std::uint64_t offset_of(ObjectRef ref) const { return listed_.offset_of(ref); }

  QPDF* qpdf() {
    if (!qpdf_ && !qpdf_failed_) {
      auto parsed = std::make_unique<QPDF>();
      // The file was read plainly before, so qpdf reads the same tables without trouble. Should
      // it fail all the same, what qpdf would have read reads as null, as an unreadable object.
      try {
        detail::open_qpdf(*parsed, file_.span(), std::nullopt);
        qpdf_ = std::move(parsed);
      } catch (const std::exception&) {
        qpdf_failed_ = true;
      }
    }
    return qpdf_.get();
  }

  FileBytes file_;  // before qpdf_, which reads it, so it goes last
  std::unique_ptr<QPDF> qpdf_;
  Listing listed_;
  detail::PlainReader plain_;           // used with `loading` held, as load is
  detail::LongIntegers long_integers_;  // the same
  bool encrypted_;
  bool qpdf_failed_ = false;
  Bytes window_;                          // what look reads an object's text into, under `loading`
  detail::PlainReader::ReadAhead ahead_;  // what peek reads objects' text into, under `loading`
};

// The file read without qpdf from its plain tables (xref), its objects taken to stand where the
// tables say. The trailer is taken out of xref; the listing stays.
Document plain_document(const FileBytes& file, detail::PlainXref& xref) {
  Document doc;
  detail::read_plain_file_facts(file.span(), std::move(xref.trailer), doc);
  std::vector<ObjectRef> refs;
  refs.reserve(xref.listed.size());
  for (const ListedObject& object : xref.listed) {
    refs.push_back(object.ref);
    doc.max_object_number = std::max(doc.max_object_number, object.ref.number);
  }
  doc.objects = ObjectTable(std::move(refs), std::make_shared<QpdfSource>(file, nullptr, xref.listed, false));
  return doc;
}

// The file read without qpdf, when its tables are plain and every object stands where they say.
std::optional<Document> read_plainly(const FileBytes& file, std::optional<detail::PlainXref>& xref) {
  if (!xref || !readable_lazily(file, xref->listed, false)) return std::nullopt;
  return plain_document(file, *xref);
}

}  // namespace

namespace detail {

std::optional<SharedBytes> stored_data_view(QPDFObjectHandle& handle, const StreamReading& streams) {
  if (!streams.file || streams.object_offset == 0) return std::nullopt;
  const std::span<const std::uint8_t> file = streams.file->span();
  if (streams.object_offset >= file.size()) return std::nullopt;
  auto start = stream_data_start(text_of(file), static_cast<std::size_t>(streams.object_offset));
  if (!start) return std::nullopt;
  MatchSink sink(file.subspan(*start));
  try {
    if (!handle.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, true, false)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!sink.matches()) return std::nullopt;
  return streams.file->view(*start, sink.count());
}

}  // namespace detail

namespace {

std::expected<Document, PdfError> read_lazily(const FileBytes& file, std::optional<detail::PlainXref> plain_xref,
                                              const std::optional<std::string>& password) {
  try {
    if (auto plain = read_plainly(file, plain_xref)) return std::move(*plain);
    auto qpdf = std::make_unique<QPDF>();
    detail::open_qpdf(*qpdf, file.span(), password);
    const bool encrypted = qpdf->isEncrypted();
    const bool rebuilt = detail::rebuilt_since_last_look(*qpdf);
    std::vector<ListedObject> listed = detail::listed_objects(*qpdf);
    Document doc;
    if (!readable_lazily(file, listed, rebuilt)) {
      const bool rebuilt_reading =
          detail::read_every_object(*qpdf, doc, file.span(), encrypted ? nullptr : &file, rebuilt);
      detail::read_file_facts(*qpdf, file.span(), doc, rebuilt_reading);
      return doc;
    }
    detail::read_file_facts(*qpdf, file.span(), doc, rebuilt);
    std::vector<ObjectRef> refs;
    refs.reserve(listed.size());
    for (const ListedObject& object : listed) {
      refs.push_back(object.ref);
      doc.max_object_number = std::max(doc.max_object_number, object.ref.number);
    }
    doc.objects = ObjectTable(std::move(refs), std::make_shared<QpdfSource>(file, std::move(qpdf), listed, encrypted));
    return doc;
  } catch (const QPDFExc& e) {
    return std::unexpected(detail::error_of(e));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError{PdfError::Kind::Parse, e.what()});
  }
}

}  // namespace

std::expected<Document, PdfError> read_document_lazily(const FileBytes& file,
                                                       const std::optional<std::string>& password) {
  return LazyRead(file).read(password);
}

struct LazyRead::Plain {
  std::optional<detail::PlainXref> xref;
  // read_unsettled's check that every listed object stands where the tables say, running on a
  // thread of its own over xref's listing; declared after it, so it is waited for first.
  std::future<bool> placed;
  std::optional<std::string> password;
};

namespace {

// Below this many objects the check takes less than starting a thread for it.
constexpr std::size_t kObjectsCheckedAside = 4096;

}  // namespace

LazyRead::LazyRead(FileBytes file) : file_(std::move(file)), plain_(std::make_unique<Plain>()) {
  try {
    plain_->xref = detail::read_plain_xref(text_of(file_.span()));
  } catch (const std::exception&) {
    // Only a lack of memory: read() tries qpdf, which answers the error there is.
    plain_->xref.reset();
  }
}

LazyRead::~LazyRead() = default;
LazyRead::LazyRead(LazyRead&&) noexcept = default;
LazyRead& LazyRead::operator=(LazyRead&&) noexcept = default;

bool LazyRead::known_clear() const { return plain_ && plain_->xref.has_value(); }

std::expected<Document, PdfError> LazyRead::read(const std::optional<std::string>& password) {
  std::optional<detail::PlainXref> xref;
  if (plain_) xref = std::move(plain_->xref);
  plain_.reset();
  return read_lazily(file_, std::move(xref), password);
}

std::expected<Document, PdfError> LazyRead::read_unsettled(const std::optional<std::string>& password) {
  if (!plain_ || !plain_->xref || plain_->xref->listed.size() < kObjectsCheckedAside) return read(password);
  try {
    const detail::PlainXref& xref = *plain_->xref;
    plain_->placed = std::async(std::launch::async, [file = file_, &xref] {
      try {
        return readable_lazily(file, xref.listed, false);
      } catch (const std::exception&) {
        return false;  // only a lack of memory: the whole read says what there is to say
      }
    });
    plain_->password = password;
    return plain_document(file_, *plain_->xref);
  } catch (const std::exception& e) {
    plain_.reset();
    return std::unexpected(PdfError{PdfError::Kind::Parse, e.what()});
  }
}

std::optional<std::expected<Document, PdfError>> LazyRead::settle() {
  if (!plain_ || !plain_->placed.valid()) return std::nullopt;
  const bool placed = plain_->placed.get();
  const std::optional<std::string> password = std::move(plain_->password);
  plain_.reset();
  if (placed) return std::nullopt;
  return read_lazily(file_, std::nullopt, password);
}

std::expected<Document, PdfError> read_appended_update(const Document& previous, const FileBytes& file,
                                                       std::span<const ObjectOffset> written) {
  try {
    QPDF qpdf;
    detail::open_qpdf(qpdf, file.span(), std::nullopt);
    Document doc;
    detail::read_file_facts(qpdf, file.span(), doc, detail::rebuilt_since_last_look(qpdf));
    // Anything but the update's own sections taken as they stand, or a written number another
    // object's parse may have read, and only a whole new read finds what the file now says.
    if (!doc.last_xref_offset || qpdf.isEncrypted()) return read_document_lazily(file);
    doc.objects = previous.objects;
    // What the new file lists, in ascending order as qpdf lists it: a reference to anything else
    // is not read plainly.
    std::vector<ObjectRef> listed;
    for (const ListedObject& object : detail::listed_objects(qpdf)) listed.push_back(object.ref);
    detail::PlainReader plain(
        [&listed](ObjectRef ref) { return std::binary_search(listed.begin(), listed.end(), ref); });
    detail::LongIntegers long_integers;
    for (const ObjectOffset& object : written) {
      // Read as a whole-file read would, so a large update does not hold two parses of every
      // object at once.
      Object value =
          read_clear_object([&qpdf] { return &qpdf; }, file, object.ref, object.offset, plain, long_integers);
      if (value.kind() == Kind::Integer) return read_document_lazily(file);
      // The file now lists this generation beside any other of the number; a read keeps the
      // highest.
      bool newer_kept = false;
      for (ObjectRef other : doc.objects.generations_of(object.ref.number)) {
        if (other.generation > object.ref.generation)
          newer_kept = true;
        else if (other != object.ref)
          doc.objects.erase(other);
      }
      if (newer_kept)
        doc.objects.erase(object.ref);
      else
        doc.objects.insert_or_assign(object.ref, std::move(value));
    }
    const std::optional<ObjectRef> last = doc.objects.last_ref();
    doc.max_object_number = last ? last->number : 0;
    return doc;
  } catch (const QPDFExc& e) {
    return std::unexpected(detail::error_of(e));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError{PdfError::Kind::Parse, e.what()});
  }
}

}  // namespace vellum::pdf
