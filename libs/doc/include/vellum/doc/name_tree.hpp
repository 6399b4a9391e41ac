#pragma once
// Name trees: the string-keyed maps of the catalog's Names dictionary (Dests, EmbeddedFiles,
// JavaScript, ...). A node holds its pairs in Names ([key value key value ...], keys strings
// compared byte for byte, a last unpaired entry ignored) and its children in Kids; a kid's
// Limits [low high] bound the keys below it.
//
// Both walks read the tree depth first in Kids order, visit each node at most once (a tree whose
// kids repeat or loop stays linear) and go at most kMaxNameTreeDepth levels below the root;
// references are followed as pdf::Document::follow follows them, and a node, Names or Kids
// entry that leads nowhere or is of another kind is passed over. Nothing here fails.

#include <functional>
#include <string_view>

#include "vellum/pdf/document.hpp"

namespace vellum::doc {

// A read-only view of one tree. It borrows the document and the root value (which lives in the
// document or with the caller); both must outlive it and stay unchanged while it is used.
class NameTree {
 public:
  // The tree whose root node is root (a dictionary or a reference to one, such as
  // Catalog::name_tree_root answers); nullptr makes an empty tree.
  NameTree(const pdf::Document& doc, const pdf::Object* root) : doc_(&doc), root_(root) {}

  // The value stored for key, as its leaf holds it (not followed), or nullptr. A kid whose
  // Limits leave key out is not searched (a missing low bound counts as the empty key, a missing
  // high bound as the single byte 0xFF); the first pair found in walk order wins.
  const pdf::Object* find(std::string_view key) const;

 private:
  const pdf::Document* doc_;
  const pdf::Object* root_;
};

// Removes from the tree under root every pair whose value drop answers true for. A leaf that
// loses pairs gets Limits that fit the keys it keeps (it loses Limits when it keeps none; one
// that had no Limits gets none). Every node walked, and every Names array, is changed as the
// document's own copy where it is held by reference and in place where it is direct; root is the
// tree's root value as it stands in the document (for example in the Names dictionary).
void remove_names_if(pdf::Document& doc, pdf::Object& root, const std::function<bool(const pdf::Object& value)>& drop);

}  // namespace vellum::doc
