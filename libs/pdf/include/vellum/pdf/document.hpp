#pragma once
// A whole PDF as the object model holds it, and the services that work on a whole document.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/pdf/error.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/pdf/object.hpp"
#include "vellum/pdf/object_table.hpp"

namespace vellum::pdf {

enum class XrefForm { Table, Stream };

// Where an object's "N G obj" stands in a file.
struct ObjectOffset {
  ObjectRef ref;
  std::uint64_t offset = 0;
};

struct Document {
  std::string version = "1.7";  // the digits after "%PDF-"
  std::string binary_comment;   // the bytes after "%" on the second line, when it was a binary comment
  Dictionary trailer;
  XrefForm xref_form = XrefForm::Table;           // form of the last cross-reference section
  std::optional<std::uint64_t> last_xref_offset;  // the startxref value, when it points at a section read as it stands
  ObjectTable objects;
  std::uint32_t max_object_number = 0;  // running highest object number

  // The stored object, or nullptr.
  const Object* find(ObjectRef ref) const;
  // The stored object, or Lookup "object (12, 0) is missing" (never nullptr on success).
  std::expected<const Object*, PdfError> lookup(ObjectRef ref) const;
  // Follows a reference (one step); a value that is not a reference, or a dangling one, is
  // answered as it is.
  const Object& resolve(const Object& value) const;

  // Where a reference leads once every stored object that is itself a reference is followed on,
  // at most kMaxReferenceChain references in all: the reference of the object reached, which
  // still holds a reference only when the chain is longer (a loop).
  // Errors: Lookup "object (12, 0) is missing" for the first reference that dangles.
  std::expected<ObjectRef, PdfError> chain_end(ObjectRef ref) const;
  // The object a value stands for: the value itself when it is no reference, else the object at
  // the end of its chain. nullptr when a reference dangles or the chain is longer than the bound.
  const Object* follow(const Object& value) const;
  const Object* follow(ObjectRef ref) const;
  // follow for change: this document's own copy of the object (a value that is no reference is
  // answered itself).
  Object* follow_mut(ObjectRef ref);
  Object* follow_mut(Object& value);
  // Adds an object under max_object_number + 1, generation 0.
  ObjectRef add(Object value);
  // The catalog's reference (the trailer's Root), when it is a reference.
  std::optional<ObjectRef> root_ref() const;
};

// The pages in page-tree order: depth first over Kids, each node visited once, at most
// kMaxPageTreeLevels levels deep, so looping or absurdly deep trees end. A kid that has Kids is
// a Pages node, any other dictionary a page (whatever its Type says). A missing root or Pages
// node answers an empty list; dangling, direct and non-dictionary Kids entries are skipped.
std::vector<ObjectRef> page_list(const Document& doc);

// page_list(doc) walked only as far as asked: the page at an index is found by walking the tree
// up to it, so the first page of a long document costs a look at one branch of its tree, not at
// every page. Every call is given the same document, unchanged since the walk began.
class PageListWalk {
 public:
  explicit PageListWalk(const Document& doc);
  ~PageListWalk();
  PageListWalk(PageListWalk&&) noexcept;
  PageListWalk& operator=(PageListWalk&&) noexcept;

  // page_list(doc)[index], or nothing past the list's end.
  std::optional<ObjectRef> page(const Document& doc, std::size_t index);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// page_list(doc), handing each page to on_page as the walk finds it, with the look the walk took
// at it (ObjectTable::peek) under keys (the values after them are the walk's own; with more than
// kMaxPeekedKeys - 1 keys every page is read), so a caller that needs a few entries of every page
// reads each page's text once; and telling skips, when given, what the walk left out.
using PageLook = std::function<void(ObjectRef page, const ObjectPeek& seen)>;
// What the walk leaves out that other readers walk into: a Pages node below kMaxPageTreeLevels
// levels (and the pages under it), a page the tree lists again.
struct PageTreeSkips {
  bool too_deep = false;
  bool repeated_page = false;
  bool any() const { return too_deep || repeated_page; }
};
std::vector<ObjectRef> page_list_looking(const Document& doc, std::span<const std::string_view> keys,
                                         const PageLook& on_page, PageTreeSkips* skips = nullptr);

// Every Pages node that walk passes through (the root first, then depth first), with the number
// of pages it lists below the node: what the node's Count should say.
std::vector<std::pair<ObjectRef, std::uint64_t>> page_tree_counts(const Document& doc);

// The Pages nodes of that walk whose Count differs from the number of pages found below them,
// with that number: readers take the root's Count for the number of pages (and the ones below
// it to skip whole subtrees), so a wrong one written again would hide or invent pages.
std::vector<std::pair<ObjectRef, std::uint64_t>> wrong_page_counts(const Document& doc);
// Sets each node's Count to its number.
void set_page_counts(Document& doc, std::span<const std::pair<ObjectRef, std::uint64_t>> counts);

// Removes every object that cannot be reached from the trailer; answers what was removed. The
// objects reached are only looked at: those not read yet stay unread.
std::vector<ObjectRef> remove_unreachable(Document& doc);

// Makes every object a reference names that the document lacks (a number up to its highest) a
// null object of its own, what a reference to nothing reads as: a reader of a classic table
// (poppler) that finds no object for a reference rebuilds the table instead. Answers what was
// added. Looks at every object.
std::vector<ObjectRef> add_null_for_missing(Document& doc);

// A document with no objects and an empty trailer, of the given header version.
Document empty_document(std::string_view version);

// The bytes of the Type entry when the object is a dictionary or stream whose Type is a name.
std::optional<std::string> type_name(const Object& object);

// Renumbers every object from first_number, generation 0, rewriting every reference (also in
// the trailer); pages come first, in page order, then every other object in its old order.
// Dangling references become null.
void renumber(Document& doc, std::uint32_t first_number);

}  // namespace vellum::pdf
