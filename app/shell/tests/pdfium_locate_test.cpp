/*
 * Checks how locate_pdfium_library chooses between the given folder and nullopt, using temporary
 * folders with dummy files. The presence of a known name decides, not what the file holds.
 */
#include "core/pdfium_locate.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "vellum/testsupport/testsupport.hpp"

namespace vellum::shell {

TEST(PdfiumLocate, PicksTheResourceFolderWhenALibraryNameIsThere) {
  for (const char* name : {"libpdfium.so", "pdfium.dll", "libpdfium.dylib"}) {
    // A fresh folder for each name shows that one library alone is enough.
    testsupport::TempDir dir;
    std::ofstream(dir.path() / name) << "x";
    EXPECT_EQ(locate_pdfium_library(dir.path()), dir.path()) << name;
  }
  testsupport::TempDir with_folder;
  std::filesystem::create_directory(with_folder.path() / "pdfium.dll");  // a directory counts too
  EXPECT_EQ(locate_pdfium_library(with_folder.path()), with_folder.path());
}

TEST(PdfiumLocate, NoFolderOrNoLibraryMeansTheSystemSearch) {
  testsupport::TempDir empty;
  // Without its lib prefix this name matches none of the three above.
  std::ofstream(empty.path() / "pdfium.so") << "x";
  EXPECT_EQ(locate_pdfium_library(empty.path()), std::nullopt);
  EXPECT_EQ(locate_pdfium_library(std::nullopt), std::nullopt);
  EXPECT_EQ(locate_pdfium_library(empty.path() / "missing"), std::nullopt);
}

}  // namespace vellum::shell
