#pragma once
// OcrError: the error of both OCR paths, the text layer written from words recognised in the
// web page and the run of the installed Tesseract program. message() is the sentence the user
// sees; the session shows it as its Doc error, the back-end OCR command as its Ocr error.

#include <string>

#include "vellum/doc/error.hpp"

namespace vellum::ocr {

struct OcrError {
  enum class Kind {
    TesseractUnavailable,  // text: the search hint, or "could not run <path>: <reason>"
    TesseractFailed,       // text: the program's standard error, or what was wrong with its output
    TesseractStopped,      // text: the limit it passed ("it used more than 2 minutes of processor time", ...)
    ImageEncode,           // text: why the page image could not be written
    ContentStream,         // text: why the layer's content could not be built
    Doc,                   // doc: the document layer's error
    Engine,                // text: the render engine's error text
    BadLanguage,           // text: the language list as given
  };

  Kind kind = Kind::ContentStream;
  std::string text;
  doc::DocError doc;

  static OcrError tesseract_unavailable(std::string text) { return {Kind::TesseractUnavailable, std::move(text), {}}; }
  static OcrError tesseract_failed(std::string text) { return {Kind::TesseractFailed, std::move(text), {}}; }
  static OcrError tesseract_stopped(std::string text) { return {Kind::TesseractStopped, std::move(text), {}}; }
  static OcrError image_encode(std::string text) { return {Kind::ImageEncode, std::move(text), {}}; }
  static OcrError content_stream(std::string text) { return {Kind::ContentStream, std::move(text), {}}; }
  static OcrError from_doc(doc::DocError error) { return {Kind::Doc, {}, std::move(error)}; }
  static OcrError engine(std::string text) { return {Kind::Engine, std::move(text), {}}; }
  static OcrError bad_language(std::string lang) { return {Kind::BadLanguage, std::move(lang), {}}; }

  // "Tesseract OCR was not found.\n\n<text>", "tesseract exited with an error: <text>",
  // "tesseract was stopped because <text>",
  // "failed to encode the rendered page as an image: <text>", "failed to build the text-layer
  // content stream: <text>", the document error's own text, "render engine error: <text>", or
  // for a bad language list the sentence that says which codes are taken.
  std::string message() const;
};

// The display text; the same as error.message().
std::string display_ocr_error(const OcrError& error);

}  // namespace vellum::ocr
