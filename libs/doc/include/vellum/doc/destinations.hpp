#pragma once
// Destinations: where a link, an outline item, an open action or a GoTo action goes. An explicit
// destination is an array whose first entry names the page (a page reference, or in remote
// destinations a page number); a named destination is a name or string that the catalog's Dests
// dictionary or its Dests name tree maps to one, whose value may also be a dictionary holding
// the array in D.
//
// References are followed as pdf::Document::follow follows them; a value that leads nowhere or
// is of another kind goes nowhere. Nothing here fails.

#include <optional>
#include <string_view>

#include "vellum/doc/catalog.hpp"
#include "vellum/doc/name_tree.hpp"
#include "vellum/pdf/document.hpp"

namespace vellum::doc {

// What a stored destination holds: the value followed, or for a dictionary its D followed
// (nullptr without D). A name or string is answered as it is: nothing is looked up here.
const pdf::Object* destination_target(const pdf::Document& doc, const pdf::Object& value);

// The page object a destination names without looking names up: the first entry of the array
// destination_target answers, when that entry is a reference.
std::optional<pdf::ObjectRef> destination_page_ref(const pdf::Document& doc, const pdf::Object& value);

// The named destinations of one document. It borrows the document, which must outlive it and
// stay unchanged while it is used; the pointers it answers point into the document.
class Destinations {
 public:
  explicit Destinations(const pdf::Document& doc);

  // What a name stands for (the bytes of a name or a string): its entry in the Dests dictionary
  // when that has one, else its value in the Dests name tree, as destination_target reads it.
  // nullptr when neither defines it (or the entry found leads nowhere).
  const pdf::Object* named(std::string_view name) const;

  // The explicit destination a destination value ends at: the value followed, a name or string
  // looked up with named() (at most kMaxNamedDestinations in a row). nullptr when it ends at
  // anything but an array of at least one entry.
  const pdf::Array* explicit_destination(const pdf::Object& value) const;

 private:
  const pdf::Document* doc_;
  const pdf::Dictionary* dests_;
  NameTree tree_;
};

}  // namespace vellum::doc
