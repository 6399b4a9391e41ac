/*
 * Builds an archive in one growing byte buffer. Adding an entry appends its local header, name and
 * data at once and keeps a record of its sizes, CRC and offset; finishing walks those records to
 * write the central directory and the end record behind the data. The records tie the two steps
 * together, and their order is the order of the directory. Lengths are tested against the 16-bit
 * and 32-bit field limits before they are narrowed.
 */
#include "vellum/zip/zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "vellum/util/fatal.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::zip {

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kMaxNameLength = 0xFFFF;
constexpr std::size_t kMaxEntries = 0xFFFF;
constexpr std::uint16_t kVersion = 20;
// Bit 11 of the ZIP flags, which tells readers that the name is UTF-8. It is set for ASCII names
// too, and the name's bytes are written just as the caller passed them.
constexpr std::uint16_t kUtf8Names = 0x0800;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low byte first, as ZIP wants it: 0x04034B50 goes out as 50 4B 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void put_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// zlib counts input in a uInt, so the data is fed in pieces of at most 1 GiB while the running
// value carries over. Empty data skips the loop and gives 0.
std::uint32_t crc_of(std::span<const std::uint8_t> data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < data.size()) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - done, 1u << 30));
    crc = crc32(crc, data.data() + done, chunk);
    done += chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

// A finished raw deflate stream (no zlib header or trailer) at level 6. In-memory deflation
// cannot fail short of running out of memory, which is no state to carry on from.
std::vector<std::uint8_t> raw_deflate(std::span<const std::uint8_t> data) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw util::FatalInternalError("deflate could not be set up");
  // The bound makes room for the usual case in one allocation; the loop below still grows the
  // buffer if it fills. The size is capped first because uLong has 32 bits on some platforms.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(std::min<std::size_t>(data.size(), kMax32))) +
                                64);
  std::size_t in_done = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && in_done < data.size()) {
      const auto chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - in_done, 1u << 30));
      stream.next_in = const_cast<Bytef*>(data.data() + in_done);
      stream.avail_in = chunk;
      in_done += chunk;
    }
    if (stream.total_out >= out.size()) out.resize(out.size() * 2);
    const std::size_t room = out.size() - stream.total_out;
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
    // Z_FINISH waits until the last piece is loaded and used up. Five bytes take one pass to read
    // and a second to finish; empty data finishes on the first pass.
    const int flush = in_done == data.size() && stream.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH;
    status = deflate(&stream, flush);
    // Z_BUF_ERROR means no progress was possible this time, and the next pass brings more input or
    // room. Other codes end the work, after zlib's state is freed.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      deflateEnd(&stream);
      throw util::FatalInternalError("deflate failed");
    }
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

ZipError too_large() { return ZipError{ZipError::Kind::TooLarge}; }

}  // namespace

std::string ZipError::message() const {
  switch (kind) {
    case Kind::NameTooLong: return "ZIP entry name is too long (" + util::format_uint(name_length) + " bytes)";
    case Kind::TooLarge: return "ZIP archive is too large without ZIP64";
    case Kind::DuplicateName: return "two files in one ZIP archive would both be named " + name;
  }
  return "ZIP archive is too large without ZIP64";
}

std::expected<void, ZipError> zip_add_entry(ZipWriter& writer, std::string_view name,
                                            std::span<const std::uint8_t> data, bool deflate) {
  if (name.size() > kMaxNameLength) return std::unexpected(ZipError{ZipError::Kind::NameTooLong, name.size(), {}});
  // Compares with each earlier name, so adding n entries costs about n squared comparisons. Both
  // name checks come before any byte is written.
  for (const auto& entry : writer.entries_) {
    if (entry.name == name) return std::unexpected(ZipError{ZipError::Kind::DuplicateName, 0, std::string(name)});
  }
  const std::uint32_t crc = crc_of(data);
  std::vector<std::uint8_t> packed;
  if (deflate) packed = raw_deflate(data);
  const std::span<const std::uint8_t> stored = deflate ? std::span<const std::uint8_t>(packed) : data;
  // The present buffer size becomes this entry's offset, so it must fit 32 bits as well. The casts
  // below rely on this test.
  if (data.size() > kMax32 || stored.size() > kMax32 || writer.output_.size() > kMax32)
    return std::unexpected(too_large());

  ZipWriter::Entry entry;
  entry.name = std::string(name);
  entry.crc = crc;
  entry.compressed_size = static_cast<std::uint32_t>(stored.size());
  entry.uncompressed_size = static_cast<std::uint32_t>(data.size());
  entry.local_header_offset = static_cast<std::uint32_t>(writer.output_.size());
  entry.deflated = deflate;

  auto& out = writer.output_;
  out.reserve(out.size() + 30 + name.size() + stored.size());
  put32(out, 0x04034B50);
  put16(out, kVersion);
  put16(out, kUtf8Names);
  put16(out, deflate ? 8 : 0);
  put16(out, kZipTime);
  put16(out, kZipDate);
  put32(out, entry.crc);
  put32(out, entry.compressed_size);
  put32(out, entry.uncompressed_size);
  put16(out, static_cast<std::uint16_t>(name.size()));
  put16(out, 0);
  put_bytes(out, name);
  out.insert(out.end(), stored.begin(), stored.end());
  // By now the entry's bytes are in the buffer but its record is not, so after this error data and
  // records no longer match.
  if (out.size() > kMax32) return std::unexpected(too_large());
  writer.entries_.push_back(std::move(entry));
  return {};
}

std::expected<std::vector<std::uint8_t>, ZipError> zip_finish(ZipWriter&& writer) {
  if (writer.entries_.size() > kMaxEntries) return std::unexpected(too_large());
  auto out = std::move(writer.output_);
  const std::uint64_t directory_start = out.size();
  if (directory_start > kMax32) return std::unexpected(too_large());
  for (const auto& entry : writer.entries_) {
    put32(out, 0x02014B50);
    put16(out, kVersion);
    put16(out, kVersion);
    put16(out, kUtf8Names);
    put16(out, entry.deflated ? 8 : 0);
    put16(out, kZipTime);
    put16(out, kZipDate);
    put32(out, entry.crc);
    put32(out, entry.compressed_size);
    put32(out, entry.uncompressed_size);
    put16(out, static_cast<std::uint16_t>(entry.name.size()));
    put16(out, 0);  // extra field
    put16(out, 0);  // comment
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, entry.local_header_offset);
    put_bytes(out, entry.name);
  }
  // Tested before the directory's size and start are narrowed for the end record.
  if (out.size() > kMax32) return std::unexpected(too_large());
  const auto count = static_cast<std::uint16_t>(writer.entries_.size());
  const auto directory_size = static_cast<std::uint32_t>(out.size() - directory_start);
  put32(out, 0x06054B50);
  put16(out, 0);
  put16(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, directory_size);
  put32(out, static_cast<std::uint32_t>(directory_start));
  put16(out, 0);
  writer.entries_.clear();
  return out;
}

}  // namespace vellum::zip
