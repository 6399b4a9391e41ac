#pragma once
// The PDF value model: what one PDF object holds, as plain values.
//
// Ownership: every value owns its contents, except stream data, which lives in a shared
// immutable buffer (SharedBytes, often a view into the bytes of the file it was read from) so
// copies of a document (the base revision of an edit) share the bytes of unchanged streams and
// can compare them by identity before comparing bytes.

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vellum/pdf/shared_bytes.hpp"

namespace vellum::pdf {

// An indirect object's number and generation. Orders by number, then generation.
struct ObjectRef {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  friend auto operator<=>(const ObjectRef&, const ObjectRef&) = default;
};

// "(12, 0)", as messages show a reference.
std::string to_string(ObjectRef ref);

class Object;
struct Document;

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};

// A name's bytes, without the leading slash and with #xx escapes undone.
struct Name {
  std::string bytes;
  friend bool operator==(const Name&, const Name&) = default;
};

// A string's bytes and the form it is written in.
struct String {
  std::string bytes;
  bool hex = false;
  friend bool operator==(const String&, const String&) = default;
};

using Array = std::vector<Object>;

// Name keys to values, one value per key, insertion order kept.
//
// Besides the plain lookups, a dictionary answers what stands under a key once references are
// followed through a document (Document::follow: at most kMaxReferenceChain of them, a dangling
// or looping chain leading nowhere) and cast to the kind the caller wants. Those lookups never
// fail: a missing key, a reference that leads nowhere and a value of another kind all answer
// nullptr (or nothing), so a caller that must tell them apart uses get and Document::lookup.
// The pointers they answer point into this dictionary or into the document's objects and stay
// valid until either is changed.
class Dictionary {
 public:
  Dictionary() = default;

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  bool contains(std::string_view key) const;
  // The value under the key, or nullptr.
  const Object* get(std::string_view key) const;
  Object* get_mut(std::string_view key);
  // Room for n entries, for a dictionary built at its known size.
  void reserve(std::size_t n);
  // Replaces the value in place when the key exists, else appends the key.
  void set(std::string_view key, Object value);
  // True when the key was there.
  bool remove(std::string_view key);

  const std::vector<std::string>& keys() const { return keys_; }
  const Object& value_at(std::size_t index) const;
  Object& value_at_mut(std::size_t index);

  // Unordered comparison: same keys with equal values, whatever their order.
  bool same_entries(const Dictionary& other) const;
  // Puts the entries in ascending byte order of their keys, the order a read gives them.
  void sort_keys();

  // --- resolve-and-cast lookups --------------------------------------------------------------

  // The value under key with references followed; nullptr when absent or leading nowhere.
  const Object* resolved(const Document& doc, std::string_view key) const;
  // The value under key, followed, when it is a dictionary (a stream's dictionary is not one).
  const Dictionary* dict_at(const Document& doc, std::string_view key) const;
  // The value under key, followed, when it is an array.
  const Array* array_at(const Document& doc, std::string_view key) const;
  // The value under key, followed, when it is an integer.
  std::optional<std::int64_t> integer_at(const Document& doc, std::string_view key) const;
  // The value under key, followed, when it is a name.
  const Name* name_at(const Document& doc, std::string_view key) const;
  // The reference stored under key itself (nothing is followed: it names where the value lives).
  std::optional<ObjectRef> ref_at(std::string_view key) const;

  // For change: the value, dictionary or array under key, either this dictionary's own direct
  // value or the document's own copy of the object a reference leads to (ObjectTable::get_mut),
  // so a change made through it lands where the value lives.
  Object* resolved_mut(Document& doc, std::string_view key);
  Dictionary* dict_at_mut(Document& doc, std::string_view key);
  Array* array_at_mut(Document& doc, std::string_view key);

 private:
  std::vector<std::string> keys_;
  std::vector<Object> values_;
};

// A stream: its dictionary, the data bytes as stored (still filtered when read from a file),
// and whether the writer may compress the data.
struct Stream {
  Dictionary dict;
  SharedBytes data;
  bool compress = false;

  // The data as a vector: a view into a file's bytes is copied out once for it, so code that can
  // take a span reads view() instead.
  const Bytes& bytes() const { return *data; }
  std::span<const std::uint8_t> view() const { return data.span(); }
  void set_bytes(Bytes bytes) { data = SharedBytes(std::move(bytes)); }
};

enum class Kind { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Stream, Reference };

class Object {
 public:
  using Value = std::variant<Null, bool, std::int64_t, float, Name, String, Array, Dictionary, Stream, ObjectRef>;

  Object() = default;
  Object(Null) {}
  Object(bool v) : value_(v) {}
  Object(int v) : value_(static_cast<std::int64_t>(v)) {}
  Object(std::int64_t v) : value_(v) {}
  Object(float v) : value_(v) {}
  Object(Name v) : value_(std::move(v)) {}
  Object(String v) : value_(std::move(v)) {}
  Object(Array v) : value_(std::move(v)) {}
  Object(Dictionary v) : value_(std::move(v)) {}
  Object(Stream v) : value_(std::move(v)) {}
  Object(ObjectRef v) : value_(v) {}

  static Object name(std::string_view bytes) { return Object(Name{std::string(bytes)}); }
  static Object literal(std::string_view bytes) { return Object(String{std::string(bytes), false}); }
  static Object hex(std::string_view bytes) { return Object(String{std::string(bytes), true}); }
  static Object real(double v) { return Object(static_cast<float>(v)); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_number() const { return kind() == Kind::Integer || kind() == Kind::Real; }

  // Typed views: nullptr (or nothing) when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&value_); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&value_); }
  const float* as_real() const { return std::get_if<float>(&value_); }
  // An integer or a real as a double.
  std::optional<double> as_number() const;
  const Name* as_name() const { return std::get_if<Name>(&value_); }
  const String* as_string() const { return std::get_if<String>(&value_); }
  const Array* as_array() const { return std::get_if<Array>(&value_); }
  Array* as_array_mut() { return std::get_if<Array>(&value_); }
  const Dictionary* as_dict() const { return std::get_if<Dictionary>(&value_); }
  Dictionary* as_dict_mut() { return std::get_if<Dictionary>(&value_); }
  const Stream* as_stream() const { return std::get_if<Stream>(&value_); }
  Stream* as_stream_mut() { return std::get_if<Stream>(&value_); }
  std::optional<ObjectRef> as_reference() const;

  // The dictionary of a dictionary or of a stream.
  const Dictionary* dict_or_stream_dict() const;
  Dictionary* dict_or_stream_dict_mut();

  // True when this is a name with exactly these bytes.
  bool is_name(std::string_view bytes) const;

  const Value& value() const { return value_; }
  Value& value_mut() { return value_; }

  // Value equality as an incremental save sees it: reals compare as floats (NaN never equals
  // anything), strings by bytes and form, dictionaries unordered, streams by dictionary, data
  // bytes and compress flag.
  friend bool operator==(const Object& a, const Object& b);

 private:
  Value value_;
};

}  // namespace vellum::pdf

// References as keys of unordered containers.
template <>
struct std::hash<vellum::pdf::ObjectRef> {
  std::size_t operator()(vellum::pdf::ObjectRef ref) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{ref.number} << 16) | ref.generation);
  }
};
