#pragma once
// The indirect objects of a document, by reference, in ascending reference order.
//
// Copies of a table share the objects they hold: an object is copied only when it is changed
// while another table still holds it. A copy of a whole document (the base revision an edit is
// compared against) therefore costs a pointer per object, and two tables can tell an object
// they still share from one that may have changed without comparing values. One exception
// keeps value equality exact: an object holding a NaN real never equals anything, not even
// itself, so a shared object is known equal only once it is known to hold no NaN.
//
// Every way to a mutable object goes through get_mut, operator[] or for_each_mut, which first
// give this table its own copy. A mutable pointer is valid until the table is next changed;
// copying the table while still holding one and changing the object afterwards would change
// the copy too, so no caller keeps one across a copy.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "vellum/pdf/object.hpp"

namespace vellum::pdf {

class ObjectTable {
  struct Node {
    explicit Node(Object v) : value(std::move(v)) {}
    Object value;
  };
  enum class Nan : std::uint8_t { Unknown, None, Held };
  struct Entry {
    ObjectRef first;
    std::shared_ptr<Node> second;
    // Whether the object holds a NaN: worked out when it is stored, unknown once it has been
    // handed out for change. Kept beside the pointer so a walk over shared objects never
    // has to visit them.
    Nan nan = Nan::Unknown;
  };
  // Sorted by reference. The objects themselves never move, so a pointer to one stays valid
  // while other objects come and go; iterators do not.
  using Entries = std::vector<Entry>;
  static bool holds_nan(const Object& object);
  static bool known_equal(const Entry& a, const Entry& b) {
    if (a.second != b.second) return false;
    return a.nan == Nan::None || (a.nan == Nan::Unknown && !holds_nan(a.second->value));
  }
  static Entry make_entry(ObjectRef ref, Object value);

 public:
  // What iteration yields: the reference and the object, both read-only.
  using value_type = std::pair<const ObjectRef&, const Object&>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ObjectTable::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    struct pointer {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };

    const_iterator() = default;
    value_type operator*() const { return {it_->first, it_->second->value}; }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++it_;
      return old;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

    // True when both point at one shared object that equals itself: equal without comparing.
    bool known_equal_to(const const_iterator& other) const { return known_equal(*it_, *other.it_); }

   private:
    friend class ObjectTable;
    explicit const_iterator(Entries::const_iterator it) : it_(it) {}
    Entries::const_iterator it_;
  };
  using iterator = const_iterator;

  ObjectTable() = default;
  // A table of the given objects; of two under one reference the first is kept.
  explicit ObjectTable(std::vector<std::pair<ObjectRef, Object>> objects);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }
  const_iterator find(ObjectRef ref) const;
  std::size_t count(ObjectRef ref) const { return contains(ref) ? 1 : 0; }
  bool contains(ObjectRef ref) const { return find(ref) != end(); }

  // The object, or nullptr.
  const Object* get(ObjectRef ref) const;
  // The object for change, this table's own copy; nullptr when absent.
  Object* get_mut(ObjectRef ref);
  // The object for change, a null object added when absent.
  Object& operator[](ObjectRef ref);

  // Stores the value under ref, replacing what was there.
  void insert_or_assign(ObjectRef ref, Object value);
  // Stores the value only when ref is free; true when it was stored.
  bool emplace(ObjectRef ref, Object value);
  // Stores under ref the object the other table holds there, shared, not copied; nothing
  // happens when the other table has no such object.
  void share_from(const ObjectTable& other, ObjectRef ref);

  std::size_t erase(ObjectRef ref);
  // Removes every object for which drop(ref, object) is true, asking in reference order;
  // answers how many went.
  template <typename Drop>
  std::size_t erase_if(Drop&& drop) {
    auto kept = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (drop(it->first, std::as_const(it->second->value))) continue;
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
    const auto removed = static_cast<std::size_t>(entries_.end() - kept);
    entries_.erase(kept, entries_.end());
    return removed;
  }
  void clear() { entries_.clear(); }

  // Calls fn(ref, object) for every object in order, each this table's own copy.
  template <typename Fn>
  void for_each_mut(Fn&& fn) {
    for (Entry& entry : entries_) fn(entry.first, own(entry));
  }

  // Value equality, object by object (shared objects are equal without looking).
  friend bool operator==(const ObjectTable& a, const ObjectTable& b);

 private:
  // The object behind the pointer, first copied when another table still holds it.
  static Object& own(Entry& entry);
  Entries::iterator lower_bound(ObjectRef ref);
  Entries::const_iterator lower_bound(ObjectRef ref) const;

  Entries entries_;
};

}  // namespace vellum::pdf
