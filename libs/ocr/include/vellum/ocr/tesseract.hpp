#pragma once
// Recognising a page bitmap with the installed Tesseract program: the bitmap goes to the
// program as a PNG file in a private folder, and the words come back from the TSV it prints.
//
// The program is looked for again on every run: the absolute path in VELLUMCRAFT_TESSERACT,
// then "tesseract" in the absolute entries of PATH, then a fixed list of install locations. Only
// absolute paths are ever started (a relative name would run whatever the working folder
// holds), each with an argument vector and no shell, one at a time, waited for on the calling
// thread within the limits below; whatever it starts ends with the run. Nothing is kept between
// calls.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/ocr/error.hpp"
#include "vellum/ocr/layer.hpp"

namespace vellum::ocr {

inline constexpr const char* kTesseractVariable = "VELLUMCRAFT_TESSERACT";

// Where Tesseract is looked for after the variable and PATH, in this order; the search hint
// names them. The last one is a Windows path, relative here, and so never started.
inline constexpr std::array<std::string_view, 6> kTesseractLocations = {
    "/opt/homebrew/bin/tesseract", "/usr/local/bin/tesseract", "/opt/local/bin/tesseract",
    "/usr/bin/tesseract",          "/snap/bin/tesseract",      "C:\\Program Files\\Tesseract-OCR\\tesseract.exe",
};

// Where the program is looked for after the variable and PATH (tests name their own places).
struct TesseractSearch {
  std::span<const std::string_view> locations = kTesseractLocations;
};

// What one recognition may take. It is bounded by its work, not by one wall time for every
// page (a loaded machine gives the program less of the processor, not more work): the processor
// time of the program and everything it starts, which grows with the page's pixels; a stall,
// a stretch of wall time in which it uses no processor time and prints nothing; and, as a last
// resort against a program that does a little now and then for ever, a wall time of several
// times its processor time. Past any of these, or past output_bytes on standard output (a
// page's TSV is well under a megabyte), the whole tree is killed and the run fails with
// TesseractStopped. Of standard error only the last error_tail_bytes are kept, and a failure
// quotes their last whole lines. The --version probe of the search has its own, shorter limits.
inline constexpr std::chrono::milliseconds kTesseractProcessorBase = std::chrono::minutes(2);
inline constexpr std::chrono::milliseconds kTesseractProcessorPerMegapixel = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kTesseractStall = std::chrono::minutes(1);
inline constexpr unsigned kTesseractWallMultiple = 8;
inline constexpr std::size_t kTesseractOutputLimit = std::size_t{64} << 20;  // 64 MiB
inline constexpr std::size_t kTesseractErrorTail = 4096;
inline constexpr std::chrono::milliseconds kTesseractProbeTimeLimit = std::chrono::seconds(10);

struct TesseractLimits {
  std::chrono::milliseconds processor_base = kTesseractProcessorBase;
  std::chrono::milliseconds processor_per_megapixel = kTesseractProcessorPerMegapixel;
  std::chrono::milliseconds stall = kTesseractStall;
  unsigned wall_multiple = kTesseractWallMultiple;
  std::size_t output_bytes = kTesseractOutputLimit;
  std::size_t error_tail_bytes = kTesseractErrorTail;
};

// The processor time a page of width x height pixels may take: the base and the share of its
// megapixels, whole seconds from ten seconds up.
std::chrono::milliseconds tesseract_processor_budget(const TesseractLimits& limits, std::uint32_t width,
                                                     std::uint32_t height);

// What TesseractUnavailable carries when no program answered: where it was looked for, how to
// install it, and the variable that names one elsewhere.
std::string tesseract_search_hint();

// A language list Tesseract may be given: empty, or codes joined by "+", each of ASCII letters,
// digits and "_", optionally after "script/". The list picks the file Tesseract opens (its
// tessdata folder, the code, ".traineddata"), so "..", "/" and a leading "-" are refused.
// Errors: BadLanguage.
std::expected<void, OcrError> check_tesseract_languages(std::string_view lang);

// True when the program at path (absolute) runs with the single argument "--version" and exits
// with status 0, using at most kTesseractProbeTimeLimit of processor time and stalling no longer;
// its output is discarded.
bool tesseract_responds(const std::filesystem::path& path);

// The first candidate that answers, or nothing.
std::optional<std::filesystem::path> find_tesseract(const TesseractSearch& search = {});

// The words of Tesseract's TSV output: rows of level 5 with a confidence of at least 0 and a
// text that is not blank (trimmed), in order, without character boxes. Rows without all seven
// columns, or whose box or confidence is not a number, are skipped. Errors: TesseractFailed
// "unexpected TSV output: ..." for output that is empty or whose first line lacks one of the
// columns level, left, top, width, height, conf and text.
std::expected<std::vector<OcrWord>, OcrError> read_tesseract_tsv(std::string_view output);

// Recognises a width x height RGBA bitmap (rows from the top, the first width * height * 4
// bytes of rgba) with `tesseract <png> stdout -l <lang> --psm 1 tsv`. The PNG is made in folder
// (which the caller keeps private) as "vellumcraft-ocr-<pid>-<hex>.png", created exclusively
// with mode 0600 (a following counter when that name is taken), and removed again on every
// path. lang is passed as it is: check it first. Errors: ImageEncode (a buffer shorter than the
// bitmap, a PNG that cannot be encoded or written), TesseractUnavailable (no program answered,
// or it could not be started), TesseractStopped (killed at a limit), TesseractFailed (an exit
// status other than 0, with its standard error, or its last lines after an ellipsis when it
// printed more than limits.error_tail_bytes; or output that is not the TSV).
std::expected<std::vector<OcrWord>, OcrError> run_tesseract_tsv(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                                std::uint32_t height, std::string_view lang,
                                                                const std::filesystem::path& folder,
                                                                const TesseractSearch& search = {},
                                                                const TesseractLimits& limits = {});

}  // namespace vellum::ocr
