/*
 * Builds input that is tiny on disk but huge once decoded, and runs work under an address-space
 * limit to see whether it survives. The zlib builder deflates one block, repeats its bytes, then
 * adds a final piece and a checksum. The picture builders write only headers, so the claimed size
 * costs no memory here. The runner forks, limits the child alone and turns its wait status into a
 * LimitedRun.
 */
#include "vellum/testsupport/bounded.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace vellum::testsupport {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr std::uint64_t kBlock = 1 << 20;

// One raw deflate block of kBlock bytes of fill, not final, ending on a byte boundary (a full
// flush), so copies of it may follow one another.
std::vector<std::uint8_t> deflated_block(std::uint8_t fill) {
  z_stream z{};
  // Window bits of -15 give raw deflate, without the zlib header and checksum that would break up
  // a run of copies.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> in(kBlock, fill), out(kBlock);
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // A full flush also resets the match history, so no copy refers back to bytes before itself.
  deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::vector<std::uint8_t> deflated_repeats(std::uint64_t size, std::uint8_t fill) {
  std::vector<std::uint8_t> out{0x78, 0xDA};  // zlib header: deflate, 32 KiB window, level 9
  const std::vector<std::uint8_t> block = deflated_block(fill);
  // A size of 2,621,440 takes two copies of the block and leaves 524,288 bytes for the final
  // piece.
  for (std::uint64_t done = 0; done + kBlock <= size; done += kBlock) out.insert(out.end(), block.begin(), block.end());
  // The rest, and the final block.
  std::vector<std::uint8_t> rest(size % kBlock, fill), tail(rest.size() + 64);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  z.next_in = rest.data();
  z.avail_in = static_cast<uInt>(rest.size());
  z.next_out = tail.data();
  z.avail_out = static_cast<uInt>(tail.size());
  // Z_FINISH sets the final-block mark that the copies lack; without it a reader would expect more
  // blocks.
  deflate(&z, Z_FINISH);
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);
  out.insert(out.end(), tail.begin(), tail.end());
  // Adler-32 of every byte, computed a block at a time.
  const std::vector<std::uint8_t> one(kBlock, fill);
  const uLong of_block = adler32(adler32(0, nullptr, 0), one.data(), static_cast<uInt>(one.size()));
  uLong sum = adler32(0, nullptr, 0);
  // Combining checksums needs only each piece's sum and length, so the full size is never held or
  // read.
  for (std::uint64_t done = 0; done + kBlock <= size; done += kBlock) sum = adler32_combine(sum, of_block, kBlock);
  sum = adler32(sum, rest.data(), static_cast<uInt>(rest.size()));
  // The zlib trailer stores the checksum with its high byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(sum >> shift));
  return out;
}

std::string LimitedRun::description() const {
  std::string out = exited ? "exited with " + std::to_string(code) : "ended by signal " + std::to_string(signal);
  if (!limited) out += " (no memory limit under the sanitizers)";
  return out;
}

LimitedRun run_with_memory_limit(std::uint64_t address_space, const std::function<int()>& work) {
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  // A failed fork or wait gives the default result: ok() is false and description() reads "ended
  // by signal 0".
  if (pid < 0) return {};
  if (pid == 0) {
    if (!kSanitized) {
      const rlimit limit{address_space, address_space};
      // Exit code 125 means the limit could not be set, so work never ran.
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    int code = 126;
    try {
      code = work();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "limited run: %s\n", e.what());
      code = 127;
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled in the parent can interrupt the wait, which then starts again.
    if (errno != EINTR) return {};
  }
  LimitedRun run;
  run.limited = !kSanitized;
  run.exited = WIFEXITED(status);
  run.code = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

// A JPEG's start, an application segment and a frame header claiming the size, with no data.
std::vector<std::uint8_t> jpeg_claiming(std::uint16_t width, std::uint16_t height, std::uint8_t components) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                                   0,    1,    1,    0,    0,    1,    0,   1,   0,   0};
  // The length counts its own two bytes but not the marker: three components give 17.
  const std::uint16_t length = 8 + 3 * components;
  // The int{components} keeps every element an int, so the braced list has one type.
  for (std::uint8_t byte : {0xFF, 0xC0, length >> 8, length & 0xFF, 8, height >> 8, height & 0xFF, width >> 8,
                            width & 0xFF, int{components}})
    out.push_back(static_cast<std::uint8_t>(byte));
  for (std::uint8_t i = 1; i <= components; ++i) out.insert(out.end(), {i, 0x11, 0});
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}
static void push_claim_big_endian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// A JPEG 2000 codestream's start and its size marker, 8 bits a component.
std::vector<std::uint8_t> jpx_codestream_claiming(std::uint32_t width, std::uint32_t height, std::uint16_t components) {
  std::vector<std::uint8_t> out = {0xFF, 0x4F, 0xFF, 0x51};
  push_claim_big_endian(out, 38 + 3 * components, 2);
  push_claim_big_endian(out, 0, 2);
  // The tile size repeats the picture size with zero offsets, so one tile covers everything.
  for (std::uint32_t value : {width, height, 0u, 0u, width, height, 0u, 0u}) push_claim_big_endian(out, value, 4);
  push_claim_big_endian(out, components, 2);
  // Depth is stored less one, so 7 means 8 bits; the ones mean no subsampling.
  for (std::uint16_t i = 0; i < components; ++i) out.insert(out.end(), {7, 1, 1});
  out.insert(out.end(), {0xFF, 0x90, 0x00, 0x0A});
  return out;
}

}  // namespace vellum::testsupport
