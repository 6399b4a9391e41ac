#include "vellum/pdf/writer.hpp"

#include "vellum/pdf/limits.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "vellum/pdf/compression.hpp"
#include "vellum/util/numbers.hpp"
#include "writer_parts.hpp"

namespace vellum::pdf {

using detail::kDefaultBinaryComment;
using detail::trailer_for_section;
using detail::writable;

namespace {

// Appends to a std::string or a byte vector alike, so one serializer serves single objects and
// whole files without a second copy.
template <typename Buffer>
class Out {
 public:
  // base: how many bytes of the file come before the buffer, so size() is an offset in the file.
  explicit Out(Buffer& buffer, std::uint64_t base = 0) : buffer_(buffer), base_(base) {}
  void put(char c) { buffer_.push_back(static_cast<typename Buffer::value_type>(c)); }
  void put(std::string_view text) { append(text.data(), text.size()); }
  void append(const void* data, std::size_t size) {
    const auto* p = static_cast<const typename Buffer::value_type*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
  }
  template <typename Integer>
  void number(Integer value) {
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    append(text, static_cast<std::size_t>(result.ptr - text));
  }
  // Zero-padded decimal of a fixed width, as the cross-reference table needs.
  void padded(std::uint64_t value, int width) {
    char text[24];
    for (int i = width - 1; i >= 0; --i) {
      text[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    append(text, static_cast<std::size_t>(width));
  }
  // Stream data: read aside into buffers that can take it so (the writers of whole files), so
  // copying a file's streams out does not make its mapping resident.
  void data(const SharedBytes& bytes) {
    if constexpr (requires { buffer_.take_data(bytes); }) {
      buffer_.take_data(bytes);
    } else {
      append(bytes.data(), bytes.size());
    }
  }
  std::uint64_t size() const { return base_ + buffer_.size(); }

 private:
  Buffer& buffer_;
  std::uint64_t base_;
};

// The file handed to a sink in pieces of kPiece bytes, so nothing of it is held whole.
class SinkBuffer {
 public:
  using value_type = std::uint8_t;
  explicit SinkBuffer(const ByteSink& sink)
      : sink_(sink), piece_(std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)) {}
  void push_back(std::uint8_t c) {
    if (used_ == kPiece) flush();
    piece_[used_++] = c;
  }
  const std::uint8_t* end() const { return nullptr; }
  void insert(const std::uint8_t*, const std::uint8_t* first, const std::uint8_t* last) {
    while (first != last) {
      if (used_ == kPiece) flush();
      const std::size_t n = std::min(static_cast<std::size_t>(last - first), kPiece - used_);
      std::memcpy(piece_.get() + used_, first, n);
      used_ += n;
      first += n;
    }
  }
  void take_data(const SharedBytes& data) {
    for (std::size_t done = 0; done < data.size();) {
      if (used_ == kPiece) flush();
      const std::size_t n = std::min(data.size() - done, kPiece - used_);
      data.copy_out(done, std::span<std::uint8_t>(piece_.get() + used_, n));
      used_ += n;
      done += n;
    }
  }
  std::uint64_t size() const { return given_ + used_; }
  // Hands on what is held; false once the sink has refused a piece (it is given nothing more).
  bool flush() {
    if (!failed_ && used_ > 0) failed_ = !sink_(std::span<const std::uint8_t>(piece_.get(), used_));
    given_ += used_;
    used_ = 0;
    return !failed_;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  const ByteSink& sink_;
  std::unique_ptr<std::uint8_t[]> piece_;
  std::size_t used_ = 0;
  std::uint64_t given_ = 0;
  bool failed_ = false;
};

// Anonymous memory grown with mremap, which moves pages instead of copying bytes: a file written
// into it is never held twice while it grows, so it needs no counting pass to be sized first.
// Room it has not used costs address space, not memory.
struct GrownMemory {
  void* data = MAP_FAILED;
  std::size_t capacity = 0;
  GrownMemory() = default;
  GrownMemory(const GrownMemory&) = delete;
  GrownMemory& operator=(const GrownMemory&) = delete;
  ~GrownMemory() {
    if (data != MAP_FAILED) ::munmap(data, capacity);
  }
};

class MappedFileBuffer {
 public:
  using value_type = std::uint8_t;
  MappedFileBuffer() : memory_(std::make_shared<GrownMemory>()) {}
  void push_back(std::uint8_t c) {
    *room(1) = c;
    ++used_;
  }
  const std::uint8_t* end() const { return nullptr; }
  void insert(const std::uint8_t*, const std::uint8_t* first, const std::uint8_t* last) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n == 0) return;
    std::memcpy(room(n), first, n);
    used_ += n;
  }
  void take_data(const SharedBytes& data) {
    if (data.empty()) return;
    data.copy_out(0, std::span<std::uint8_t>(room(data.size()), data.size()));
    used_ += data.size();
  }
  std::size_t size() const { return used_; }
  // The bytes written, with the memory's unused room for updates appended later.
  FileBytes file() {
    if (used_ == 0) return FileBytes();
    auto* data = static_cast<std::uint8_t*>(memory_->data);
    const std::size_t capacity = memory_->capacity;
    return FileBytes::with_room(std::move(memory_), data, used_, capacity);
  }

 private:
  std::uint8_t* room(std::size_t n) {
    if (n > memory_->capacity - used_) grow(used_ + n);
    return static_cast<std::uint8_t*>(memory_->data) + used_;
  }
  void grow(std::size_t needed) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t capacity = std::max({needed, memory_->capacity * 2, std::size_t{1} << 20});
    capacity = (capacity + page - 1) / page * page;
    void* grown = memory_->data == MAP_FAILED
                      ? ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : ::mremap(memory_->data, memory_->capacity, capacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    memory_->data = grown;
    memory_->capacity = capacity;
  }

  std::shared_ptr<GrownMemory> memory_;
  std::size_t used_ = 0;
};

constexpr char kHex[] = "0123456789abcdef";

bool is_name_regular(unsigned char c) {
  if (c < 0x21 || c > 0x7E) return false;
  return std::strchr("#()<>[]{}/%", c) == nullptr;
}

template <typename Buffer>
void write_name(Out<Buffer>& out, std::string_view bytes) {
  out.put('/');
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (is_name_regular(c)) continue;
    out.append(bytes.data() + run, i - run);
    // No name may hold a NUL, not even as #00, which readers refuse (qpdf drops the whole
    // dictionary): it is written as the '#' that qpdf marks with one.
    if (c == 0) c = '#';
    char escape[3] = {'#', kHex[c >> 4], kHex[c & 15]};
    out.append(escape, 3);
    run = i + 1;
  }
  out.append(bytes.data() + run, bytes.size() - run);
}

template <typename Buffer>
void write_string(Out<Buffer>& out, const String& string) {
  const std::string& bytes = string.bytes;
  if (string.hex) {
    out.put('<');
    for (unsigned char c : bytes) {
      char pair[2] = {kHex[c >> 4], kHex[c & 15]};
      out.append(pair, 2);
    }
    out.put('>');
    return;
  }
  out.put('(');
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    char escape[4] = {'\\', 0, 0, 0};
    std::size_t length = 2;
    switch (c) {
      case '(':
      case ')':
      case '\\': escape[1] = static_cast<char>(c); break;
      case '\n': escape[1] = 'n'; break;
      case '\r': escape[1] = 'r'; break;  // a raw CR would be read back as LF
      case '\t': escape[1] = 't'; break;
      case '\b': escape[1] = 'b'; break;
      case '\f': escape[1] = 'f'; break;
      default:
        if (c >= 0x20 && c != 0x7F) continue;
        // Always three octal digits, so a following digit cannot join the escape.
        escape[1] = static_cast<char>('0' + (c >> 6));
        escape[2] = static_cast<char>('0' + ((c >> 3) & 7));
        escape[3] = static_cast<char>('0' + (c & 7));
        length = 4;
    }
    out.append(bytes.data() + run, i - run);
    out.append(escape, length);
    run = i + 1;
  }
  out.append(bytes.data() + run, bytes.size() - run);
  out.put(')');
}

template <typename Buffer>
void write_value(Out<Buffer>& out, const Object& object);

template <typename Buffer>
void write_dictionary(Out<Buffer>& out, const Dictionary& dict, const Object* length) {
  out.put("<<");
  bool length_written = false;
  for (std::size_t i = 0; i < dict.size(); ++i) {
    const Object* value = &dict.value_at(i);
    if (length && dict.keys()[i] == "Length") {
      value = length;
      length_written = true;
    }
    out.put(' ');
    write_name(out, dict.keys()[i]);
    out.put(' ');
    write_value(out, *value);
  }
  if (length && !length_written) {
    out.put(" /Length ");
    write_value(out, *length);
  }
  out.put(" >>");
}

template <typename Buffer>
void write_value(Out<Buffer>& out, const Object& object) {
  switch (object.kind()) {
    case Kind::Null: out.put("null"); return;
    case Kind::Boolean: out.put(*object.as_bool() ? "true" : "false"); return;
    case Kind::Integer: out.number(*object.as_integer()); return;
    case Kind::Real: out.put(util::format_real(*object.as_real())); return;
    case Kind::Name: write_name(out, object.as_name()->bytes); return;
    case Kind::String: write_string(out, *object.as_string()); return;
    case Kind::Array: {
      out.put('[');
      bool first = true;
      for (const Object& item : *object.as_array()) {
        if (!first) out.put(' ');
        first = false;
        write_value(out, item);
      }
      out.put(']');
      return;
    }
    case Kind::Dictionary: write_dictionary(out, *object.as_dict(), nullptr); return;
    case Kind::Stream: {
      const Stream& stream = *object.as_stream();
      // The Length written is always the direct size of the data written: an indirect or
      // stale Length would go wrong as soon as the data changes.
      const std::span<const std::uint8_t> data = stream.view();
      Object length(static_cast<std::int64_t>(data.size()));
      write_dictionary(out, stream.dict, &length);
      out.put("\nstream\n");
      out.data(stream.data);
      out.put("\nendstream");
      return;
    }
    case Kind::Reference: {
      ObjectRef ref = *object.as_reference();
      out.number(ref.number);
      out.put(' ');
      out.number(ref.generation);
      out.put(" R");
      return;
    }
  }
}

struct XrefEntry {
  std::uint32_t number;
  std::uint16_t generation;
  std::uint64_t offset;     // where the object begins; for one in an object stream, that stream's number
  std::uint32_t index = 0;  // the place of an object in its object stream
  bool packed = false;      // the object stands in an object stream
  bool unused = false;      // a free entry for a number no object uses (offset 0)
};

bool is_free(const XrefEntry& e) { return e.number == 0 || e.unused; }

// A whole file's entries (the free head first, the rest ascending) with every number between
// them that no object uses listed as free: one subsection from 0, which is what some readers
// (poppler) expect of a file without a previous section, and look up nothing else for. Each
// such entry names 0, not the next free number: poppler reads that field of a free entry a
// reference names as an offset into the file. A file with more unused numbers than the bound
// keeps its subsections.
void fill_free_numbers(std::vector<XrefEntry>& entries) {
  if (entries.empty() || entries.front().number != 0) return;
  const std::uint64_t last = entries.back().number;
  if (last + 1 - entries.size() > kMaxFreeEntriesWritten) return;
  std::vector<XrefEntry> filled;
  filled.reserve(static_cast<std::size_t>(last) + 1);
  filled.push_back(entries.front());
  for (std::size_t k = 1; k < entries.size(); ++k) {
    for (std::uint32_t gap = filled.back().number + 1; gap < entries[k].number; ++gap)
      filled.push_back({gap, 0, 0, 0, false, true});
    filled.push_back(entries[k]);
  }
  entries = std::move(filled);
}

template <typename Buffer>
void write_indirect(Out<Buffer>& out, ObjectRef ref, const Object& object) {
  out.number(ref.number);
  out.put(' ');
  out.number(ref.generation);
  out.put(" obj\n");
  write_value(out, object);
  out.put("\nendobj\n");
}

// write_indirect of the object as the seal makes it; only one sealed copy lives at a time.
template <typename Buffer>
std::expected<void, PdfError> write_sealed(Out<Buffer>& out, ObjectRef ref, const Object& object,
                                           const ObjectSeal& seal) {
  if (!seal) {
    write_indirect(out, ref, object);
    return {};
  }
  auto sealed = seal(ref, object);
  if (!sealed) return std::unexpected(sealed.error());
  write_indirect(out, ref, *sealed);
  return {};
}

// Consecutive runs of object numbers: (first, count) pairs, the first run starting at 0.
std::vector<std::pair<std::uint32_t, std::uint32_t>> subsections(const std::vector<XrefEntry>& entries) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
  for (const XrefEntry& e : entries) {
    if (!runs.empty() && runs.back().first + runs.back().second == e.number)
      ++runs.back().second;
    else
      runs.emplace_back(e.number, 1);
  }
  return runs;
}

Array index_of(const std::vector<XrefEntry>& entries) {
  Array index;
  for (auto [first, count] : subsections(entries)) {
    index.emplace_back(static_cast<std::int64_t>(first));
    index.emplace_back(static_cast<std::int64_t>(count));
  }
  return index;
}

// The cross-reference stream as the saves write it: W [1 4 2], no filter.
std::expected<Stream, PdfError> plain_xref_stream(const std::vector<XrefEntry>& entries, Dictionary trailer) {
  Bytes data;
  data.reserve(entries.size() * 7);
  for (const XrefEntry& e : entries) {
    if (e.offset > 0xFFFFFFFFULL)
      return std::unexpected(PdfError{PdfError::Kind::Write, "the file is too large for a cross-reference stream"});
    const bool free_entry = is_free(e);
    std::uint64_t field = e.offset;
    std::uint16_t generation = e.generation;
    data.push_back(free_entry ? 0 : 1);
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(field >> shift));
    data.push_back(static_cast<std::uint8_t>(generation >> 8));
    data.push_back(static_cast<std::uint8_t>(generation));
  }
  Stream stream;
  stream.dict = std::move(trailer);
  stream.dict.set("Type", Object::name("XRef"));
  stream.dict.set("W", Object(Array{Object(1), Object(4), Object(2)}));
  stream.dict.set("Index", Object(index_of(entries)));
  stream.set_bytes(std::move(data));
  return stream;
}

// Bytes a big-endian field needs for value (at least one).
int field_width(std::uint64_t value) {
  int width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

// The cross-reference stream of a packed file: fields as wide as their largest value, rows
// through the PNG Up predictor, deflated.
std::expected<Stream, PdfError> deflated_xref_stream(const std::vector<XrefEntry>& entries, Dictionary trailer) {
  auto fields = [](const XrefEntry& e) -> std::array<std::uint64_t, 3> {
    if (is_free(e)) return {0, e.offset, e.generation};
    if (e.packed) return {2, e.offset, e.index};
    return {1, e.offset, e.generation};
  };
  std::uint64_t widest_second = 0;
  std::uint64_t widest_third = 0;
  for (const XrefEntry& e : entries) {
    const auto f = fields(e);
    widest_second = std::max(widest_second, f[1]);
    widest_third = std::max(widest_third, f[2]);
  }
  const int widths[3] = {1, field_width(widest_second), field_width(widest_third)};
  const std::size_t columns = static_cast<std::size_t>(widths[0] + widths[1] + widths[2]);
  Bytes rows;
  rows.reserve(entries.size() * (columns + 1));
  std::vector<std::uint8_t> previous(columns, 0);
  std::vector<std::uint8_t> current(columns);
  for (const XrefEntry& e : entries) {
    const auto f = fields(e);
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k)
      for (int shift = 8 * (widths[k] - 1); shift >= 0; shift -= 8)
        current[at++] = static_cast<std::uint8_t>(f[k] >> shift);
    rows.push_back(2);  // Up: each byte less the one above it
    for (std::size_t i = 0; i < columns; ++i) rows.push_back(static_cast<std::uint8_t>(current[i] - previous[i]));
    previous.swap(current);
  }
  auto packed = deflate_bytes(rows);
  if (!packed)
    return std::unexpected(PdfError{PdfError::Kind::Write, "the cross-reference stream cannot be compressed"});
  Stream stream;
  stream.dict = std::move(trailer);
  stream.dict.set("Type", Object::name("XRef"));
  stream.dict.set("W", Object(Array{Object(widths[0]), Object(widths[1]), Object(widths[2])}));
  stream.dict.set("Index", Object(index_of(entries)));
  stream.dict.set("Filter", Object::name("FlateDecode"));
  Dictionary parms;
  parms.set("Columns", Object(static_cast<std::int64_t>(columns)));
  parms.set("Predictor", Object(12));
  stream.dict.set("DecodeParms", Object(std::move(parms)));
  stream.set_bytes(std::move(*packed));
  return stream;
}

// The section and trailer after the objects: entries[0] must be the free head (0 65535), the
// rest ascending. A stream section is deflated when asked (a packed file's), else plain. The
// section of a whole file lists the numbers no object uses as free (fill_free_numbers).
template <typename Buffer>
std::expected<void, PdfError> write_xref(Out<Buffer>& out, XrefForm form, std::vector<XrefEntry>& entries,
                                         Dictionary trailer, std::uint32_t xref_number, std::uint64_t& xref_offset,
                                         bool deflated = false, bool whole_file = false) {
  xref_offset = out.size();
  if (form == XrefForm::Table) {
    if (whole_file) fill_free_numbers(entries);
    if (xref_offset > 9999999999ULL) return std::unexpected(PdfError{PdfError::Kind::Write, "the file is too large"});
    out.put("xref\n");
    std::size_t index = 0;
    for (auto [first, count] : subsections(entries)) {
      out.number(first);
      out.put(' ');
      out.number(count);
      out.put('\n');
      for (std::uint32_t i = 0; i < count; ++i, ++index) {
        const XrefEntry& e = entries[index];
        out.padded(e.offset, 10);
        out.put(' ');
        out.padded(e.generation, 5);
        out.put(is_free(e) ? " f \n" : " n \n");
      }
    }
    out.put("trailer\n");
    write_value(out, Object(std::move(trailer)));
    out.put('\n');
  } else {
    entries.push_back({xref_number, 0, xref_offset});
    if (whole_file) fill_free_numbers(entries);
    auto stream =
        deflated ? deflated_xref_stream(entries, std::move(trailer)) : plain_xref_stream(entries, std::move(trailer));
    if (!stream) return std::unexpected(stream.error());
    write_indirect(out, ObjectRef{xref_number, 0}, Object(std::move(*stream)));
  }
  out.put("startxref\n");
  out.number(xref_offset);
  out.put("\n%%EOF");
  return {};
}

// Counts what Out would append, so a file's buffer can be sized before it is written.
struct ByteCount {
  using value_type = char;
  std::size_t count = 0;
  void push_back(char) { ++count; }
  const char* end() const { return nullptr; }
  void insert(const char*, const char* first, const char* last) { count += static_cast<std::size_t>(last - first); }
  std::size_t size() const { return count; }
};

// Room for the objects as written (counted, not guessed: a buffer that has to grow holds the file
// twice while it moves) and for the cross-reference section and the trailer. Room a seal or the
// section does not take is never touched, so it costs address space, not memory.
std::size_t estimate_size(const std::vector<std::pair<ObjectRef, const Object*>>& list) {
  ByteCount counted;
  Out<ByteCount> out(counted);
  for (const auto& [ref, object] : list) write_indirect(out, ref, *object);
  return 4096 + list.size() * 64 + counted.size();
}

}  // namespace

namespace detail {

// Keys a trailer may have picked up from a cross-reference stream's dictionary (or a hybrid
// file's XRefStm); none of them may be copied into a section we write.
const char* const kSectionKeys[] = {"XRefStm", "Type", "W", "Index",   "Filter",       "DecodeParms",
                                    "Length",  "DL",   "F", "FFilter", "FDecodeParms", "Size"};

Dictionary trailer_for_section(const Dictionary& trailer, std::uint64_t size, bool keep_prev) {
  Dictionary out;
  out.set("Size", Object(static_cast<std::int64_t>(size)));
  for (std::size_t i = 0; i < trailer.size(); ++i) {
    const std::string& key = trailer.keys()[i];
    bool dropped = key == "Prev" && !keep_prev;
    for (const char* section_key : kSectionKeys) dropped = dropped || key == section_key;
    if (!dropped) out.set(key, trailer.value_at(i));
  }
  return out;
}

}  // namespace detail

bool is_structural_object(const Object& object) {
  const Dictionary* dict = object.dict_or_stream_dict();
  if (!dict) return false;
  const Object* type = dict->get("Type");
  if (!type) return false;
  // Object and cross-reference streams are streams: a dictionary that only says so (a page a
  // damaged file gave that Type, say) is an ordinary object.
  if (type->is_name("ObjStm") || type->is_name("XRef")) return object.as_stream() != nullptr;
  return type->is_name("Linearized");
}

bool is_signature_dictionary(const Dictionary& dict) {
  const Object* type = dict.get("Type");
  return (type && (type->is_name("Sig") || type->is_name("DocTimeStamp"))) || dict.contains("ByteRange");
}

void serialize_object(const Object& object, std::string& out) {
  Out<std::string> o(out);
  write_value(o, object);
}

std::string serialize_object(const Object& object) {
  std::string out;
  serialize_object(object, out);
  return out;
}

std::string version_with_object_streams(std::string_view version) {
  const std::size_t dot = version.find('.');
  const auto major = util::parse_u64(version.substr(0, dot));
  const auto minor = dot == std::string_view::npos ? std::nullopt : util::parse_u64(version.substr(dot + 1));
  if (!major || !minor || *major < 1 || (*major == 1 && *minor < 5)) return "1.5";
  return std::string(version);
}

namespace {

using Listed = std::pair<ObjectRef, const Object*>;

// Whether an object may stand in an object stream of a packed file.
bool packable(ObjectRef ref, const Object& object, std::optional<ObjectRef> encrypt, const FullLayout& layout) {
  if (ref.generation != 0 || object.as_stream() || ref == encrypt) return false;
  // A signature keeps its Contents where its byte range and a security handler expect them.
  const Dictionary* dict = object.as_dict();
  return !dict || layout.pack_signatures || !is_signature_dictionary(*dict);
}

// An object stream of the members, in the order given: the pairs of number and offset, then
// each object on a line of its own, deflated.
Stream object_stream(std::span<const Listed> members) {
  std::string head;
  std::string body;
  Out<std::string> numbers(head);
  Out<std::string> objects(body);
  for (const auto& [ref, object] : members) {
    numbers.number(ref.number);
    numbers.put(' ');
    numbers.number(body.size());
    numbers.put(' ');
    write_value(objects, *object);
    objects.put('\n');
  }
  if (!head.empty()) head.back() = '\n';
  Bytes data;
  data.reserve(head.size() + body.size());
  data.insert(data.end(), head.begin(), head.end());
  data.insert(data.end(), body.begin(), body.end());
  Stream stream;
  stream.dict.set("Type", Object::name("ObjStm"));
  stream.dict.set("N", Object(static_cast<std::int64_t>(members.size())));
  stream.dict.set("First", Object(static_cast<std::int64_t>(head.size())));
  if (auto packed = deflate_bytes(data)) {
    stream.dict.set("Filter", Object::name("FlateDecode"));
    stream.set_bytes(std::move(*packed));
  } else {
    stream.set_bytes(std::move(data));
  }
  return stream;
}

// Writes the members in object streams numbered from next on (which moves past them).
template <typename Buffer>
std::expected<void, PdfError> write_object_streams(Out<Buffer>& out, std::span<const Listed> members,
                                                   std::uint32_t& next, const ObjectSeal& seal,
                                                   std::vector<XrefEntry>& entries, WrittenFile& file) {
  for (std::size_t first = 0; first < members.size(); first += kObjectsPerStream) {
    const std::span<const Listed> chunk = members.subspan(first, std::min(kObjectsPerStream, members.size() - first));
    const ObjectRef ref{next++, 0};
    const std::uint64_t offset = out.size();
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      entries.push_back({chunk[i].first.number, 0, ref.number, static_cast<std::uint32_t>(i), true});
      file.objects.push_back({chunk[i].first, offset});
    }
    entries.push_back({ref.number, 0, offset});
    file.objects.push_back({ref, offset});
    file.object_streams.push_back(ref.number);
    if (auto written = write_sealed(out, ref, Object(object_stream(chunk)), seal); !written)
      return std::unexpected(written.error());
  }
  return {};
}

// Calls put(ref, object) for every object write_full writes, in reference order, as writable()
// chooses them (not number 0, not structural, of one number the highest generation that is not
// structural), each only looked at (ObjectTable::look): objects not read yet stay unread, so a
// whole file is written holding one of them at a time. Stops at put's first error.
template <typename Put>
std::expected<void, PdfError> for_each_writable(const ObjectTable& objects, Put&& put) {
  std::expected<void, PdfError> done;
  auto write = [&](ObjectTable::const_iterator at) {
    bool written = false;
    at.look([&](const Object& object) {
      if (is_structural_object(object)) return;
      written = true;
      done = put(at.ref(), object);
    });
    return written;
  };
  std::vector<ObjectTable::const_iterator> generations;
  for (auto it = objects.begin(); it != objects.end() && done;) {
    auto next = std::next(it);
    if (next == objects.end() || next.ref().number != it.ref().number) {
      if (it.ref().number != 0) write(it);
      it = next;
      continue;
    }
    generations.clear();
    for (auto same = it; same != objects.end() && same.ref().number == it.ref().number; ++same)
      generations.push_back(same);
    it = std::next(generations.back());
    if (generations.front().ref().number == 0) continue;
    for (auto at = generations.rbegin(); at != generations.rend(); ++at)
      if (write(*at)) break;
  }
  return done;
}

// The whole file through out. With list, the objects it holds (writable() of doc.objects);
// without one, every object only looked at as it is written (the plain layout only: a packed
// one holds the objects of an object stream until it is written).
template <typename Buffer>
std::expected<WrittenFile, PdfError> put_full(Out<Buffer>& out, const Document& doc, const std::vector<Listed>* list,
                                              const ObjectSeal& seal, const FullLayout& layout) {
  WrittenFile file;
  out.put("%PDF-");
  out.put(layout.object_streams ? version_with_object_streams(doc.version) : doc.version);
  out.put("\n%");
  out.put(doc.binary_comment.empty() ? kDefaultBinaryComment : std::string_view(doc.binary_comment));
  out.put('\n');
  const std::size_t count = list ? list->size() : doc.objects.size();
  std::vector<XrefEntry> entries;
  entries.reserve(count + 2);
  entries.push_back({0, 65535, 0});
  std::uint32_t highest = 0;
  file.objects.reserve(count + 1);
  const Object* encrypt = doc.trailer.get("Encrypt");
  const std::optional<ObjectRef> encrypt_ref = encrypt ? encrypt->as_reference() : std::nullopt;
  std::vector<Listed> members;
  auto put = [&](ObjectRef ref, const Object& object) -> std::expected<void, PdfError> {
    highest = ref.number;
    if (layout.object_streams && packable(ref, object, encrypt_ref, layout)) {
      members.emplace_back(ref, &object);
      return {};
    }
    entries.push_back({ref.number, ref.generation, out.size()});
    file.objects.push_back({ref, out.size()});
    return write_sealed(out, ref, object, seal);
  };
  if (list) {
    for (const auto& [ref, object] : *list)
      if (auto written = put(ref, *object); !written) return std::unexpected(written.error());
  } else if (auto written = for_each_writable(doc.objects, put); !written) {
    return std::unexpected(written.error());
  }
  std::uint32_t next = std::max(doc.max_object_number, highest) + 1;
  const XrefForm form = layout.object_streams ? XrefForm::Stream : doc.xref_form;
  if (layout.object_streams) {
    if (auto written = write_object_streams(out, members, next, seal, entries, file); !written)
      return std::unexpected(written.error());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
    std::sort(file.objects.begin(), file.objects.end(),
              [](const ObjectOffset& a, const ObjectOffset& b) { return a.ref < b.ref; });
    if (!file.object_streams.empty()) highest = file.object_streams.back();
  }
  if (form == XrefForm::Stream) {
    file.xref_stream_number = next;
    highest = file.xref_stream_number;
  }
  file.size = static_cast<std::uint64_t>(highest) + 1;
  file.trailer = trailer_for_section(doc.trailer, file.size, false);
  auto done = write_xref(out, form, entries, file.trailer, file.xref_stream_number, file.xref_offset,
                         layout.object_streams, true);
  if (!done) return std::unexpected(done.error());
  if (file.xref_stream_number != 0) file.objects.push_back({{file.xref_stream_number, 0}, file.xref_offset});
  return file;
}

PdfError out_of_memory() { return PdfError{PdfError::Kind::Write, "out of memory"}; }

}  // namespace

std::expected<WrittenFile, PdfError> write_full(const Document& doc, const ObjectSeal& seal, const FullLayout& layout) {
  try {
    const auto list = writable(doc.objects);
    Bytes bytes;
    bytes.reserve(estimate_size(list));
    Out<Bytes> out(bytes);
    auto file = put_full(out, doc, &list, seal, layout);
    if (file) file->bytes = std::move(bytes);
    return file;
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
}

std::expected<FullFile, PdfError> write_full_file(const Document& doc, const ObjectSeal& seal,
                                                  const FullLayout& layout) {
  try {
    MappedFileBuffer buffer;
    Out<MappedFileBuffer> out(buffer);
    std::optional<std::vector<Listed>> list;
    if (layout.object_streams) list = writable(doc.objects);
    auto written = put_full(out, doc, list ? &*list : nullptr, seal, layout);
    if (!written) return std::unexpected(written.error());
    return FullFile{std::move(*written), buffer.file()};
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
}

std::expected<WrittenFile, PdfError> write_full_to(const Document& doc, const ByteSink& sink, const ObjectSeal& seal,
                                                   const FullLayout& layout) {
  try {
    SinkBuffer buffer(sink);
    Out<SinkBuffer> out(buffer);
    std::optional<std::vector<Listed>> list;
    if (layout.object_streams) list = writable(doc.objects);
    auto written = put_full(out, doc, list ? &*list : nullptr, seal, layout);
    if (!written) return std::unexpected(written.error());
    if (!buffer.flush()) return std::unexpected(PdfError{PdfError::Kind::Write, "the file could not be written"});
    return written;
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
}

namespace {

// The entries in use of the cross-reference table at offset in file, when one is written there
// the way writers write one (entries of 20 bytes); nothing otherwise.
std::optional<std::vector<XrefEntry>> table_entries_at(std::span<const std::uint8_t> file, std::uint64_t offset) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  if (offset >= text.size() || text.substr(static_cast<std::size_t>(offset), 4) != "xref") return std::nullopt;
  std::size_t pos = static_cast<std::size_t>(offset) + 4;
  auto skip_space = [&] {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\r' || text[pos] == '\n' || text[pos] == '\t'))
      ++pos;
  };
  auto number = [&]() -> std::optional<std::uint64_t> {
    const std::size_t start = pos;
    while (pos < text.size() && pos - start < 10 && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return util::parse_u64(text.substr(start, pos - start));
  };
  std::vector<XrefEntry> entries;
  for (;;) {
    skip_space();
    if (text.substr(pos, 7) == "trailer") return entries;
    const auto first = number();
    skip_space();
    const auto count = number();
    if (!first || !count || *first + *count > std::uint64_t{1} << 32) return std::nullopt;
    skip_space();
    if (*count > (text.size() - pos) / 20) return std::nullopt;
    for (std::uint64_t i = 0; i < *count; ++i, pos += 20) {
      const std::string_view entry = text.substr(pos, 20);
      const auto at = util::parse_u64(entry.substr(0, 10));
      const auto generation = util::parse_u64(entry.substr(11, 5));
      if (!at || !generation || *generation > 65535 || entry[10] != ' ' || entry[16] != ' ') return std::nullopt;
      if (entry[17] == 'n')
        entries.push_back({static_cast<std::uint32_t>(*first + i), static_cast<std::uint16_t>(*generation), *at});
    }
  }
}

// The objects an update's table lists again, not writing them: after a hybrid file's section
// the update's trailer names that section's cross-reference stream (see put_update), which
// readers search before the sections Prev leads to, so every object an update since then wrote
// is listed again where it stands, as the previous table (the one Prev names) lists it, or
// the older entry that stream holds would hide it. Nothing for any other update.
std::vector<XrefEntry> listed_again(std::span<const std::uint8_t> previous, const UpdateLayout& layout,
                                    const std::vector<std::pair<ObjectRef, const Object*>>& list) {
  if (layout.form != XrefForm::Table) return {};
  const Object* stream = layout.trailer.get("XRefStm");
  const Object* prev = layout.trailer.get("Prev");
  if (!stream || !stream->as_integer() || !prev || !prev->as_integer() || *prev->as_integer() < 0) return {};
  auto listed = table_entries_at(previous, static_cast<std::uint64_t>(*prev->as_integer()));
  if (!listed) return {};
  std::vector<XrefEntry> again;
  for (const XrefEntry& entry : *listed) {
    if (entry.number == 0 || entry.offset <= static_cast<std::uint64_t>(*stream->as_integer())) continue;
    const bool written =
        std::any_of(list.begin(), list.end(), [&entry](const auto& item) { return item.first.number == entry.number; });
    if (!written) again.push_back(entry);
  }
  return again;
}

// The update through out (whose size() counts in the whole file), after previous, a file that
// ends in a line feed or not.
std::expected<WrittenFile, PdfError> put_update(Out<Bytes>& out, std::span<const std::uint8_t> previous,
                                                const std::vector<std::pair<ObjectRef, const Object*>>& list,
                                                const UpdateLayout& layout) {
  WrittenFile written;
  // Worked out before anything is written: out may be previous's own buffer.
  const std::vector<XrefEntry> again = listed_again(previous, layout, list);
  if (previous.empty() || previous.back() != '\n') out.put('\n');
  std::vector<XrefEntry> entries;
  entries.reserve(list.size() + again.size() + 2);
  entries.push_back({0, 65535, 0});
  written.objects.reserve(list.size() + 1);
  std::uint64_t size = layout.size;
  std::uint32_t highest = layout.highest_number;
  for (const auto& [ref, object] : list) {
    entries.push_back({ref.number, ref.generation, out.size()});
    written.objects.push_back({ref, out.size()});
    if (auto done = write_sealed(out, ref, *object, layout.seal); !done) return std::unexpected(done.error());
    size = std::max<std::uint64_t>(size, static_cast<std::uint64_t>(ref.number) + 1);
    highest = std::max(highest, ref.number);
  }
  if (!again.empty()) {
    entries.insert(entries.end(), again.begin(), again.end());
    std::sort(entries.begin(), entries.end(),
              [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
  }
  if (layout.form == XrefForm::Stream) {
    written.xref_stream_number = highest + 1;
    size = std::max<std::uint64_t>(size, static_cast<std::uint64_t>(written.xref_stream_number) + 1);
  }
  written.size = size;
  written.trailer = trailer_for_section(layout.trailer, size, true);
  // A table after a hybrid file's section names the cross-reference stream that section holds
  // beside its table: Ghostscript reads it only where the newest trailer names it, and takes the
  // objects it lists for free ones.
  if (layout.form == XrefForm::Table)
    if (const Object* stream = layout.trailer.get("XRefStm"); stream && stream->as_integer())
      written.trailer.set("XRefStm", *stream);
  auto done = write_xref(out, layout.form, entries, written.trailer, written.xref_stream_number, written.xref_offset);
  if (!done) return std::unexpected(done.error());
  if (written.xref_stream_number != 0)
    written.objects.push_back({{written.xref_stream_number, 0}, written.xref_offset});
  return written;
}

}  // namespace

std::expected<WrittenFile, PdfError> append_incremental(Bytes& file, const std::map<ObjectRef, Object>& changed,
                                                        const UpdateLayout& layout) {
  const std::size_t previous_size = file.size();
  try {
    auto list = writable(changed);
    const std::size_t needed = previous_size + estimate_size(list);
    if (file.capacity() < needed) file.reserve(needed + needed / 8 + 65536);
    Out<Bytes> out(file);
    auto written = put_update(out, std::span<const std::uint8_t>(file.data(), previous_size), list, layout);
    if (!written) file.resize(previous_size);
    return written;
  } catch (const std::bad_alloc&) {
    file.resize(previous_size);
    return std::unexpected(PdfError{PdfError::Kind::Write, "out of memory"});
  }
}

std::expected<WrittenFile, PdfError> write_update(std::span<const std::uint8_t> previous,
                                                  const std::map<ObjectRef, Object>& changed,
                                                  const UpdateLayout& layout) {
  try {
    auto list = writable(changed);
    WrittenFile update_only;
    update_only.bytes.reserve(estimate_size(list));
    Out<Bytes> out(update_only.bytes, previous.size());
    auto written = put_update(out, previous, list, layout);
    if (written) written->bytes = std::move(update_only.bytes);
    return written;
  } catch (const std::bad_alloc&) {
    return std::unexpected(PdfError{PdfError::Kind::Write, "out of memory"});
  }
}

std::expected<WrittenFile, PdfError> write_incremental(std::span<const std::uint8_t> previous,
                                                       const std::map<ObjectRef, Object>& changed,
                                                       const UpdateLayout& layout) {
  try {
    Bytes file(previous.begin(), previous.end());
    auto written = append_incremental(file, changed, layout);
    if (written) written->bytes = std::move(file);
    return written;
  } catch (const std::bad_alloc&) {
    return std::unexpected(PdfError{PdfError::Kind::Write, "out of memory"});
  }
}

}  // namespace vellum::pdf
