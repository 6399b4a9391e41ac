#pragma once
// ConvertError: the error of the writers of this library. message() is the sentence the user
// sees; the session passes it on as its Doc error.

#include <cstddef>
#include <string>

#include "vellum/zip/zip.hpp"

namespace vellum::convert {

struct ConvertError {
  enum class Kind { NothingToExport, BadPicture, WritePdf, Zip };
  Kind kind = Kind::NothingToExport;
  std::size_t picture = 0;  // BadPicture: 0-based position in the list
  std::string reason;       // WritePdf: the object writer's message
  zip::ZipError zip;        // Zip

  static ConvertError nothing_to_export() { return {}; }
  static ConvertError bad_picture(std::size_t index) { return {Kind::BadPicture, index, {}, {}}; }
  static ConvertError write_pdf(std::string reason) { return {Kind::WritePdf, 0, std::move(reason), {}}; }
  static ConvertError from_zip(zip::ZipError error) { return {Kind::Zip, 0, {}, std::move(error)}; }

  // "there is nothing to export", "picture 3 is not a JPEG or PNG that can go into a PDF" (the
  // index + 1), "could not write the PDF: <reason>", or the ZIP error's own text.
  std::string message() const;
  friend bool operator==(const ConvertError&, const ConvertError&) = default;
};

}  // namespace vellum::convert
