// Image XObjects a row at a time: reading, reduction and the photographic test.

#include "vellum/images/rows.hpp"

#include <algorithm>
#include <cmath>

#include "image_kind.hpp"
#include "vellum/images/jpeg.hpp"
#include "vellum/pdf/reader.hpp"

namespace vellum::images {

namespace {

// Chunks of decoded data into whole rows: handed on in place where a chunk holds them, else
// gathered first.
class RowAssembler {
 public:
  // Keeps a reference to row, so the function passed in must outlive the assembler.
  RowAssembler(std::size_t row_bytes, std::uint64_t total, const RowFn& row)
      : row_bytes_(row_bytes), total_(total), row_(row) {
    pending_.reserve(row_bytes);
  }
  // False to stop: more data than the rows hold, or the row consumer stopped.
  bool add(std::span<const std::uint8_t> data) {
    // count_ never exceeds total_, so the subtraction cannot wrap. A chunk that is too long is
    // refused whole, before any of its rows are handed on.
    if (data.size() > total_ - count_) {
      overflow_ = true;
      return false;
    }
    count_ += data.size();
    gave_ = gave_ || !data.empty();
    while (!data.empty()) {
      // In-place rows are possible only with nothing pending, or bytes would change order. With
      // 111-byte rows, a 250-byte chunk gives two rows directly and leaves 28 bytes pending; the
      // next chunk's first 83 bytes complete the third.
      if (pending_.empty() && data.size() >= row_bytes_) {
        if (!give(data.first(row_bytes_))) return false;
        data = data.subspan(row_bytes_);
        continue;
      }
      const std::size_t take = std::min(row_bytes_ - pending_.size(), data.size());
      pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
      data = data.subspan(take);
      if (pending_.size() == row_bytes_) {
        if (!give(pending_)) return false;
        pending_.clear();
      }
    }
    return true;
  }
  bool complete() const { return count_ == total_; }
  bool overflowed() const { return overflow_; }
  bool stopped() const { return stopped_; }
  // True even if only part of a row has arrived, so it can be true before the consumer has seen a
  // row.
  bool gave_anything() const { return gave_; }

 private:
  // Records that the consumer stopped, which lets ImageRows::read tell that apart from failing
  // filters.
  bool give(std::span<const std::uint8_t> row) {
    if (row_(row)) return true;
    stopped_ = true;
    return false;
  }
  std::size_t row_bytes_;
  std::uint64_t total_;
  const RowFn& row_;
  std::vector<std::uint8_t> pending_;
  std::uint64_t count_ = 0;
  bool overflow_ = false;
  bool stopped_ = false;
  bool gave_ = false;
};

constexpr JpegDecodeOptions kImageJpeg{.four_components = FourComponents::ToRgb, .limit = kMaxImageSamples};

}  // namespace

// Keeps a pointer to doc, which must outlive the result. For a JPEG the sizes and channel count
// come from its own header and not from the dictionary; for other images they come from the
// dictionary, and no samples are read yet.
std::optional<ImageRows> ImageRows::open(const pdf::Document& doc, const pdf::Stream& stream,
                                         std::optional<std::uint32_t> components) {
  const auto kind = detail::image_kind(stream.dict, components);
  if (!kind) return std::nullopt;
  ImageRows rows;
  rows.doc_ = &doc;
  rows.stream_ = stream;
  if (kind->coding == detail::Coding::Jpeg) {
    // Filters before the JPEG's own are undone; JPEG data that no filter wraps stays as stored.
    auto decoded = pdf::decode_stream(doc, stream);
    rows.jpeg_data_ = decoded ? pdf::SharedBytes(std::move(*decoded)) : stream.data;
    auto reader = JpegReader::open(rows.jpeg_data_.span(), kImageJpeg);
    if (!reader) return std::nullopt;
    rows.jpeg_ = true;
    rows.width_ = reader->width();
    rows.height_ = reader->height();
    rows.components_ = reader->channels();
    return rows;
  }
  if (!detail::sample_bytes(kind->width, kind->height, kind->components)) return std::nullopt;
  rows.width_ = kind->width;
  rows.height_ = kind->height;
  rows.components_ = kind->components;
  return rows;
}

// Opens a new reader on each call, so the rows can be read several times, each time from the top.
// The one buffer is reused, so a row is valid only during the callback.
bool ImageRows::read_jpeg(const RowFn& row) const {
  auto reader = JpegReader::open(jpeg_data_.span(), kImageJpeg);
  if (!reader) return false;
  std::vector<std::uint8_t> buffer(row_bytes());
  for (std::uint32_t y = 0; y < height_; ++y)
    if (!reader->read_row(buffer) || !row(buffer)) return false;
  return reader->finish();
}

bool ImageRows::read_samples(std::span<const std::uint8_t> bytes, const RowFn& row) const {
  const std::size_t stride = row_bytes();
  // An exact match is required, which also keeps every subspan below within bytes.
  if (detail::sample_bytes(width_, height_, components_) != bytes.size()) return false;
  for (std::uint32_t y = 0; y < height_; ++y)
    if (!row(bytes.subspan(std::size_t{y} * stride, stride))) return false;
  return true;
}

// Tries the filters first and falls back to the stored bytes if they fail. source_ remembers which
// one worked, so later reads take the same route. A false result can come after some rows have
// already been handed on.
bool ImageRows::read(const RowFn& row, const std::function<void()>& restart) {
  if (jpeg_) return read_jpeg(row);
  if (source_ == Source::Stored) return read_samples(stream_.view(), row);
  const std::uint64_t total = *detail::sample_bytes(width_, height_, components_);
  RowAssembler rows(row_bytes(), total, row);
  auto decoded =
      pdf::decode_stream_to(*doc_, stream_, [&rows](std::span<const std::uint8_t> data) { return rows.add(data); });
  if (decoded) {
    // Filters that succeed but give too few bytes are a failure, with no fallback to the stored
    // data.
    if (!rows.complete()) return false;
    source_ = Source::Decoded;
    return true;
  }
  // The fallback is only for filters that fail by themselves. It is not taken when the consumer
  // stopped, when there was too much data, or when an earlier read decoded in full.
  if (rows.stopped() || rows.overflowed() || source_ == Source::Decoded) return false;
  // The filters fail: the content is the data as stored.
  if (detail::sample_bytes(width_, height_, components_) != stream_.view().size()) return false;
  // Rows from the failed attempt may already be with the consumer, so it has to discard them
  // before row 0 comes again. Without a restart function the read fails instead of repeating rows.
  if (rows.gave_anything()) {
    if (!restart) return false;
    restart();
  }
  source_ = Source::Stored;
  return read_samples(stream_.view(), row);
}

// The weight tables are built from the clamped width_ and height_, so those members must be
// initialised before columns_ and rows_.
RowReducer::RowReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t components,
                       std::uint32_t width, std::uint32_t height, RowFn out)
    : width_(std::clamp<std::uint32_t>(width, 1, source_width)),
      height_(std::clamp<std::uint32_t>(height, 1, source_height)),
      components_(components),
      columns_(area_average_weights(source_width, width_)),
      rows_(area_average_weights(source_height, height_)),
      out_(std::move(out)),
      row_sum_(std::size_t{width_} * components),
      finished_(std::size_t{width_} * components) {}

// Takes the source rows in order, one per call, and passes on each destination row once its last
// source row is in. Only unfinished destination rows are held in memory. False means the consumer
// stopped.
bool RowReducer::add(std::span<const std::uint8_t> source) {
  const std::uint32_t k = source_row_++;
  const std::size_t n = components_;
  // The source row reduced horizontally first, then weighted into each destination row it
  // falls in (in source order, as the whole-image reduction adds them).
  for (std::uint32_t x = 0; x < width_; ++x) {
    const AxisWeights& horizontal = columns_[x];
    for (std::size_t c = 0; c < n; ++c) {
      float sum = 0.0f;
      for (std::size_t i = 0; i < horizontal.weights.size(); ++i)
        sum += source[(horizontal.first + i) * n + c] * horizontal.weights[i];
      row_sum_[x * n + c] = sum;
    }
  }
  // One source row can feed several destination rows. Reducing 4 rows to 3, source row 1 goes into
  // row 0 with weight 0.25 and into row 1 with 0.5.
  for (std::uint32_t y = first_open_; y < height_ && rows_[y].first <= k; ++y) {
    const std::size_t at = y - first_open_;
    // Destination rows are visited in order, so a new one is at most one past the end of open_ and
    // one new accumulator is enough.
    if (at == open_.size()) open_.emplace_back(row_sum_.size(), 0.0f);
    const AxisWeights& vertical = rows_[y];
    if (k - vertical.first >= vertical.weights.size()) continue;
    const float wy = vertical.weights[k - vertical.first];
    std::vector<float>& accumulator = open_[at];
    for (std::size_t i = 0; i < accumulator.size(); ++i) accumulator[i] += row_sum_[i] * wy;
  }
  // A row is finished when the source rows taken reach the end of its weights. In the 4 to 3 case,
  // row 0 uses source rows 0 and 1, so it goes out once k is 1.
  while (!open_.empty() && first_open_ < height_ &&
         k + 1 >= rows_[first_open_].first + rows_[first_open_].weights.size()) {
    const std::vector<float>& accumulator = open_.front();
    // Rounding errors in the float sums can land just outside the byte range, so they are clamped
    // before the conversion.
    for (std::size_t i = 0; i < accumulator.size(); ++i)
      finished_[i] = static_cast<std::uint8_t>(std::clamp(std::round(accumulator[i]), 0.0f, 255.0f));
    open_.pop_front();
    ++first_open_;
    if (!out_(finished_)) return false;
  }
  return true;
}

// Looks at about 16384 evenly spaced pixels and calls the image photographic when they hold more
// than limit_ distinct colours. For 1000 x 1000, step_ is 61. A JPEG source counts as photographic
// from the start.
PhotographicTest::PhotographicTest(std::uint32_t width, std::uint32_t height, std::uint32_t components, bool from_jpeg)
    : width_(width),
      components_(components),
      pixels_(std::uint64_t{width} * height),
      step_(std::max<std::uint64_t>(pixels_ / 16384, 1)),
      limit_(components == 1 ? 128 : 256),
      from_jpeg_(from_jpeg),
      photographic_(from_jpeg) {}

void PhotographicTest::restart() {
  photographic_ = from_jpeg_;
  next_ = 0;
  row_ = 0;
  keys_.clear();
}

// Rows must come in order from the top, as the position is counted and not passed in. next_ is a
// pixel index in the whole image and can skip rows: at width 10 and step 61, the second sample is
// row 6, column 1.
void PhotographicTest::add(std::span<const std::uint8_t> row) {
  const std::uint64_t start = row_++ * width_;
  const std::uint64_t end = start + width_;
  for (; !photographic_ && next_ < pixels_ && next_ < end; next_ += step_) {
    const std::uint8_t* pixel = row.data() + (next_ - start) * components_;
    std::uint32_t key = 0;
    // Packs the components as base-256 digits, so equal keys mean equal colours for up to 4
    // components: 1, 2, 3 gives 66051.
    for (std::size_t c = 0; c < components_; ++c) key = key * 256u + pixel[c];
    keys_.insert(key);
    if (keys_.size() > limit_) photographic_ = true;
  }
}

// Empty when the rows cannot be read. A JPEG is answered without reading, so its data may still
// fail later.
std::optional<bool> rows_look_photographic(ImageRows& rows) {
  if (rows.from_jpeg()) return true;
  PhotographicTest test(rows.width(), rows.height(), rows.components(), false);
  const bool read = rows.read(
      [&test](std::span<const std::uint8_t> row) {
        // Goes on returning true after the test is decided: stopping would make read report
        // failure, and damage further down would go unnoticed.
        if (!test.decided()) test.add(row);
        return true;
      },
      [&test] { test.restart(); });
  if (!read) return std::nullopt;
  return test.photographic();
}

}  // namespace vellum::images
