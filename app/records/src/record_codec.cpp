// The reading and writing rules of every record, enumeration and union, over the tables of
// record_codec.hpp. This is the one file that looks inside parsed JSON values.

#include "record_codec.hpp"

#include "json_text.hpp"
#include "vellum/util/numbers.hpp"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <limits>

namespace vellum::records::detail {

// ---- Access to parsed values. Numbers are taken by their stored type, never converted.

namespace {

// These four dereference what get_ptr returns, which is null for a value of another kind, so the
// stored type must be checked before the call.
std::uint64_t unsigned_of(const Json& value) { return *value.get_ptr<const Json::number_unsigned_t*>(); }
std::int64_t signed_of(const Json& value) { return *value.get_ptr<const Json::number_integer_t*>(); }
double float_of(const Json& value) { return *value.get_ptr<const Json::number_float_t*>(); }
bool boolean_of(const Json& value) { return *value.get_ptr<const Json::boolean_t*>(); }

}  // namespace

// The JSON parser stores integers without a minus sign as unsigned and negative ones as signed, so
// the same field may arrive as either kind.
JsonKind kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return JsonKind::Null;
    case Json::value_t::boolean: return JsonKind::Boolean;
    case Json::value_t::number_unsigned: return JsonKind::Unsigned;
    case Json::value_t::number_integer: return JsonKind::Signed;
    case Json::value_t::number_float: return JsonKind::Float;
    case Json::value_t::string: return JsonKind::String;
    case Json::value_t::array: return JsonKind::Array;
    case Json::value_t::object: return JsonKind::Object;
    // Binary and discarded values, which are not JSON data, end up here.
    default: return JsonKind::Other;
  }
}

// get_ref throws when the value is not an array, so callers check the kind first.
std::size_t array_size(const Json& value) { return value.get_ref<const Json::array_t&>().size(); }

// The index is not checked and must be below array_size.
const Json& array_at(const Json& value, std::size_t index) { return value.get_ref<const Json::array_t&>()[index]; }

// Replaces what `out` held. The members point into `value`, so they are usable only while it lives
// unchanged.
void object_members(const Json& value, Members& out) {
  // The object is a std::map of std::string: its order is the byte order of the keys.
  const auto& object = value.get_ref<const Json::object_t&>();
  out.clear();
  out.reserve(object.size());
  for (const auto& [key, item] : object) out.push_back({key, &item});
}

// ---- Error texts.

namespace {

std::string describe_string(const std::string& text) {
  std::string out = "string \"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// {found}: what the offending value was.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return boolean_of(value) ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned: return "integer `" + util::format_uint(unsigned_of(value)) + "`";
    case Json::value_t::number_integer: return "integer `" + util::format_int(signed_of(value)) + "`";
    case Json::value_t::number_float: return "floating point `" + found_float_text(float_of(value)) + "`";
    case Json::value_t::string: return describe_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    default: return "null";
  }
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

ReadError missing_field(std::string_view key) { return ReadError(join({"missing field `", key, "`"})); }

ReadError duplicate_field(std::string_view key) { return ReadError(join({"duplicate field `", key, "`"})); }

// Two names read "expected `Up` or `Down`"; three or more become a comma-separated list after
// "expected one of".
ReadError unknown_variant(std::string_view text, std::span<const std::string_view> names) {
  std::string out = join({"unknown variant `", text, "`, "});
  const std::size_t count = names.size();
  if (count == 0) {
    out += "there are no variants";
  } else if (count == 1) {
    out += join({"expected `", names[0], "`"});
  } else if (count == 2) {
    out += join({"expected `", names[0], "` or `", names[1], "`"});
  } else {
    out += "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out += ", ";
      out += join({"`", names[i], "`"});
    }
  }
  return ReadError(std::move(out));
}

// The fields the array form carries: those before the first that only objects carry.
std::size_t array_fields(const RecordInfo& info) {
  std::size_t n = 0;
  while (n < info.fields.size() && !info.fields[n].object_only) ++n;
  return n;
}

std::string with_elements(const RecordInfo& info) {
  const std::size_t n = array_fields(info);
  return join({info.expected, " with ", util::format_uint(n), n == 1 ? " element" : " elements"});
}

}  // namespace

// Says that the JSON kind is wrong. Its sibling invalid_value is for a value of a fitting kind
// whose content is refused, such as a number out of range.
ReadError invalid_type(const Json& found, std::string_view expected) {
  return ReadError(join({"invalid type: ", describe(found), ", expected ", expected}));
}

ReadError invalid_value(const Json& found, std::string_view expected) {
  return ReadError(join({"invalid value: ", describe(found), ", expected ", expected}));
}

ReadError not_readable(const Json& value) { return invalid_type(value, "a value that replies only carry"); }

ReadError invalid_length(std::size_t length, std::string_view expected) {
  return ReadError(join({"invalid length ", util::format_uint(length), ", expected ", expected}));
}

// The wording follows the mode. Five elements where two were read give "invalid length 5, expected
// fewer elements in array" in Direct mode, and "invalid length 5, expected 2 elements in sequence"
// otherwise.
ReadError surplus_elements(std::size_t length, std::size_t read, Mode mode) {
  if (mode == Mode::Direct) return invalid_length(length, "fewer elements in array");
  return invalid_length(length,
                        join({util::format_uint(read), read == 1 ? " element in sequence" : " elements in sequence"}));
}

std::string array_of_length_text(std::size_t n) { return "an array of length " + util::format_uint(n); }

// ---- Primitive readers.

bool read_unsigned(const Json& value, std::uint64_t max, std::string_view expected, std::uint64_t& out,
                   ReadError& error) {
  // `out` is set only on success. A number stored as a float is an invalid type even when it is
  // whole, such as 1.0.
  switch (value.type()) {
    case Json::value_t::number_unsigned: {
      const auto n = unsigned_of(value);
      // The break leaves the switch and so leads to the range error after it.
      if (n > max) break;
      out = n;
      return true;
    }
    case Json::value_t::number_integer: {
      const auto n = signed_of(value);
      // The sign is tested before the cast; without that, -1 would turn into 18446744073709551615
      // and pass a full 64-bit maximum.
      if (n < 0 || static_cast<std::uint64_t>(n) > max) break;
      out = static_cast<std::uint64_t>(n);
      return true;
    }
    default: error = invalid_type(value, expected); return false;
  }
  error = invalid_value(value, expected);
  return false;
}

bool read_signed(const Json& value, std::int64_t min, std::int64_t max, std::string_view expected, std::int64_t& out,
                 ReadError& error) {
  switch (value.type()) {
    case Json::value_t::number_unsigned: {
      const auto n = unsigned_of(value);
      // Compared as unsigned, so a value of 2^63 or more cannot wrap to a negative one and slip
      // through. This needs `max` to be zero or more.
      if (n > static_cast<std::uint64_t>(max)) break;
      out = static_cast<std::int64_t>(n);
      return true;
    }
    case Json::value_t::number_integer: {
      const auto n = signed_of(value);
      if (n < min || n > max) break;
      out = n;
      return true;
    }
    default: error = invalid_type(value, expected); return false;
  }
  error = invalid_value(value, expected);
  return false;
}

bool read_f32(const Json& value, float& out, ReadError& error) {
  switch (value.type()) {
    // Integers need no limit check: the largest 64-bit one, about 1.8e19, is far below the f32
    // limit. Large ones may lose precision, as 16777217 has no exact float.
    case Json::value_t::number_unsigned: out = static_cast<float>(unsigned_of(value)); return true;
    case Json::value_t::number_integer: out = static_cast<float>(signed_of(value)); return true;
    case Json::value_t::number_float:
      if (const auto narrowed = f32_within_limit(float_of(value))) {
        out = *narrowed;
        return true;
      }
      error = invalid_value(value, kF32WithinLimit);
      return false;
    default: error = invalid_type(value, "f32"); return false;
  }
}

bool read_bool(const Json& value, bool& out, ReadError& error) {
  // Nothing stands in for a boolean: 0, 1 and "true" are refused.
  if (!value.is_boolean()) {
    error = invalid_type(value, "a boolean");
    return false;
  }
  out = boolean_of(value);
  return true;
}

bool read_string(const Json& value, std::string& out, ReadError& error) {
  if (!value.is_string()) {
    error = invalid_type(value, "a string");
    return false;
  }
  out = value.get_ref<const std::string&>();
  return true;
}

// ---- Records.

namespace {

// Decides two things: whether unknown members must be kept for a flattened record, and whether the
// array form is refused.
bool has_flattened(const RecordInfo& info) {
  for (const FieldEntry& field : info.fields) {
    if (field.flattened != nullptr) return true;
  }
  return false;
}

// Works in two passes. The first walks the given members and reads those the table knows; the
// second walks the table, passes the leftovers to flattened records and settles absent fields. A
// wrong type in a known member is therefore reported before a missing field. On failure the record
// may be partly filled.
bool read_members(const RecordInfo& info, void* record, const Members& members, Mode mode, ReadError& error) {
  const bool flattens = has_flattened(info);
  std::vector<bool> given(info.fields.size(), false);
  Members set_aside;
  for (const Member& member : members) {
    // The table size stands for "not found". Flattened entries are passed over because their own
    // fields are matched in the recursive call below.
    std::size_t index = info.fields.size();
    for (std::size_t i = 0; i < info.fields.size(); ++i) {
      if (info.fields[i].flattened == nullptr && info.fields[i].key == member.key) {
        index = i;
        break;
      }
    }
    if (index == info.fields.size()) {
      if (flattens) set_aside.push_back(member);
      continue;  // unknown keys are never an error
    }
    if (given[index]) {
      error = duplicate_field(member.key);
      return false;
    }
    // What counts is the key, not its value: a member holding null is given, and the field's own
    // reader decides whether null is acceptable.
    given[index] = true;
    if (!info.fields[index].read(record, *member.value, mode, error)) return false;
  }
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const FieldEntry& field = info.fields[i];
    if (field.flattened != nullptr) {
      // The flattened records of one table all get the same leftover list, and keys that none of
      // them knows are dropped. The mode is Buffered whatever the outer mode was, which for
      // instance lets an enumeration take an empty object as its unit.
      if (!read_members(*field.flattened, field.flattened_member(record), set_aside, Mode::Buffered, error)) {
        return false;
      }
      continue;
    }
    if (given[i]) continue;
    switch (field.presence) {
      case Presence::Required: error = missing_field(field.key); return false;
      case Presence::Optional:
      // The member keeps what it held before the call, so the caller's initial value is what
      // stands for an absent key.
      case Presence::OptionalDefaultNone: break;
      case Presence::Default: field.set_default(record); break;
    }
  }
  return true;
}

// Element i belongs to table entry i. The walk covers the whole table, past the end of a short
// array, so that trailing fields get a default or an error: three required fields and two elements
// fail at i = 2 with "invalid length 2" and "with 3 elements".
bool read_elements(const RecordInfo& info, void* record, const Elements& elements, Mode mode, ReadError& error) {
  const std::size_t count = array_fields(info);
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const FieldEntry& field = info.fields[i];
    if (i < elements.count && i < count) {
      if (!field.read(record, elements[i], mode, error)) return false;
      continue;
    }
    // These fields have no place in an array, so their absence is not an error; at most a default
    // is applied.
    if (field.object_only) {
      if (field.presence == Presence::Default) field.set_default(record);
      continue;
    }
    switch (field.presence) {
      case Presence::Default: field.set_default(record); break;
      case Presence::OptionalDefaultNone: break;
      case Presence::Required:
      // An optional field that may be absent from an object still counts as missing here.
      case Presence::Optional: error = invalid_length(i, with_elements(info)); return false;
    }
  }
  // Tested last, so a bad element among the expected ones is reported before the surplus.
  if (elements.count > count) {
    error = surplus_elements(elements.count, count, mode);
    return false;
  }
  return true;
}

Elements whole_array(const Json& value) { return {&value, 0, array_size(value)}; }

// `first` is shared with the recursive call: a flattened record adds no braces of its own, and its
// members join the same object with commas in the right places.
void write_members(const RecordInfo& info, std::string& out, const void* record, bool& first) {
  for (const FieldEntry& field : info.fields) {
    if (field.flattened != nullptr) {
      write_members(*field.flattened, out, field.flattened_cmember(record), first);
      continue;
    }
    // Skipped before the comma is written, so an omitted field leaves no stray separator.
    if (field.omit_when_none && field.is_none != nullptr && field.is_none(record)) continue;
    if (!first) out += ',';
    first = false;
    write_string(out, field.key);
    out += ':';
    field.write(out, record);
  }
}

}  // namespace

bool read_record(const RecordInfo& info, void* record, const Json& value, Mode mode, ReadError& error) {
  if (value.is_object()) {
    Members members;
    object_members(value, members);
    return read_members(info, record, members, mode, error);
  }
  // Flattened fields are found by key and have no position, so a record with any of them accepts
  // only the object form and an array ends in the type error.
  if (value.is_array() && !has_flattened(info)) return read_elements(info, record, whole_array(value), mode, error);
  error = invalid_type(value, info.expected);
  return false;
}

void write_record(const RecordInfo& info, std::string& out, const void* record) {
  out += '{';
  bool first = true;
  write_members(info, out, record, first);
  out += '}';
}

// ---- Enumerations.

bool read_enumeration(std::span<const std::string_view> names, const Json& value, Mode mode, std::size_t& index,
                      ReadError& error) {
  // Sets `index` only on a hit and `error` only on a miss.
  const auto match = [&](std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == text) {
        index = i;
        return true;
      }
    }
    error = unknown_variant(text, names);
    return false;
  };
  if (value.is_string()) return match(value.get_ref<const std::string&>());
  if (value.is_object()) {
    const auto& object = value.get_ref<const Json::object_t&>();
    // The object form names the variant by its single key, as in {"Up":null}.
    if (object.size() != 1) {
      error = invalid_value(value, "map with a single key");
      return false;
    }
    const auto& [key, unit] = *object.begin();
    if (!match(key)) return false;
    // The variant carries no data, so its value must be null. Buffered mode also takes an empty
    // object: {"Up":{}} passes there but is an invalid type in Direct mode.
    if (unit.is_null() || (mode == Mode::Buffered && unit.is_object() && unit.empty())) return true;
    error = invalid_type(unit, "unit");
    return false;
  }
  error = invalid_type(value, "string or map");
  return false;
}

// ---- Internally tagged unions.

namespace {

// Returns null with `error` set when the tag is not a string or matches no entry, so callers can
// return at once. The list of tags is built only for that error.
const VariantEntry* find_variant(const UnionInfo& info, const Json& tag, ReadError& error) {
  if (!tag.is_string()) {
    error = invalid_type(tag, "variant identifier");
    return nullptr;
  }
  const auto& text = tag.get_ref<const std::string&>();
  for (const VariantEntry& variant : info.variants) {
    if (variant.tag == text) return &variant;
  }
  std::vector<std::string_view> tags;
  for (const VariantEntry& variant : info.variants) tags.push_back(variant.tag);
  error = unknown_variant(text, tags);
  return nullptr;
}

}  // namespace

// The tag decides which table applies, so it is taken out before any payload field is read and may
// stand anywhere in the object.
bool read_union(const UnionInfo& info, void* union_value, const Json& value, ReadError& error) {
  if (value.is_object()) {
    Members members;
    object_members(value, members);
    const Json* tag = nullptr;
    Members payload;
    payload.reserve(members.size());
    for (const Member& member : members) {
      if (member.key == info.tag_key) {
        tag = member.value;  // keys of a parsed object are unique: no second tag
      } else {
        payload.push_back(member);
      }
    }
    if (tag == nullptr) {
      error = missing_field(info.tag_key);
      return false;
    }
    const VariantEntry* variant = find_variant(info, *tag, error);
    if (variant == nullptr) return false;
    // The union switches to the chosen alternative before the payload is read, so a later error
    // leaves it holding that alternative, possibly half filled.
    void* alternative = variant->emplace(union_value);
    if (variant->payload == nullptr) return true;  // every other key is skipped
    return read_members(*variant->payload, alternative, payload, Mode::Buffered, error);
  }
  if (value.is_array()) {
    const std::size_t size = array_size(value);
    if (size == 0) {
      error = missing_field(info.tag_key);
      return false;
    }
    const VariantEntry* variant = find_variant(info, array_at(value, 0), error);
    if (variant == nullptr) return false;
    // Element 0 is the tag and is left out of lengths in errors: a one-field variant given a tag
    // and two more elements reports "invalid length 2".
    const Elements rest{&value, 1, size - 1};
    void* alternative = variant->emplace(union_value);
    if (variant->payload == nullptr) {
      // Stricter than the object form, which skips extra keys: here anything after the tag is an
      // error.
      if (rest.count == 0) return true;
      error = surplus_elements(rest.count, 0, Mode::Buffered);
      return false;
    }
    if (has_flattened(*variant->payload)) {
      error = invalid_type(value, variant->payload->expected);
      return false;
    }
    return read_elements(*variant->payload, alternative, rest, Mode::Buffered, error);
  }
  error = invalid_type(value, info.expected);
  return false;
}

void write_union(const UnionInfo& info, std::string& out, const void* union_value) {
  // The lookup is by position, so the table must list the alternatives in the union's own order.
  const VariantEntry& variant = info.variants[info.index(union_value)];
  out += '{';
  write_string(out, info.tag_key);
  out += ':';
  write_string(out, variant.tag);
  if (variant.payload != nullptr) {
    // The tag is already written, so the first payload field needs a comma before it. A payload
    // that writes no fields leaves the tag alone in the object.
    bool first = false;
    write_members(*variant.payload, out, variant.get(union_value), first);
  }
  out += '}';
}

}  // namespace vellum::records::detail
