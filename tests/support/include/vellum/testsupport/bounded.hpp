#pragma once
// Hostile inputs and the memory they may take: zlib data that inflates to a great many bytes
// from a few, and a run of test work in a child process whose address space is limited, so a
// test shows a bound on memory by the child surviving it (never by timing).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vellum::testsupport {

// zlib data (as FlateDecode reads it) of `size` bytes of `fill`, made from one deflated block
// repeated: about a thousandth of the size, built in a fraction of the time deflating it would
// take. The checksum is right, so the data is whole.
std::vector<std::uint8_t> deflated_repeats(std::uint64_t size, std::uint8_t fill = ' ');

// Pictures of a few bytes whose headers claim a raster (8 bits a component): a JPEG's start, an
// application segment and a frame header, with no scan; a JPEG 2000 codestream's start, its size
// marker and the start of a tile.
std::vector<std::uint8_t> jpeg_claiming(std::uint16_t width, std::uint16_t height, std::uint8_t components);
std::vector<std::uint8_t> jpx_codestream_claiming(std::uint32_t width, std::uint32_t height, std::uint16_t components);

struct LimitedRun {
  bool exited = false;  // ended by returning or exiting, not by a signal
  int code = -1;        // its exit code when it exited
  int signal = 0;       // the signal that ended it otherwise
  bool limited = true;  // false under the sanitizers, whose shadow memory no address-space limit allows

  bool ok() const { return exited && code == 0; }
  std::string description() const;
};

// Runs work in a child process (a fork of this one: only the calling thread goes on in it, so
// work starts whatever threads it needs itself) with its address space limited to
// `address_space` bytes, and answers how it ended; work's answer is the exit code. What work
// writes to standard error shows in the test's output.
LimitedRun run_with_memory_limit(std::uint64_t address_space, const std::function<int()>& work);

}  // namespace vellum::testsupport
