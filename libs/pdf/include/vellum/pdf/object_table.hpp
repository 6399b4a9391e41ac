#pragma once
// The indirect objects of a document, by reference, in ascending reference order.
//
// Copies of a table share the objects they hold: an object is copied only when it is changed
// while another table still holds it. A copy of a whole document (the base revision an edit is
// compared against) costs a pointer until one of the two is changed, and then a pointer per
// object, and two tables can tell an object they still share from one that may have changed
// without comparing values. One exception
// keeps value equality exact: an object holding a NaN real never equals anything, not even
// itself, so a shared object is known equal only once it is known to hold no NaN.
//
// Every way to a mutable object goes through get_mut, operator[] or for_each_mut, which first
// give this table its own copy. A mutable pointer is valid until the table is next changed;
// copying the table while still holding one and changing the object afterwards would change
// the copy too, so no caller keeps one across a copy.
//
// Objects of a table read from a file may be converted only when first reached: such a table
// knows every reference it holds from the start, and asks its ObjectSource for an object's
// value the first time anything reads it (lookups, iteration, comparison of unshared objects).
// Copies share the unread objects too, so each object is converted once for all of them. A
// table that reads lazily is as safe to read from several threads as any other: the first read
// of an object waits for the source.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/pdf/object.hpp"

namespace vellum::pdf {

// At most this many keys of a dictionary are looked at in one ObjectTable::peek.
inline constexpr std::size_t kMaxPeekedKeys = 6;

// What a look at an object finds (ObjectTable::peek).
struct ObjectPeek {
  enum class Kind {
    Missing,     // no object under the reference
    Read,        // object: the object itself, read into the table
    Dictionary,  // values: an unread object that is a dictionary
    Other,       // an unread object of another kind (an array)
  };
  Kind kind = Kind::Missing;
  const Object* object = nullptr;
  // The value under each key asked, in the order asked; none where the dictionary lacks the key
  // (a direct null counts as lacking it, as a read leaves it out).
  std::array<std::optional<Object>, kMaxPeekedKeys> values;
};

// Where the objects of a lazily read table come from: a parsed file. Holders share it; it lives
// as long as any object it has yet to give (or gave) does.
class ObjectSource {
 public:
  virtual ~ObjectSource() = default;
  // The object stored under ref, converted into the value model; asked at most once per object
  // of a table and its copies, always with `loading` held. Reading never fails: what the file
  // does not hold as a usable object reads as it would in a whole-file read (null, mostly). Only
  // a lack of memory throws.
  virtual Object load(ObjectRef ref) = 0;
  // A look at the object under ref that tells what load would answer without converting it all:
  // whether it is a dictionary and, when it is, the values load would give under keys (at most
  // kMaxPeekedKeys). Called with `loading` held, for an object not loaded yet. False (out left
  // as it is) when the source can tell only by loading it, which the default always does.
  virtual bool peek(ObjectRef ref, std::span<const std::string_view> keys, ObjectPeek& out) {
    (void)ref;
    (void)keys;
    (void)out;
    return false;
  }
  // The object as load would give it, for one look: answered only where reading it keeps
  // nothing and changes nothing, so it may be read any number of times and a later load gives
  // the same value; nothing where only load may read it. Always with `loading` held.
  virtual std::optional<Object> look(ObjectRef) { return std::nullopt; }

  std::mutex loading;
};

class ObjectTable {
  // One object's value, shared by the tables that hold it.
  class Node {
   public:
    explicit Node(Object v) : value_(std::move(v)) {}
    const Object& value() const { return value_; }
    Object& value_mut() { return value_; }
    // For a node no other table holds.
    void assign(Object v) { value_ = std::move(v); }

   private:
    Object value_;
  };
  // The objects of one source not read yet, shared by every table that holds any of them: each
  // is read once, for all of them, into a node of its own. A table of thousands of unread
  // objects so costs an entry each, no allocation until an object is reached.
  class Unread;
  enum class Nan : std::uint8_t { Unknown, None, Held };
  struct Entry {
    ObjectRef ref;
    // The object; none while it is slot `slot` of the table's unread source `source`.
    std::shared_ptr<Node> node;
    std::uint32_t slot = 0;
    std::uint16_t source = 0;
    // Whether the object holds a NaN: worked out when it is stored, unknown once it has been
    // handed out for change. Kept beside the pointer so a walk over shared objects never
    // has to visit them.
    Nan nan = Nan::Unknown;
  };
  // Sorted by reference. The objects themselves never move, so a pointer to one stays valid
  // while other objects come and go; iterators do not, and no iterator outlives a change of
  // its table.
  using Entries = std::vector<Entry>;
  // What a table holds, shared by its copies until one of them is changed: copying a table of
  // tens of thousands of objects (a model's base) costs a pointer, and a change copies the
  // entries once, not the objects.
  struct State {
    Entries entries;
    std::vector<std::shared_ptr<Unread>> unread;  // the sources of the entries not read yet
  };
  static bool holds_nan(const Object& object);
  static Entry make_entry(ObjectRef ref, Object value);
  // The entry's object, read from its source first when it has not been.
  const Object& value_of(const Entry& entry) const {
    return entry.node ? entry.node->value() : node_of(entry)->value();
  }
  // The node the entry's object is in (read first, when it has not been), shared.
  const std::shared_ptr<Node>& node_of(const Entry& entry) const;
  // The node behind an entry where one exists already, else nothing (an object still unread).
  const Node* existing_node(const Entry& entry) const;
  bool loaded(const Entry& entry) const { return existing_node(entry) != nullptr; }
  // True when both entries stand for one shared object that equals itself.
  bool known_equal(const Entry& a, const ObjectTable& b_table, const Entry& b) const;
  template <typename Fn>
  void look_entry(const Entry& entry, Fn&& fn) const {
    if (!loaded(entry)) {
      if (std::optional<Object> once = look_once(entry)) {
        fn(std::as_const(*once));
        return;
      }
    }
    fn(value_of(entry));
  }
  std::optional<Object> look_once(const Entry& entry) const;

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
    value_type operator*() const { return {it_->ref, table_->value_of(*it_)}; }
    // The reference alone: reading it never converts the object.
    ObjectRef ref() const { return it_->ref; }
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
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }

    // fn(object), as ObjectTable::look gives it.
    template <typename Fn>
    void look(Fn&& fn) const {
      table_->look_entry(*it_, fn);
    }

    // True when both point at one shared object that equals itself: equal without comparing.
    bool known_equal_to(const const_iterator& other) const {
      return table_->known_equal(*it_, *other.table_, *other.it_);
    }

   private:
    friend class ObjectTable;
    const_iterator(const ObjectTable* table, Entries::const_iterator it) : table_(table), it_(it) {}
    const ObjectTable* table_ = nullptr;
    Entries::const_iterator it_;
  };
  using iterator = const_iterator;

  ObjectTable() = default;
  // A table of the given objects; of two under one reference the first is kept.
  explicit ObjectTable(std::vector<std::pair<ObjectRef, Object>> objects);
  // A table of the objects under refs (ascending, no repeats), each asked from source when first
  // read. Objects a file holds never hold a NaN real (the reader makes none), which is what lets
  // a copy that still shares an unread object know it equal without reading it.
  ObjectTable(std::vector<ObjectRef> refs, std::shared_ptr<ObjectSource> source);

  std::size_t size() const { return entries().size(); }
  bool empty() const { return entries().empty(); }
  const_iterator begin() const { return const_iterator(this, entries().begin()); }
  const_iterator end() const { return const_iterator(this, entries().end()); }
  const_iterator find(ObjectRef ref) const;
  std::size_t count(ObjectRef ref) const { return contains(ref) ? 1 : 0; }
  bool contains(ObjectRef ref) const { return find(ref) != end(); }

  // The object, or nullptr.
  const Object* get(ObjectRef ref) const;
  // What get(ref) would answer, looked at without reading an unread object where its source can
  // tell what it is without: Missing where get answers nullptr; Dictionary with the values under
  // keys (at most kMaxPeekedKeys) where the unread object is a dictionary; Other where it is of
  // another kind; else Read, the object then read as get reads it. The object stays unread when
  // looked at, so a walk over thousands of page dictionaries neither converts nor keeps them.
  ObjectPeek peek(ObjectRef ref, std::span<const std::string_view> keys) const;
  // Calls fn(object) with the object under ref, as get would answer it, but without keeping the
  // value of an object not read yet where its source can read it again later: a walk over a whole
  // document that needs each object once then holds one such object at a time. False when absent.
  template <typename Fn>
  bool look(ObjectRef ref, Fn&& fn) const {
    auto it = find(ref);
    if (it == end()) return false;
    it.look(fn);
    return true;
  }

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
  // Moves every object to the reference rename(ref) answers, which must differ for different
  // references; the objects themselves stay where they are, read or not.
  void rename(const std::function<ObjectRef(ObjectRef)>& rename);
  // Removes every object for which drop(ref, object) is true, asking in reference order;
  // answers how many went.
  template <typename Drop>
  std::size_t erase_if(Drop&& drop) {
    return erase_refs_if([&](const Entry& entry) { return drop(entry.ref, value_of(entry)); });
  }
  // erase_if for a choice made from the reference alone (unread objects stay unread).
  template <typename Drop>
  std::size_t erase_if_ref(Drop&& drop) {
    return erase_refs_if([&](const Entry& entry) { return drop(entry.ref); });
  }
  void clear() { state_.reset(); }

  // Calls fn(ref, object) for every object in order, each this table's own copy.
  template <typename Fn>
  void for_each_mut(Fn&& fn) {
    for (Entry& entry : own_state().entries) fn(entry.ref, own(entry));
  }

  // The stored generations of one object number, ascending.
  std::vector<ObjectRef> generations_of(std::uint32_t number) const;
  // The highest stored reference, when there is any object.
  std::optional<ObjectRef> last_ref() const;

  // True when the object is stored and its value has been read (a table made of values has read
  // all of them); for tests and measurements of what lazy reading saves.
  bool is_read(ObjectRef ref) const;

  // Value equality, object by object (shared objects are equal without looking).
  friend bool operator==(const ObjectTable& a, const ObjectTable& b);

 private:
  // Asks drop of every entry first, so a table that loses nothing is not made its own.
  template <typename Drop>
  std::size_t erase_refs_if(Drop&& drop) {
    std::vector<bool> dropped(size());
    std::size_t removed = 0;
    for (std::size_t i = 0; i < dropped.size(); ++i)
      if (drop(entries()[i])) {
        dropped[i] = true;
        ++removed;
      }
    if (removed == 0) return 0;
    Entries& entries = own_state().entries;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (dropped[i]) continue;
      if (kept != i) entries[kept] = std::move(entries[i]);
      ++kept;
    }
    entries.resize(kept);
    return removed;
  }

  // The object behind the pointer, first copied when another table still holds it.
  Object& own(Entry& entry);
  // The index of source among this table's unread sources, added when it is not one yet.
  std::optional<std::uint16_t> source_index(const std::shared_ptr<Unread>& source);
  const Entries& entries() const;
  const std::vector<std::shared_ptr<Unread>>& unread() const { return state_->unread; }
  // This table's state, copied first when another table shares it.
  State& own_state();
  static Entries::iterator lower_bound(Entries& entries, ObjectRef ref);
  Entries::const_iterator lower_bound(ObjectRef ref) const;

  std::shared_ptr<State> state_;  // none for a table that has never held anything
};

}  // namespace vellum::pdf
