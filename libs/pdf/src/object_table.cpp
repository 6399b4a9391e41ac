#include "vellum/pdf/object_table.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace vellum::pdf {

bool ObjectTable::holds_nan(const Object& object) {
  switch (object.kind()) {
    case Kind::Real: return std::isnan(*object.as_real());
    case Kind::Array:
      for (const Object& item : *object.as_array())
        if (holds_nan(item)) return true;
      return false;
    case Kind::Dictionary:
    case Kind::Stream: {
      const Dictionary& dict = *object.dict_or_stream_dict();
      for (std::size_t i = 0; i < dict.size(); ++i)
        if (holds_nan(dict.value_at(i))) return true;
      return false;
    }
    default: return false;
  }
}

ObjectTable::Entry ObjectTable::make_entry(ObjectRef ref, Object value) {
  const Nan nan = holds_nan(value) ? Nan::Held : Nan::None;
  return Entry{ref, std::make_shared<Node>(std::move(value)), nan};
}

void ObjectTable::Node::load() const {
  std::lock_guard lock(source_->loading);
  if (loaded_.load(std::memory_order_relaxed)) return;
  value_ = source_->load(ref_);
  loaded_.store(true, std::memory_order_release);
}

bool ObjectTable::Node::peek(std::span<const std::string_view> keys, ObjectPeek& out) const {
  if (!source_ || keys.size() > kMaxPeekedKeys) return false;
  std::lock_guard lock(source_->loading);
  if (loaded_.load(std::memory_order_relaxed)) return false;
  return source_->peek(ref_, keys, out);
}

ObjectPeek ObjectTable::peek(ObjectRef ref, std::span<const std::string_view> keys) const {
  ObjectPeek out;
  auto it = lower_bound(ref);
  if (it == entries_.end() || it->first != ref) return out;
  if (!it->second->loaded() && it->second->peek(keys, out)) return out;
  out = ObjectPeek{};
  out.kind = ObjectPeek::Kind::Read;
  out.object = &it->second->value();
  return out;
}

std::optional<Object> ObjectTable::Node::look_once() const {
  std::lock_guard lock(source_->loading);
  if (loaded_.load(std::memory_order_relaxed)) return std::nullopt;
  return source_->look(ref_);
}

Object& ObjectTable::own(Entry& entry) {
  if (entry.second.use_count() != 1) {
    entry.second = std::make_shared<Node>(entry.second->value());
  } else {
    // The count was read relaxed; the fence orders this table's writes after another table's
    // last use of the object, whose release of it brought the count down to one.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  entry.nan = Nan::Unknown;
  return entry.second->value_mut();
}

ObjectTable::ObjectTable(std::vector<std::pair<ObjectRef, Object>> objects) {
  std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  entries_.reserve(objects.size());
  for (auto& [ref, object] : objects)
    if (entries_.empty() || entries_.back().first != ref) entries_.push_back(make_entry(ref, std::move(object)));
}

ObjectTable::ObjectTable(std::vector<ObjectRef> refs, std::shared_ptr<ObjectSource> source) {
  entries_.reserve(refs.size());
  for (ObjectRef ref : refs)
    if (entries_.empty() || entries_.back().first < ref)
      entries_.push_back(Entry{ref, std::make_shared<Node>(source, ref), Nan::None});
}

std::vector<ObjectRef> ObjectTable::generations_of(std::uint32_t number) const {
  std::vector<ObjectRef> refs;
  for (auto it = lower_bound(ObjectRef{number, 0}); it != entries_.end() && it->first.number == number; ++it)
    refs.push_back(it->first);
  return refs;
}

std::optional<ObjectRef> ObjectTable::last_ref() const {
  if (entries_.empty()) return std::nullopt;
  return entries_.back().first;
}

bool ObjectTable::is_read(ObjectRef ref) const {
  auto it = lower_bound(ref);
  return it != entries_.end() && it->first == ref && it->second->loaded();
}

ObjectTable::Entries::iterator ObjectTable::lower_bound(ObjectRef ref) {
  // New objects take the next number, so most insertions land at the end.
  if (entries_.empty() || entries_.back().first < ref) return entries_.end();
  return std::lower_bound(entries_.begin(), entries_.end(), ref,
                          [](const auto& entry, ObjectRef key) { return entry.first < key; });
}

ObjectTable::Entries::const_iterator ObjectTable::lower_bound(ObjectRef ref) const {
  if (entries_.empty() || entries_.back().first < ref) return entries_.end();
  return std::lower_bound(entries_.begin(), entries_.end(), ref,
                          [](const auto& entry, ObjectRef key) { return entry.first < key; });
}

ObjectTable::const_iterator ObjectTable::find(ObjectRef ref) const {
  auto it = lower_bound(ref);
  return const_iterator(it != entries_.end() && it->first == ref ? it : entries_.end());
}

const Object* ObjectTable::get(ObjectRef ref) const {
  auto it = lower_bound(ref);
  return it != entries_.end() && it->first == ref ? &it->second->value() : nullptr;
}

Object* ObjectTable::get_mut(ObjectRef ref) {
  auto it = lower_bound(ref);
  return it != entries_.end() && it->first == ref ? &own(*it) : nullptr;
}

Object& ObjectTable::operator[](ObjectRef ref) {
  auto it = lower_bound(ref);
  if (it == entries_.end() || it->first != ref) it = entries_.insert(it, make_entry(ref, Object()));
  return own(*it);
}

void ObjectTable::insert_or_assign(ObjectRef ref, Object value) {
  auto it = lower_bound(ref);
  if (it == entries_.end() || it->first != ref) {
    entries_.insert(it, make_entry(ref, std::move(value)));
  } else if (it->second.use_count() == 1) {
    // Assigned in place, as a map would: a pointer to the old value now shows the new one.
    const Nan nan = holds_nan(value) ? Nan::Held : Nan::None;
    std::atomic_thread_fence(std::memory_order_acquire);  // as in own()
    it->second->assign(std::move(value));  // an unread value is not read only to be replaced
    it->nan = nan;
  } else {
    *it = make_entry(ref, std::move(value));
  }
}

bool ObjectTable::emplace(ObjectRef ref, Object value) {
  auto it = lower_bound(ref);
  if (it != entries_.end() && it->first == ref) return false;
  entries_.insert(it, make_entry(ref, std::move(value)));
  return true;
}

void ObjectTable::share_from(const ObjectTable& other, ObjectRef ref) {
  auto theirs = other.lower_bound(ref);
  if (theirs == other.entries_.end() || theirs->first != ref) return;
  auto it = lower_bound(ref);
  if (it != entries_.end() && it->first == ref)
    *it = *theirs;
  else
    entries_.insert(it, *theirs);
}

std::size_t ObjectTable::erase(ObjectRef ref) {
  auto it = lower_bound(ref);
  if (it == entries_.end() || it->first != ref) return 0;
  entries_.erase(it);
  return 1;
}

void ObjectTable::rename(const std::function<ObjectRef(ObjectRef)>& rename) {
  for (Entry& entry : entries_) entry.first = rename(entry.first);
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
}

bool operator==(const ObjectTable& a, const ObjectTable& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.entries_.begin(), y = b.entries_.begin(); x != a.entries_.end(); ++x, ++y) {
    // A shared object holding a NaN is compared too, and so never counts as equal.
    if (x->first != y->first) return false;
    if (!ObjectTable::known_equal(*x, *y) && !(x->second->value() == y->second->value())) return false;
  }
  return true;
}

}  // namespace vellum::pdf
