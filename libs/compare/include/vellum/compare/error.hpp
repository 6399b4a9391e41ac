#pragma once
// CompareError: the error of both comparisons. Its display text is that of the error it
// carries, with nothing added.

#include <string>

#include "vellum/doc/error.hpp"

namespace vellum::compare {

struct CompareError {
  enum class Kind {
    Doc,     // doc: a page count that failed
    Text,    // text: the text runs of a page could not be read
    Engine,  // text: the renderer's error text (a page count or a render)
  };

  Kind kind = Kind::Doc;
  doc::DocError doc;
  std::string text;

  static CompareError from_doc(doc::DocError error) { return {Kind::Doc, std::move(error), {}}; }
  static CompareError text_runs(std::string text) { return {Kind::Text, {}, std::move(text)}; }
  static CompareError engine(std::string text) { return {Kind::Engine, {}, std::move(text)}; }

  std::string message() const { return kind == Kind::Doc ? doc.message() : text; }
};

}  // namespace vellum::compare
