/*
 * Implements the PDF object model: a dictionary that keeps its entries in insertion order, typed
 * lookups through a document, and deep equality. A dictionary is two parallel vectors, keys_ and
 * values_, where index i in both is one entry, so every change must touch both alike. Lookups scan
 * linearly through get or get_mut, and the typed accessors build on those by passing the value to
 * the Document before testing its kind. Equality recurses: objects compare dictionaries through
 * same_entries, which compares objects again.
 */
#include "vellum/pdf/object.hpp"

#include <algorithm>
#include <cmath>

#include "vellum/pdf/document.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::pdf {

std::string to_string(ObjectRef ref) {
  return "(" + util::format_uint(ref.number) + ", " + util::format_uint(ref.generation) + ")";
}

bool Dictionary::contains(std::string_view key) const { return get(key) != nullptr; }

const Object* Dictionary::get(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return &values_[i];
  return nullptr;
}

// The pointer refers into values_, so adding an entry that reallocates, removing one or sorting
// can leave it dangling or on another entry.
Object* Dictionary::get_mut(std::string_view key) {
  for (std::size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return &values_[i];
  return nullptr;
}

void Dictionary::reserve(std::size_t n) {
  keys_.reserve(n);
  values_.reserve(n);
}

void Dictionary::set(std::string_view key, Object value) {
  // Replacing in place keeps the entry's position and keeps keys unique, which same_entries relies
  // on.
  if (Object* existing = get_mut(key)) {
    *existing = std::move(value);
    return;
  }
  keys_.emplace_back(key);
  values_.push_back(std::move(value));
}

bool Dictionary::remove(std::string_view key) {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      // Erasing preserves the order of the rest but shifts later entries down by one, so indices
      // used with value_at change.
      keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
      values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

// Indices follow the current entry order; at() throws std::out_of_range for one past the end.
const Object& Dictionary::value_at(std::size_t index) const { return values_.at(index); }
Object& Dictionary::value_at_mut(std::size_t index) { return values_.at(index); }

// Key order does not matter. With equal sizes and unique keys, finding each of our keys in other
// is enough; no reverse pass is needed.
bool Dictionary::same_entries(const Dictionary& other) const {
  if (size() != other.size()) return false;
  // Copies of one dictionary keep their key order: compare side by side until the keys part.
  std::size_t same_order = 0;
  while (same_order < keys_.size() && keys_[same_order] == other.keys_[same_order]) {
    if (!(values_[same_order] == other.values_[same_order])) return false;
    ++same_order;
  }
  // For keys A, B, C against A, C, B the loop above stops at 1, and only B and C are looked up by
  // name. Without that shared prefix every key would cost a linear scan.
  for (std::size_t i = same_order; i < keys_.size(); ++i) {
    const Object* theirs = other.get(keys_[i]);
    if (!theirs || !(values_[i] == *theirs)) return false;
  }
  return true;
}

void Dictionary::sort_keys() {
  if (std::is_sorted(keys_.begin(), keys_.end())) return;
  std::vector<std::size_t> order(keys_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices instead of entries so that one permutation can be applied to both vectors: keys
  // C, A, B give order 1, 2, 0.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
  std::vector<std::string> keys;
  std::vector<Object> values;
  keys.reserve(keys_.size());
  values.reserve(values_.size());
  for (std::size_t i : order) {
    // Each index occurs once in order, so no entry is read again after being moved from.
    keys.push_back(std::move(keys_[i]));
    values.push_back(std::move(values_[i]));
  }
  keys_ = std::move(keys);
  values_ = std::move(values);
}

// Null when the key is absent or when follow returns null. The typed accessors below also return
// null or nullopt for a value of another kind, so callers cannot tell these cases apart.
const Object* Dictionary::resolved(const Document& doc, std::string_view key) const {
  const Object* value = get(key);
  return value ? doc.follow(*value) : nullptr;
}

const Dictionary* Dictionary::dict_at(const Document& doc, std::string_view key) const {
  const Object* value = resolved(doc, key);
  return value ? value->as_dict() : nullptr;
}

const Array* Dictionary::array_at(const Document& doc, std::string_view key) const {
  const Object* value = resolved(doc, key);
  return value ? value->as_array() : nullptr;
}

std::optional<std::int64_t> Dictionary::integer_at(const Document& doc, std::string_view key) const {
  const Object* value = resolved(doc, key);
  const std::int64_t* integer = value ? value->as_integer() : nullptr;
  return integer ? std::optional(*integer) : std::nullopt;
}

const Name* Dictionary::name_at(const Document& doc, std::string_view key) const {
  const Object* value = resolved(doc, key);
  return value ? value->as_name() : nullptr;
}

// Looks at the stored value itself without going through the document, since following it would
// lose the reference being asked for.
std::optional<ObjectRef> Dictionary::ref_at(std::string_view key) const {
  const Object* value = get(key);
  return value ? value->as_reference() : std::nullopt;
}

Object* Dictionary::resolved_mut(Document& doc, std::string_view key) {
  Object* value = get_mut(key);
  return value ? doc.follow_mut(*value) : nullptr;
}

Dictionary* Dictionary::dict_at_mut(Document& doc, std::string_view key) {
  Object* value = resolved_mut(doc, key);
  return value ? value->as_dict_mut() : nullptr;
}

Array* Dictionary::array_at_mut(Document& doc, std::string_view key) {
  Object* value = resolved_mut(doc, key);
  return value ? value->as_array_mut() : nullptr;
}

// Integers are tried first; those beyond 2^53 in magnitude may be rounded by the conversion to
// double.
std::optional<double> Object::as_number() const {
  if (auto i = as_integer()) return static_cast<double>(*i);
  if (auto r = as_real()) return static_cast<double>(*r);
  return std::nullopt;
}

std::optional<ObjectRef> Object::as_reference() const {
  if (auto r = std::get_if<ObjectRef>(&value_)) return *r;
  return std::nullopt;
}

// For a stream the pointer refers to the dictionary inside it, so it lives no longer than the
// stream does.
const Dictionary* Object::dict_or_stream_dict() const {
  if (auto d = as_dict()) return d;
  if (auto s = as_stream()) return &s->dict;
  return nullptr;
}

Dictionary* Object::dict_or_stream_dict_mut() {
  if (auto d = as_dict_mut()) return d;
  if (auto s = as_stream_mut()) return &s->dict;
  return nullptr;
}

bool Object::is_name(std::string_view bytes) const {
  auto n = as_name();
  return n && n->bytes == bytes;
}

bool operator==(const Object& a, const Object& b) {
  // Integer 1 and real 1.0 therefore differ, and the dereferences below depend on both sides
  // having the same kind.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null: return true;
    case Kind::Boolean: return *a.as_bool() == *b.as_bool();
    case Kind::Integer: return *a.as_integer() == *b.as_integer();
    // As a result, an array or dictionary containing a NaN is unequal even to itself.
    case Kind::Real: return *a.as_real() == *b.as_real();  // NaN never equals
    case Kind::Name: return *a.as_name() == *b.as_name();
    case Kind::String: return *a.as_string() == *b.as_string();
    case Kind::Array: {
      const Array& x = *a.as_array();
      const Array& y = *b.as_array();
      // Sizes are compared first because std::equal with three iterators would read past the end
      // of a shorter y.
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }
    case Kind::Dictionary: return a.as_dict()->same_entries(*b.as_dict());
    case Kind::Stream: {
      const Stream& x = *a.as_stream();
      const Stream& y = *b.as_stream();
      // The flag and dictionary are compared first, so content is only examined when they match.
      if (x.compress != y.compress || !x.dict.same_entries(y.dict)) return false;
      return x.data.content_equal(y.data);
    }
    // Compares the references themselves, not their targets, so equality needs no document and
    // cannot loop through objects that refer to each other.
    case Kind::Reference: return *a.as_reference() == *b.as_reference();
  }
  return false;
}

}  // namespace vellum::pdf
