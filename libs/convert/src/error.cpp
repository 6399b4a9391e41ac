/*
 * Chooses the sentence a reader sees for a failed conversion by its kind; the closing return
 * answers a kind outside the listed cases.
 */
#include "vellum/convert/error.hpp"

#include "vellum/util/numbers.hpp"

namespace vellum::convert {

std::string ConvertError::message() const {
  switch (kind) {
    case Kind::NothingToExport: return "there is nothing to export";
    case Kind::BadPicture:
      // The index counts from zero, so index 0 reads as picture 1.
      return "picture " + util::format_uint(picture + 1) + " is not a JPEG or PNG that can go into a PDF";
    case Kind::WritePdf: return "could not write the PDF: " + reason;
    case Kind::Zip: return zip.message();
  }
  return "there is nothing to export";
}

}  // namespace vellum::convert
