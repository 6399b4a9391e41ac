#include "vellum/pdf/object_table.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include "vellum/util/populate.hpp"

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

// Each object is read under the source's lock, once; its node is published with `ready`, after
// which it never changes, so a reader that sees ready reads the node without the lock. The nodes
// are kept in chunks made as the first object of each is read, so a long file of which a few
// objects are read holds room for those few.
class ObjectTable::Unread {
 public:
  Unread(std::vector<ObjectRef> refs, std::shared_ptr<ObjectSource> source)
      : source_(std::move(source)),
        refs_(std::move(refs)),
        chunks_((refs_.size() + kChunk - 1) / kChunk),
        ready_(std::make_unique<std::atomic<bool>[]>(refs_.size())) {}

  const Node* existing(std::uint32_t slot) const {
    return ready_[slot].load(std::memory_order_acquire) ? at(slot).get() : nullptr;
  }

  const std::shared_ptr<Node>& node(std::uint32_t slot) {
    if (!ready_[slot].load(std::memory_order_acquire)) {
      std::lock_guard lock(source_->loading);
      if (!ready_[slot].load(std::memory_order_relaxed)) {
        std::unique_ptr<Chunk>& chunk = chunks_[slot / kChunk];
        if (!chunk) chunk = std::make_unique<Chunk>();
        (*chunk)[slot % kChunk] = std::make_shared<Node>(source_->load(refs_[slot]));
        ready_[slot].store(true, std::memory_order_release);
      }
    }
    return at(slot);
  }

  // The source's look without reading; false once read, or where the source cannot.
  bool peek(std::uint32_t slot, std::span<const std::string_view> keys, ObjectPeek& out) {
    if (keys.size() > kMaxPeekedKeys) return false;
    std::lock_guard lock(source_->loading);
    if (ready_[slot].load(std::memory_order_relaxed)) return false;
    return source_->peek(refs_[slot], keys, out);
  }

  std::optional<Object> look_once(std::uint32_t slot) {
    std::lock_guard lock(source_->loading);
    if (ready_[slot].load(std::memory_order_relaxed)) return std::nullopt;
    return source_->look(refs_[slot]);
  }

 private:
  static constexpr std::size_t kChunk = 512;
  using Chunk = std::array<std::shared_ptr<Node>, kChunk>;
  // A slot that is ready.
  const std::shared_ptr<Node>& at(std::uint32_t slot) const { return (*chunks_[slot / kChunk])[slot % kChunk]; }

  std::shared_ptr<ObjectSource> source_;
  std::vector<ObjectRef> refs_;  // each slot's reference in the source, whatever a table renames it to
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::unique_ptr<std::atomic<bool>[]> ready_;
};

ObjectTable::Entry ObjectTable::make_entry(ObjectRef ref, Object value) {
  const Nan nan = holds_nan(value) ? Nan::Held : Nan::None;
  return Entry{ref, std::make_shared<Node>(std::move(value)), 0, 0, nan};
}

const ObjectTable::Entries& ObjectTable::entries() const {
  static const Entries kNone;
  return state_ ? state_->entries : kNone;
}

ObjectTable::State& ObjectTable::own_state() {
  if (!state_) {
    state_ = std::make_shared<State>();
  } else if (state_.use_count() != 1) {
    state_ = std::make_shared<State>(*state_);
  } else {
    // As in own(): this table's writes come after another table's last use of the state.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *state_;
}

const std::shared_ptr<ObjectTable::Node>& ObjectTable::node_of(const Entry& entry) const {
  return entry.node ? entry.node : unread()[entry.source]->node(entry.slot);
}

const ObjectTable::Node* ObjectTable::existing_node(const Entry& entry) const {
  return entry.node ? entry.node.get() : unread()[entry.source]->existing(entry.slot);
}

bool ObjectTable::known_equal(const Entry& a, const ObjectTable& b_table, const Entry& b) const {
  const Node* a_node = existing_node(a);
  const Node* b_node = b_table.existing_node(b);
  // Both unread: one object of one source, and a file's objects hold no NaN.
  if (!a_node && !b_node) return a.slot == b.slot && unread()[a.source] == b_table.unread()[b.source];
  // Otherwise the same node (an entry not read itself answers its slot's node, once read).
  if (a_node != b_node) return false;
  return a.nan == Nan::None || (a.nan == Nan::Unknown && !holds_nan(a_node->value()));
}

std::optional<Object> ObjectTable::look_once(const Entry& entry) const {
  if (entry.node) return std::nullopt;
  return unread()[entry.source]->look_once(entry.slot);
}

ObjectPeek ObjectTable::peek(ObjectRef ref, std::span<const std::string_view> keys) const {
  ObjectPeek out;
  auto it = lower_bound(ref);
  if (it == entries().end() || it->ref != ref) return out;
  if (!it->node && unread()[it->source]->peek(it->slot, keys, out)) return out;
  out = ObjectPeek{};
  out.kind = ObjectPeek::Kind::Read;
  out.object = &value_of(*it);
  return out;
}

// entry is in this table's own state.
Object& ObjectTable::own(Entry& entry) {
  if (!entry.node) entry.node = node_of(entry);
  if (entry.node.use_count() != 1) {
    entry.node = std::make_shared<Node>(entry.node->value());
  } else {
    // The count was read relaxed; the fence orders this table's writes after another table's
    // last use of the object, whose release of it brought the count down to one.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  entry.nan = Nan::Unknown;
  return entry.node->value_mut();
}

std::optional<std::uint16_t> ObjectTable::source_index(const std::shared_ptr<Unread>& source) {
  std::vector<std::shared_ptr<Unread>>& sources = own_state().unread;
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (sources[i] == source) return static_cast<std::uint16_t>(i);
  if (sources.size() > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  sources.push_back(source);
  return static_cast<std::uint16_t>(sources.size() - 1);
}

ObjectTable::ObjectTable(std::vector<std::pair<ObjectRef, Object>> objects) {
  std::stable_sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Entries& entries = own_state().entries;
  entries.reserve(objects.size());
  for (auto& [ref, object] : objects)
    if (entries.empty() || entries.back().ref != ref) entries.push_back(make_entry(ref, std::move(object)));
}

ObjectTable::ObjectTable(std::vector<ObjectRef> refs, std::shared_ptr<ObjectSource> source) {
  auto kept = refs.begin();
  for (auto it = refs.begin(); it != refs.end(); ++it)
    if (kept == refs.begin() || *(kept - 1) < *it) *kept++ = *it;
  refs.erase(kept, refs.end());
  if (refs.empty()) return;
  State& state = own_state();
  util::reserve_populated(state.entries, refs.size());
  for (std::uint32_t slot = 0; slot < refs.size(); ++slot)
    state.entries.push_back(Entry{refs[slot], nullptr, slot, 0, Nan::None});
  state.unread.push_back(std::make_shared<Unread>(std::move(refs), std::move(source)));
}

std::vector<ObjectRef> ObjectTable::generations_of(std::uint32_t number) const {
  std::vector<ObjectRef> refs;
  for (auto it = lower_bound(ObjectRef{number, 0}); it != entries().end() && it->ref.number == number; ++it)
    refs.push_back(it->ref);
  return refs;
}

std::optional<ObjectRef> ObjectTable::last_ref() const {
  if (entries().empty()) return std::nullopt;
  return entries().back().ref;
}

bool ObjectTable::is_read(ObjectRef ref) const {
  auto it = lower_bound(ref);
  return it != entries().end() && it->ref == ref && loaded(*it);
}

namespace {

// The first entry at or after ref. New objects take the next number, so most insertions land at
// the end; and a file's objects are mostly numbered one after another from the first, so the
// entry the number points to is tried before the search.
template <typename Entries>
auto entry_at_or_after(Entries& entries, ObjectRef ref) {
  if (entries.empty() || entries.back().ref < ref) return entries.end();
  const std::uint32_t first = entries.front().ref.number;
  if (ref.number >= first && ref.number - first < entries.size()) {
    auto guess = entries.begin() + static_cast<std::ptrdiff_t>(ref.number - first);
    if (guess->ref == ref) return guess;
  }
  return std::lower_bound(entries.begin(), entries.end(), ref,
                          [](const auto& entry, ObjectRef key) { return entry.ref < key; });
}

}  // namespace

ObjectTable::Entries::iterator ObjectTable::lower_bound(Entries& entries, ObjectRef ref) {
  return entry_at_or_after(entries, ref);
}

ObjectTable::Entries::const_iterator ObjectTable::lower_bound(ObjectRef ref) const {
  return entry_at_or_after(entries(), ref);
}

ObjectTable::const_iterator ObjectTable::find(ObjectRef ref) const {
  auto it = lower_bound(ref);
  return const_iterator(this, it != entries().end() && it->ref == ref ? it : entries().end());
}

const Object* ObjectTable::get(ObjectRef ref) const {
  auto it = lower_bound(ref);
  return it != entries().end() && it->ref == ref ? &value_of(*it) : nullptr;
}

Object* ObjectTable::get_mut(ObjectRef ref) {
  if (!contains(ref)) return nullptr;
  Entries& entries = own_state().entries;
  return &own(*lower_bound(entries, ref));
}

Object& ObjectTable::operator[](ObjectRef ref) {
  Entries& entries = own_state().entries;
  auto it = lower_bound(entries, ref);
  if (it == entries.end() || it->ref != ref) it = entries.insert(it, make_entry(ref, Object()));
  return own(*it);
}

void ObjectTable::insert_or_assign(ObjectRef ref, Object value) {
  Entries& entries = own_state().entries;
  auto it = lower_bound(entries, ref);
  if (it == entries.end() || it->ref != ref) {
    entries.insert(it, make_entry(ref, std::move(value)));
  } else if (it->node.use_count() == 1) {
    // Assigned in place, as a map would: a pointer to the old value now shows the new one.
    const Nan nan = holds_nan(value) ? Nan::Held : Nan::None;
    std::atomic_thread_fence(std::memory_order_acquire);  // as in own()
    it->node->assign(std::move(value));                   // an unread value is not read only to be replaced
    it->nan = nan;
  } else {
    *it = make_entry(ref, std::move(value));
  }
}

bool ObjectTable::emplace(ObjectRef ref, Object value) {
  if (contains(ref)) return false;
  Entries& entries = own_state().entries;
  entries.insert(lower_bound(entries, ref), make_entry(ref, std::move(value)));
  return true;
}

void ObjectTable::share_from(const ObjectTable& other, ObjectRef ref) {
  auto theirs = other.lower_bound(ref);
  if (theirs == other.entries().end() || theirs->ref != ref) return;
  Entry shared = *theirs;
  if (!shared.node) {
    // Still unread there: unread here too, from the same source.
    if (auto index = source_index(other.unread()[shared.source]))
      shared.source = *index;
    else
      shared.node = other.node_of(*theirs);
  }
  Entries& entries = own_state().entries;
  auto it = lower_bound(entries, ref);
  if (it != entries.end() && it->ref == ref)
    *it = std::move(shared);
  else
    entries.insert(it, std::move(shared));
}

std::size_t ObjectTable::erase(ObjectRef ref) {
  if (!contains(ref)) return 0;
  Entries& entries = own_state().entries;
  entries.erase(lower_bound(entries, ref));
  return 1;
}

void ObjectTable::rename(const std::function<ObjectRef(ObjectRef)>& rename) {
  if (empty()) return;
  Entries& entries = own_state().entries;
  for (Entry& entry : entries) entry.ref = rename(entry.ref);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.ref < b.ref; });
}

bool operator==(const ObjectTable& a, const ObjectTable& b) {
  if (a.size() != b.size()) return false;
  for (auto x = a.entries().begin(), y = b.entries().begin(); x != a.entries().end(); ++x, ++y) {
    // A shared object holding a NaN is compared too, and so never counts as equal.
    if (x->ref != y->ref) return false;
    if (!a.known_equal(*x, b, *y) && !(a.value_of(*x) == b.value_of(*y))) return false;
  }
  return true;
}

}  // namespace vellum::pdf
