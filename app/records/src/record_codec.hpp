#pragma once
// The one codec from which every record's reader, writer and wire shape are made.
//
// A type is described once, by a specialisation of Describe<T> beside its tables:
//   a record:       shape Record, `info` (expected text and the table of fields)
//   an enumeration: shape Enumeration, `names` (the variant spellings in declaration order;
//                   the enumerators must be 0, 1, 2, ... in the same order), and optionally
//                   `name`, under which the page's declarations name it
//   a union:        shape Union, `info` (tag key, expected text, one entry per variant in the
//                   order of the std::variant: the type itself, or its member `value`)
// Each field of a record names its JSON key, its member, its presence and (for defaulted
// fields) its default; the reading and writing rules themselves live once, in record_codec.cpp,
// working on the tables through small type-erased thunks. Only the thunks are templates, and
// this header sees nlohmann::json only as a forward declaration.
//
// A described type may be one of this library's records or a session or engine value that
// travels as it is: the description names the members, so the type needs nothing of JSON.
//
// Record files include this header and "instantiate.hpp", describe their types, and after the
// tables instantiate read_json/write_json (VELLUM_RECORDS_READER / _WRITER) for the types the
// command layer reads or writes; the same lines make the types' wire shapes (wire_type.hpp)
// reachable, from which the page's TypeScript declarations are written.

#include "vellum/records/codec.hpp"
#include "vellum/records/wire_type.hpp"
#include "vellum/util/rect.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vellum::records::detail {

using Json = nlohmann::json;

// Values taken out of a union payload, or set aside for a flattened record, are read with two
// differences: a surplus of array elements is reported as "{N} elements in sequence", and an
// enumeration's single-key object may carry an empty object instead of null.
enum class Mode : unsigned char { Direct, Buffered };

// ---- Access to parsed values (record_codec.cpp holds the only use of the full json header).

enum class JsonKind : unsigned char { Null, Boolean, Unsigned, Signed, Float, String, Array, Object, Other };
JsonKind kind_of(const Json& value);
std::size_t array_size(const Json& value);
const Json& array_at(const Json& value, std::size_t index);

struct Member {
  std::string_view key;
  const Json* value;
};
using Members = std::vector<Member>;
// The members of an object, keys in ascending byte order.
void object_members(const Json& value, Members& out);

// A run of array elements: a whole array, or the payload after a union's tag.
struct Elements {
  const Json* array = nullptr;
  std::size_t first = 0;
  std::size_t count = 0;
  const Json& operator[](std::size_t i) const { return array_at(*array, first + i); }
};

// ---- Error texts.

ReadError invalid_type(const Json& found, std::string_view expected);
ReadError invalid_value(const Json& found, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected);
// Elements left over after `read` of them were taken.
ReadError surplus_elements(std::size_t length, std::size_t read, Mode mode);

// ---- Primitive readers and writers.

bool read_unsigned(const Json& value, std::uint64_t max, std::string_view expected, std::uint64_t& out,
                   ReadError& error);
bool read_signed(const Json& value, std::int64_t min, std::int64_t max, std::string_view expected, std::int64_t& out,
                 ReadError& error);
bool read_f32(const Json& value, float& out, ReadError& error);
bool read_bool(const Json& value, bool& out, ReadError& error);
bool read_string(const Json& value, std::string& out, ReadError& error);

void write_null(std::string& out);
void write_bool(std::string& out, bool value);
void write_uint(std::string& out, std::uint64_t value);
void write_int(std::string& out, std::int64_t value);
void write_f32(std::string& out, float value);
void write_string(std::string& out, std::string_view value);

// ---- Wire shapes: what a value looks like to the page, for its TypeScript declarations.

enum class WireKind : unsigned char {
  Null,
  Boolean,
  Number,
  String,
  Optional,
  List,
  Tuple,
  Map,
  Record,
  Enumeration,
  Union
};

struct RecordInfo;
struct UnionInfo;

struct WireType {
  WireKind kind = WireKind::Null;
  const WireType& (*element)() = nullptr;   // Optional, List, Tuple, Map
  std::size_t length = 0;                   // Tuple
  const RecordInfo* record = nullptr;       // Record
  const UnionInfo* union_info = nullptr;    // Union
  std::span<const std::string_view> names;  // Enumeration: the spellings
  std::string_view name;                    // Enumeration: the declared name; empty: written inline
};

template <WireKind Kind>
const WireType& plain_wire_type() {
  static constexpr WireType type{Kind};
  return type;
}

// ---- Tables.

enum class Presence : unsigned char {
  Required,             // must be present; null refused
  Optional,             // absent or null: no value; the array form still needs its element
  OptionalDefaultNone,  // as Optional, and the array form may end before it
  Default,              // absent (or past the end of the array): the default value
};

struct RecordInfo;

struct FieldEntry {
  std::string_view key;
  Presence presence = Presence::Required;
  bool omit_when_none = false;  // the writer leaves the key out instead of writing null
  bool object_only = false;     // read from the object form only: the array form ends before it
  bool (*read)(void* record, const Json& value, Mode mode, ReadError& error) = nullptr;
  void (*set_default)(void* record) = nullptr;
  void (*write)(std::string& out, const void* record) = nullptr;
  bool (*is_none)(const void* record) = nullptr;
  const WireType& (*type)() = nullptr;
  // A flattened record: its keys sit in the parent's object beside the parent's own.
  const RecordInfo* flattened = nullptr;
  void* (*flattened_member)(void* record) = nullptr;
  const void* (*flattened_cmember)(const void* record) = nullptr;

  // The field is left out of a reply when it holds no value.
  constexpr FieldEntry left_out_when_none() const {
    FieldEntry copy = *this;
    copy.omit_when_none = true;
    return copy;
  }
  // A key added to a record whose array form stays as it was: the array's elements and the
  // length its errors name count only the fields before it (such fields come last). It takes
  // its absent value there.
  constexpr FieldEntry only_in_objects() const {
    if (presence == Presence::Required) throw "a field only objects carry cannot be required";
    FieldEntry copy = *this;
    copy.object_only = true;
    return copy;
  }
};

struct RecordInfo {
  std::string_view expected;  // "struct SearchRequest", "struct variant SplitMode::EveryN"
  std::span<const FieldEntry> fields;
};

struct VariantEntry {
  std::string_view tag;
  const RecordInfo* payload = nullptr;  // nullptr: the variant carries nothing
  std::size_t index = 0;                // position of the alternative in the std::variant
  void* (*emplace)(void* union_value) = nullptr;
  const void* (*get)(const void* union_value) = nullptr;
};

struct UnionInfo {
  std::string_view tag_key;   // "kind", "op"
  std::string_view expected;  // "internally tagged enum SplitMode"
  std::span<const VariantEntry> variants;
  std::size_t (*index)(const void* union_value) = nullptr;
};

// ---- The rules (record_codec.cpp).

bool read_record(const RecordInfo& info, void* record, const Json& value, Mode mode, ReadError& error);
void write_record(const RecordInfo& info, std::string& out, const void* record);
bool read_enumeration(std::span<const std::string_view> names, const Json& value, Mode mode, std::size_t& index,
                      ReadError& error);
bool read_union(const UnionInfo& info, void* union_value, const Json& value, ReadError& error);
void write_union(const UnionInfo& info, std::string& out, const void* union_value);

// ---- Codecs: how each C++ type is read and written.

enum class Shape { Record, Enumeration, Union };

template <class T>
struct Describe;

// Described types (records, enumerations, unions).
template <class T>
struct Codec {
  using value_type = T;
  static bool read(const Json& value, Mode mode, T& out, ReadError& error) {
    using D = Describe<T>;
    if constexpr (D::shape == Shape::Record) {
      return read_record(D::info, &out, value, mode, error);
    } else if constexpr (D::shape == Shape::Enumeration) {
      std::size_t index = 0;
      if (!read_enumeration(D::names, value, mode, index, error)) return false;
      out = static_cast<T>(index);
      return true;
    } else {
      return read_union(D::info, &out, value, error);
    }
  }
  static void write(std::string& out, const T& value) {
    using D = Describe<T>;
    if constexpr (D::shape == Shape::Record) {
      write_record(D::info, out, &value);
    } else if constexpr (D::shape == Shape::Enumeration) {
      write_string(out, D::names[static_cast<std::size_t>(value)]);
    } else {
      write_union(D::info, out, &value);
    }
  }
  static const WireType& wire_type() {
    using D = Describe<T>;
    if constexpr (D::shape == Shape::Record) {
      static constexpr WireType type{.kind = WireKind::Record, .record = &D::info};
      return type;
    } else if constexpr (D::shape == Shape::Enumeration) {
      static constexpr WireType type{.kind = WireKind::Enumeration, .names = D::names, .name = enumeration_name<D>()};
      return type;
    } else {
      static constexpr WireType type{.kind = WireKind::Union, .union_info = &D::info};
      return type;
    }
  }

 private:
  template <class D>
  static constexpr std::string_view enumeration_name() {
    if constexpr (requires { D::name; }) {
      return D::name;
    } else {
      return {};
    }
  }
};

template <class T, std::uint64_t Max, const char* Expected>
struct UnsignedCodec {
  using value_type = T;
  static bool read(const Json& value, Mode, T& out, ReadError& error) {
    std::uint64_t wide = 0;
    if (!read_unsigned(value, Max, Expected, wide, error)) return false;
    out = static_cast<T>(wide);
    return true;
  }
  static void write(std::string& out, const T& value) { write_uint(out, value); }
  static const WireType& wire_type() { return plain_wire_type<WireKind::Number>(); }
};

inline constexpr char kU16[] = "u16";
inline constexpr char kU32[] = "u32";
inline constexpr char kU64[] = "u64";
inline constexpr char kUsize[] = "usize";

template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t, 0xFFFF, kU16> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, 0xFFFFFFFF, kU32> {};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t, ~std::uint64_t{0}, kU64> {};
// Positions and counts: the range of u64 under their own name. Given explicitly in a field.
using UsizeCodec = UnsignedCodec<std::uint64_t, ~std::uint64_t{0}, kUsize>;

template <>
struct Codec<std::int32_t> {
  using value_type = std::int32_t;
  static bool read(const Json& value, Mode, std::int32_t& out, ReadError& error) {
    std::int64_t wide = 0;
    if (!read_signed(value, INT32_MIN, INT32_MAX, "i32", wide, error)) return false;
    out = static_cast<std::int32_t>(wide);
    return true;
  }
  static void write(std::string& out, const std::int32_t& value) { write_int(out, value); }
  static const WireType& wire_type() { return plain_wire_type<WireKind::Number>(); }
};

template <>
struct Codec<float> {
  using value_type = float;
  static bool read(const Json& value, Mode, float& out, ReadError& error) { return read_f32(value, out, error); }
  static void write(std::string& out, const float& value) { write_f32(out, value); }
  static const WireType& wire_type() { return plain_wire_type<WireKind::Number>(); }
};

template <>
struct Codec<bool> {
  using value_type = bool;
  static bool read(const Json& value, Mode, bool& out, ReadError& error) { return read_bool(value, out, error); }
  static void write(std::string& out, const bool& value) { write_bool(out, value); }
  static const WireType& wire_type() { return plain_wire_type<WireKind::Boolean>(); }
};

template <>
struct Codec<std::string> {
  using value_type = std::string;
  static bool read(const Json& value, Mode, std::string& out, ReadError& error) {
    return read_string(value, out, error);
  }
  static void write(std::string& out, const std::string& value) { write_string(out, value); }
  static const WireType& wire_type() { return plain_wire_type<WireKind::String>(); }
};

// Null (or, for a field, absence) means no value.
template <class C>
struct OptionalOf {
  using value_type = std::optional<typename C::value_type>;
  static bool read(const Json& value, Mode mode, value_type& out, ReadError& error) {
    if (kind_of(value) == JsonKind::Null) {
      out.reset();
      return true;
    }
    return C::read(value, mode, out.emplace(), error);
  }
  static void write(std::string& out, const value_type& value) {
    if (value) {
      C::write(out, *value);
    } else {
      write_null(out);
    }
  }
  static const WireType& wire_type() {
    static constexpr WireType type{.kind = WireKind::Optional, .element = &C::wire_type};
    return type;
  }
};

// `list of X`: an array of any length; the first failing element's error, unchanged.
template <class C>
struct ListOf {
  using value_type = std::vector<typename C::value_type>;
  static bool read(const Json& value, Mode mode, value_type& out, ReadError& error) {
    if (kind_of(value) != JsonKind::Array) {
      error = invalid_type(value, "a sequence");
      return false;
    }
    const std::size_t count = array_size(value);
    out.clear();
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (!C::read(array_at(value, i), mode, out.emplace_back(), error)) return false;
    }
    return true;
  }
  static void write(std::string& out, const value_type& value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out += ',';
      C::write(out, value[i]);
    }
    out += ']';
  }
  static const WireType& wire_type() {
    static constexpr WireType type{.kind = WireKind::List, .element = &C::wire_type};
    return type;
  }
};

std::string array_of_length_text(std::size_t n);  // "an array of length 4"

// `[T; N]`: exactly N elements.
template <class C, std::size_t N>
struct ArrayOf {
  using value_type = std::array<typename C::value_type, N>;
  static bool read(const Json& value, Mode mode, value_type& out, ReadError& error) {
    if (kind_of(value) != JsonKind::Array) {
      error = invalid_type(value, array_of_length_text(N));
      return false;
    }
    const std::size_t count = array_size(value);
    if (count < N) {
      error = invalid_length(count, array_of_length_text(N));
      return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!C::read(array_at(value, i), mode, out[i], error)) return false;
    }
    if (count > N) {
      error = surplus_elements(count, N, mode);
      return false;
    }
    return true;
  }
  static void write(std::string& out, const value_type& value) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i != 0) out += ',';
      C::write(out, value[i]);
    }
    out += ']';
  }
  static const WireType& wire_type() {
    static constexpr WireType type{.kind = WireKind::Tuple, .element = &C::wire_type, .length = N};
    return type;
  }
};

// `object of X`: each member's key as text, its value read as X; no order.
template <class C>
struct MapOf {
  using value_type = std::map<std::string, typename C::value_type>;
  static bool read(const Json& value, Mode mode, value_type& out, ReadError& error) {
    if (kind_of(value) != JsonKind::Object) {
      error = invalid_type(value, "a map");
      return false;
    }
    Members members;
    object_members(value, members);
    out.clear();
    for (const Member& member : members) {
      if (!C::read(*member.value, mode, out[std::string(member.key)], error)) return false;
    }
    return true;
  }
  static void write(std::string& out, const value_type& value) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ',';
      first = false;
      write_string(out, key);
      out += ':';
      C::write(out, item);
    }
    out += '}';
  }
  static const WireType& wire_type() {
    static constexpr WireType type{.kind = WireKind::Map, .element = &C::wire_type};
    return type;
  }
};

template <class T>
struct Codec<std::optional<T>> : OptionalOf<Codec<T>> {};
template <class T>
struct Codec<std::vector<T>> : ListOf<Codec<T>> {};
template <class T, std::size_t N>
struct Codec<std::array<T, N>> : ArrayOf<Codec<T>, N> {};
template <class T>
struct Codec<std::map<std::string, T>> : MapOf<Codec<T>> {};

// A rectangle travels as its four numbers in the type's own corner order.
template <>
struct Codec<util::Rect> {
  using value_type = util::Rect;
  using Array = ArrayOf<Codec<float>, 4>;
  static bool read(const Json& value, Mode mode, util::Rect& out, ReadError& error) {
    Array::value_type numbers{};
    if (!Array::read(value, mode, numbers, error)) return false;
    out = util::Rect::from_array(numbers);
    return true;
  }
  static void write(std::string& out, const util::Rect& value) { Array::write(out, value.to_array()); }
  static const WireType& wire_type() { return Array::wire_type(); }
};

// A box in bitmap pixels travels as [left, top, right, bottom] (only written, in replies).
template <>
struct Codec<util::PixelRect> {
  using value_type = util::PixelRect;
  using Array = ArrayOf<Codec<std::uint32_t>, 4>;
  static bool read(const Json& value, Mode mode, util::PixelRect& out, ReadError& error) {
    Array::value_type numbers{};
    if (!Array::read(value, mode, numbers, error)) return false;
    out = util::PixelRect{numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
  }
  static void write(std::string& out, const util::PixelRect& value) { Array::write(out, value.to_array()); }
  static const WireType& wire_type() { return Array::wire_type(); }
};

// A described type whose tables live in another file, reached through its instantiated entry
// points. The embedding file declares those entry points with VELLUM_RECORDS_EXTERN_READER /
// VELLUM_RECORDS_EXTERN_WRITER (instantiate.hpp).
template <class T>
bool read_in_mode(const Json& value, Mode mode, T& out, ReadError& error);
template <class T>
struct Linked {
  using value_type = T;
  static bool read(const Json& value, Mode mode, T& out, ReadError& error) {
    return read_in_mode<T>(value, mode, out, error);
  }
  static void write(std::string& out, const T& value) { write_json<T>(out, value); }
  static const WireType& wire_type() { return argument_wire_type<T>(); }
};

ReadError not_readable(const Json& value);

// As Linked, for a reply type that has no reader (DocInfo inside the larger replies).
template <class T>
struct LinkedReply {
  using value_type = T;
  static bool read(const Json& value, Mode, T&, ReadError& error) {
    error = not_readable(value);
    return false;
  }
  static void write(std::string& out, const T& value) { write_json<T>(out, value); }
  static const WireType& wire_type() { return reply_wire_type<T>(); }
};

// ---- Field thunks and field makers.

template <class P>
struct MemberPointer;
template <class R, class M>
struct MemberPointer<M R::*> {
  using record = R;
  using member = M;
};
template <auto Member>
using RecordOf = typename MemberPointer<decltype(Member)>::record;
template <auto Member>
using MemberOf = typename MemberPointer<decltype(Member)>::member;

template <class T>
inline constexpr bool kOptionalMember = false;
template <class T>
inline constexpr bool kOptionalMember<std::optional<T>> = true;

template <auto Member, class C>
bool read_member(void* record, const Json& value, Mode mode, ReadError& error) {
  return C::read(value, mode, static_cast<RecordOf<Member>*>(record)->*Member, error);
}
template <auto Member, class C>
void write_member(std::string& out, const void* record) {
  C::write(out, static_cast<const RecordOf<Member>*>(record)->*Member);
}
template <auto Member>
bool member_is_none(const void* record) {
  return !(static_cast<const RecordOf<Member>*>(record)->*Member).has_value();
}
template <auto Member, auto MakeDefault>
void set_member_default(void* record) {
  static_cast<RecordOf<Member>*>(record)->*Member = MakeDefault();
}

template <auto Member, class C = Codec<MemberOf<Member>>>
constexpr FieldEntry field(std::string_view key, Presence presence = Presence::Required) {
  static_assert(std::is_same_v<typename C::value_type, MemberOf<Member>>, "codec does not fit the member");
  // Checked while the table is built: a compile error, not a run-time one.
  if (presence != Presence::Required && !kOptionalMember<MemberOf<Member>>) {
    throw "an optional field needs a std::optional member";
  }
  if (presence == Presence::Default) throw "use defaulted() for a field with a default value";
  FieldEntry entry;
  entry.key = key;
  entry.presence = presence;
  entry.read = &read_member<Member, C>;
  entry.write = &write_member<Member, C>;
  entry.type = &C::wire_type;
  if constexpr (kOptionalMember<MemberOf<Member>>) entry.is_none = &member_is_none<Member>;
  return entry;
}

// A field that takes MakeDefault() when absent; a present value (null included) is read as the type.
template <auto Member, auto MakeDefault, class C = Codec<MemberOf<Member>>>
constexpr FieldEntry defaulted(std::string_view key) {
  FieldEntry entry = field<Member, C>(key);
  entry.presence = Presence::Default;
  entry.set_default = &set_member_default<Member, MakeDefault>;
  return entry;
}

// The member's value in a value-initialised record: a default its struct states once.
template <auto Member>
MemberOf<Member> initial_value() {
  return RecordOf<Member>{}.*Member;
}

// A defaulted field whose default is the member's initial value.
template <auto Member, class C = Codec<MemberOf<Member>>>
constexpr FieldEntry initialised(std::string_view key) {
  return defaulted<Member, &initial_value<Member>, C>(key);
}

template <auto Member>
void* flattened_member(void* record) {
  return &(static_cast<RecordOf<Member>*>(record)->*Member);
}
template <auto Member>
const void* flattened_cmember(const void* record) {
  return &(static_cast<const RecordOf<Member>*>(record)->*Member);
}

// A record whose keys sit in the parent's object; the parent is then read from objects only.
template <auto Member>
constexpr FieldEntry flattened() {
  FieldEntry entry;
  entry.flattened = &Describe<MemberOf<Member>>::info;
  entry.flattened_member = &flattened_member<Member>;
  entry.flattened_cmember = &flattened_cmember<Member>;
  return entry;
}

// ---- Union thunks and variant makers.

// A union is a std::variant itself (a session value) or a record holding one as `value`.
template <class U>
inline constexpr bool kIsVariant = false;
template <class... Ts>
inline constexpr bool kIsVariant<std::variant<Ts...>> = true;

template <class U>
constexpr auto& variant_of(U& union_value) {
  if constexpr (kIsVariant<std::remove_const_t<U>>) {
    return union_value;
  } else {
    return union_value.value;
  }
}
template <class U>
using VariantOf = std::remove_reference_t<decltype(variant_of(std::declval<U&>()))>;

template <class U, class Alt>
void* emplace_alternative(void* union_value) {
  return &variant_of(*static_cast<U*>(union_value)).template emplace<Alt>();
}
template <class U, class Alt>
const void* get_alternative(const void* union_value) {
  return std::get_if<Alt>(&variant_of(*static_cast<const U*>(union_value)));
}
template <class U>
std::size_t alternative_index(const void* union_value) {
  return variant_of(*static_cast<const U*>(union_value)).index();
}

template <class Alt, class Variant>
struct AlternativeIndex;
template <class Alt, class... Ts>
struct AlternativeIndex<Alt, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<Alt, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
      if (same[i]) return i;
    }
    return sizeof...(Ts);
  }();
};

// A variant whose payload is the described record Alt.
template <class U, class Alt>
constexpr VariantEntry variant(std::string_view tag) {
  return {tag, &Describe<Alt>::info, AlternativeIndex<Alt, VariantOf<U>>::value, &emplace_alternative<U, Alt>,
          &get_alternative<U, Alt>};
}
// A variant that carries nothing.
template <class U, class Alt>
constexpr VariantEntry unit_variant(std::string_view tag) {
  return {tag, nullptr, AlternativeIndex<Alt, VariantOf<U>>::value, &emplace_alternative<U, Alt>,
          &get_alternative<U, Alt>};
}

// The table must list the variants in the order of the std::variant.
template <class U, std::size_t N>
constexpr bool variants_in_order(const VariantEntry (&variants)[N]) {
  if (N != std::variant_size_v<VariantOf<U>>) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (variants[i].index != i) return false;
  }
  return true;
}

}  // namespace vellum::records::detail
