#include "vellum/doc/page_decoding.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "picture_headers.hpp"
#include "vellum/doc/limits.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::doc {

namespace {

using pdf::Array;
using pdf::Dictionary;
using pdf::Object;
using pdf::ObjectRef;

static_assert(pdf::kMaxDecodedStream % (std::size_t{1} << 20) == 0, "the sentences say the bound in MiB");
static_assert(kMaxPageDecodedBytes % (std::uint64_t{1} << 30) == 0, "the sentences say the bound in GiB");

// The most bytes a filter makes of one byte, for the filters decoded here: deflate's longest
// match from the fewest bits, an LZW code of nine bits for a string as long as the table
// allows, a run of 128 from two bytes, "z" for four zeros. Predictors never add bytes.
std::optional<std::uint64_t> expansion_of(std::string_view filter) {
  if (filter == "FlateDecode" || filter == "Fl") return 1032;
  if (filter == "LZWDecode" || filter == "LZW") return 4096;
  if (filter == "RunLengthDecode" || filter == "RL") return 128;
  if (filter == "ASCII85Decode" || filter == "A85") return 4;
  if (filter == "ASCIIHexDecode" || filter == "AHx" || filter == "Crypt") return 1;
  return std::nullopt;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// The filters of a stream that are decoded here, up to the first that is not, with their
// parameters; `all` when every one of them is.
struct DecodedFilters {
  Array filters;
  Array parms;
  bool all = true;
  std::uint64_t expansion = 1;
  std::string codec;  // the first filter not decoded here
};

DecodedFilters decoded_filters(const pdf::Document& doc, const pdf::Stream& stream) {
  DecodedFilters out;
  const Object* filter = stream.dict.get("Filter");
  if (!filter) return out;
  const Object& filters = doc.resolve(*filter);
  const Object* parms_value = stream.dict.get("DecodeParms");
  const Object* parms = parms_value ? &doc.resolve(*parms_value) : nullptr;
  const Array* list = filters.as_array();
  const std::size_t count = list ? list->size() : 1;
  for (std::size_t i = 0; i < count; ++i) {
    const Object& one = list ? doc.resolve((*list)[i]) : filters;
    const pdf::Name* name = one.as_name();
    const std::optional<std::uint64_t> expansion = name ? expansion_of(name->bytes) : std::nullopt;
    if (!expansion) {
      out.all = false;
      if (name) out.codec = name->bytes;
      break;
    }
    out.filters.push_back(one);
    const Object* own = parms && parms->as_array()
                            ? (i < parms->as_array()->size() ? &(*parms->as_array())[i] : nullptr)
                            : (i == 0 ? parms : nullptr);
    out.parms.push_back(own ? *own : Object());
    out.expansion = saturating_product(out.expansion, *expansion);
  }
  return out;
}

// A picture's codec: the raster it makes is what a renderer holds, whatever data it is given.
bool picture_codec(std::string_view filter) {
  return filter == "DCTDecode" || filter == "DCT" || filter == "JPXDecode" || filter == "JBIG2Decode" ||
         filter == "CCITTFaxDecode" || filter == "CCF";
}
std::optional<detail::Codestream> codestream_of(std::string_view filter) {
  if (filter == "DCTDecode" || filter == "DCT") return detail::Codestream::Jpeg;
  if (filter == "JPXDecode") return detail::Codestream::Jpx;
  return std::nullopt;
}
bool is_picture(const pdf::Stream& stream) {
  const Object* subtype = stream.dict.get("Subtype");
  return subtype && subtype->is_name("Image");
}

// The components a colour space gives each pixel; 0 when it does not say.
std::uint32_t components_of_space(const pdf::Document& doc, const Object& value) {
  const Object* object = doc.follow(value);
  if (!object) return 0;
  const pdf::Name* name = object->as_name();
  const Array* family = object->as_array();
  if (family && !family->empty()) name = doc.resolve((*family)[0]).as_name();
  if (!name) return 0;
  const std::string_view space = name->bytes;
  if (space == "DeviceGray" || space == "G" || space == "CalGray" || space == "Indexed" || space == "I" ||
      space == "Separation" || space == "Pattern")
    return 1;
  if (space == "DeviceRGB" || space == "RGB" || space == "CalRGB" || space == "Lab") return 3;
  if (space == "DeviceCMYK" || space == "CMYK") return 4;
  if (space == "DeviceN" && family && family->size() > 1) {
    const Array* names = doc.resolve((*family)[1]).as_array();
    return names ? static_cast<std::uint32_t>(std::min<std::size_t>(names->size(), 32)) : 0;
  }
  if (space == "ICCBased" && family && family->size() > 1) {
    const Object* profile = doc.follow((*family)[1]);
    const Dictionary* dict = profile ? profile->dict_or_stream_dict() : nullptr;
    const std::optional<std::int64_t> n = dict ? dict->integer_at(doc, "N") : std::nullopt;
    return n && *n > 0 && *n <= 32 ? static_cast<std::uint32_t>(*n) : 0;
  }
  return 0;
}

// The larger of the rasters a picture's dictionary and its codestream's header claim, each
// taking from the other what it does not say.
std::uint64_t picture_raster(const pdf::Document& doc, const Dictionary& dict,
                             const std::optional<detail::RasterClaim>& header) {
  const auto bounded = [](std::int64_t v, std::int64_t most) -> std::uint64_t {
    return v <= 0 ? 0 : static_cast<std::uint64_t>(std::min(v, most));
  };
  const Object* mask = dict.get("ImageMask");
  const bool image_mask = mask && doc.resolve(*mask).as_bool() && *doc.resolve(*mask).as_bool();
  const Object* space = dict.get("ColorSpace");
  std::uint64_t components = image_mask ? 1 : (space ? components_of_space(doc, *space) : 0);
  std::uint64_t bits = image_mask ? 1 : bounded(dict.integer_at(doc, "BitsPerComponent").value_or(0), 16);
  const std::uint64_t header_components = header ? header->components : 0;
  const std::uint64_t header_bits = header ? std::min<std::uint64_t>(header->bits, 16) : 0;
  const auto either = [](std::uint64_t first, std::uint64_t second, std::uint64_t otherwise) {
    return first ? first : (second ? second : otherwise);
  };
  const std::uint64_t own =
      detail::raster_bytes(bounded(dict.integer_at(doc, "Width").value_or(0), INT64_MAX),
                           bounded(dict.integer_at(doc, "Height").value_or(0), INT64_MAX),
                           either(components, header_components, 1), either(bits, header_bits, 8));
  if (!header) return own;
  return std::max(own, detail::raster_bytes(header->width, header->height, either(header_components, components, 1),
                                            either(header_bits, bits, 8)));
}

// What a page draws, found once each: its content streams, and every other stream it draws
// with what it is, for the sentences.
class DrawnStreams {
 public:
  explicit DrawnStreams(const pdf::Document& doc) : doc_(doc) {}

  std::vector<ObjectRef> content;
  std::vector<std::pair<ObjectRef, const char*>> drawn;
  std::set<ObjectRef> drawing;  // those of drawn that are content themselves

  void page(const Dictionary& page) {
    if (const Object* contents = page.get("Contents")) {
      const Object& value = doc_.resolve(*contents);
      if (const Array* list = value.as_array()) {
        for (const Object& item : *list) content_stream(item);
      } else {
        content_stream(*contents);
      }
    }
    // The page's own Resources, else the nearest ancestor's.
    const Dictionary* node = &page;
    for (int level = 0; node && level <= kMaxPageTreeLevels; ++level) {
      if (const Dictionary* resources = node->dict_at(doc_, "Resources")) {
        pending_.push_back(resources);
        break;
      }
      node = node->dict_at(doc_, "Parent");
    }
    if (const Array* annots = page.array_at(doc_, "Annots")) {
      for (const Object& annot : *annots) {
        const Dictionary* dict = dict_of(annot);
        const Dictionary* appearances = dict ? dict->dict_at(doc_, "AP") : nullptr;
        const Object* normal = appearances ? appearances->get("N") : nullptr;
        if (!normal) continue;
        if (const Dictionary* states = doc_.resolve(*normal).as_dict()) {
          for (std::size_t i = 0; i < states->size(); ++i) form(states->value_at(i), "an annotation's appearance");
        } else {
          form(*normal, "an annotation's appearance");
        }
      }
    }
    while (!pending_.empty()) {
      const Dictionary* resources = pending_.back();
      pending_.pop_back();
      walk_resources(*resources);
    }
  }

 private:
  // The object a value stands for, once: nothing for a reference seen before.
  const Object* first_visit(const Object& value) {
    if (const std::optional<ObjectRef> ref = value.as_reference()) {
      if (!seen_.insert(*ref).second) return nullptr;
    }
    return doc_.follow(value);
  }
  const Dictionary* dict_of(const Object& value) {
    const Object* object = first_visit(value);
    return object ? object->dict_or_stream_dict() : nullptr;
  }
  // A stream the page draws, recorded under its reference (streams are indirect objects).
  const pdf::Stream* stream(const Object& value, const char* what) {
    const std::optional<ObjectRef> ref = value.as_reference();
    if (!ref) return nullptr;
    const Object* object = first_visit(value);
    const pdf::Stream* found = object ? object->as_stream() : nullptr;
    if (found) drawn.emplace_back(*ref, what);
    return found;
  }
  void content_stream(const Object& value) {
    const std::optional<ObjectRef> ref = value.as_reference();
    const Object* object = ref && content_seen_.insert(*ref).second ? doc_.follow(value) : nullptr;
    if (object && object->as_stream()) content.push_back(*ref);
  }
  // A content stream of its own with its own resources: a form, a tiling pattern, a soft mask's
  // group, a glyph procedure's font.
  void form(const Object& value, const char* what) {
    if (const pdf::Stream* found = stream(value, what)) {
      drawing.insert(*value.as_reference());
      resources_of(found->dict);
    }
  }
  void resources_of(const Dictionary& dict) {
    if (const Dictionary* resources = dict.dict_at(doc_, "Resources")) pending_.push_back(resources);
  }
  template <typename Each>
  void each_entry(const Dictionary& resources, std::string_view category, Each&& each) {
    const Dictionary* entries = resources.dict_at(doc_, category);
    if (!entries) return;
    for (std::size_t i = 0; i < entries->size(); ++i) each(entries->value_at(i));
  }

  void walk_resources(const Dictionary& resources) {
    each_entry(resources, "XObject", [&](const Object& value) {
      const Object* object = doc_.follow(value);
      const pdf::Stream* found = object ? object->as_stream() : nullptr;
      if (!found) return;
      if (found->dict.get("Subtype") && found->dict.get("Subtype")->is_name("Form")) {
        form(value, "a form");
        return;
      }
      if (!stream(value, "an image")) return;
      for (const char* key : {"SMask", "Mask"}) {
        if (const Object* mask = found->dict.get(key)) stream(*mask, "an image's mask");
      }
      if (const Object* space = found->dict.get("ColorSpace")) colour_space(*space);
    });
    each_entry(resources, "Pattern", [&](const Object& value) {
      const Object* object = doc_.follow(value);
      if (object && object->as_stream()) {
        form(value, "a pattern");
      } else if (const Dictionary* pattern = dict_of(value)) {
        if (const Object* shaded = pattern->get("Shading")) shading(*shaded);
        if (const Object* state = pattern->get("ExtGState")) graphics_state(*state);
      }
    });
    each_entry(resources, "Shading", [&](const Object& value) { shading(value); });
    each_entry(resources, "Font", [&](const Object& value) { font(value, 0); });
    each_entry(resources, "ExtGState", [&](const Object& value) { graphics_state(value); });
    each_entry(resources, "ColorSpace", [&](const Object& value) { colour_space(value); });
  }

  void shading(const Object& value) {
    const Object* object = doc_.follow(value);
    if (!object) return;
    const Dictionary* dict = object->dict_or_stream_dict();
    if (object->as_stream()) {
      stream(value, "a shading");
    } else if (!first_visit(value)) {
      return;
    }
    if (!dict) return;
    if (const Object* fn = dict->get("Function")) function(*fn);
    if (const Object* space = dict->get("ColorSpace")) colour_space(*space);
  }

  void function(const Object& value) {
    const Object* object = doc_.follow(value);
    if (!object) return;
    if (const Array* list = object->as_array()) {
      if (value.as_reference() && !first_visit(value)) return;
      for (const Object& item : *list) function(item);
      return;
    }
    if (object->as_stream()) {
      stream(value, "a function");
    } else if (const Dictionary* dict = dict_of(value)) {
      if (const Array* parts = dict->array_at(doc_, "Functions"))
        for (const Object& part : *parts) function(part);
    }
  }

  void colour_space(const Object& value) {
    const Object* object = doc_.follow(value);
    const Array* family = object ? object->as_array() : nullptr;
    if (!family || (value.as_reference() && !first_visit(value))) return;
    // The streams of the family's parameters: an ICC profile, a lookup table, a tint function;
    // the spaces within it in turn.
    for (std::size_t i = 1; i < family->size(); ++i) {
      const Object& item = (*family)[i];
      const Object* inner = doc_.follow(item);
      if (!inner) continue;
      if (inner->as_stream()) {
        stream(item, "a colour space");
      } else if (inner->as_array()) {
        colour_space(item);
      } else if (inner->as_dict() && inner->as_dict()->get("FunctionType")) {
        function(item);
      }
    }
  }

  void graphics_state(const Object& value) {
    const Dictionary* state = dict_of(value);
    if (!state) return;
    if (const Dictionary* mask = state->dict_at(doc_, "SMask")) {
      if (const Object* group = mask->get("G")) form(*group, "a soft mask");
      if (const Object* transfer = mask->get("TR")) function(*transfer);
    }
    for (const char* key : {"TR", "TR2", "BG", "BG2", "UCR", "UCR2"}) {
      if (const Object* fn = state->get(key)) function(*fn);
    }
  }

  void font(const Object& value, int level) {
    const Dictionary* dict = dict_of(value);
    if (!dict) return;
    for (const char* key : {"ToUnicode", "Encoding"}) {
      if (const Object* mapping = dict->get(key)) stream(*mapping, "a font");
    }
    if (const Dictionary* descriptor = dict->dict_at(doc_, "FontDescriptor")) {
      for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
        if (const Object* program = descriptor->get(key)) stream(*program, "a font");
      }
    }
    if (const Object* map = dict->get("CIDToGIDMap")) stream(*map, "a font");
    // A composite font's one descendant.
    if (const Array* descendants = dict->array_at(doc_, "DescendantFonts"); descendants && level == 0) {
      for (const Object& descendant : *descendants) font(descendant, level + 1);
    }
    if (const Dictionary* procs = dict->dict_at(doc_, "CharProcs")) {
      for (std::size_t i = 0; i < procs->size(); ++i) {
        if (stream(procs->value_at(i), "a glyph of a font")) drawing.insert(*procs->value_at(i).as_reference());
      }
      resources_of(*dict);
    }
  }

  const pdf::Document& doc_;
  std::set<ObjectRef> seen_;
  std::set<ObjectRef> content_seen_;
  std::vector<const Dictionary*> pending_;
};

// The objects of a document as copies: each read with a look at the document's own (which reads
// an object not read yet without keeping it there, and the file aside), kept here instead.
class LookedCopies final : public pdf::ObjectSource {
 public:
  explicit LookedCopies(pdf::Document document) : document_(std::move(document)) {}
  Object load(ObjectRef ref) override {
    Object copy;
    document_.objects.look(ref, [&copy](const Object& object) { copy = object; });
    return copy;
  }

 private:
  pdf::Document document_;
};

std::string page_sentence(std::uint32_t page_index) {
  return "page " + util::format_uint(std::uint64_t{page_index} + 1) + " is not drawn: ";
}

}  // namespace

PageDecoding::PageDecoding(pdf::Document document) : document_(std::move(document)), pages_(document_) {}

const pdf::Document& PageDecoding::reading() {
  if (reading_ && pages_read_ < kPagesPerReading) return *reading_;
  reading_.reset();
  // The references are taken anew for each set of copies rather than kept beside the one the
  // copies hold (a long file's tens of thousands of them).
  std::vector<ObjectRef> refs;
  refs.reserve(document_.objects.size());
  for (auto it = document_.objects.begin(); it != document_.objects.end(); ++it) refs.push_back(it.ref());
  pdf::Document copies;
  copies.version = document_.version;
  copies.trailer = document_.trailer;
  copies.max_object_number = document_.max_object_number;
  copies.objects = pdf::ObjectTable(std::move(refs), std::make_shared<LookedCopies>(document_));
  reading_.emplace(std::move(copies));
  pages_read_ = 0;
  return *reading_;
}

const std::optional<std::string>& PageDecoding::refusal(std::uint32_t page_index) {
  auto found = verdicts_.find(page_index);
  if (found == verdicts_.end()) found = verdicts_.emplace(page_index, judge(page_index)).first;
  return found->second;
}

PageDecoding::Size& PageDecoding::size_of(ObjectRef ref, const pdf::Stream& stream) {
  auto [place, fresh] = sizes_.try_emplace(ref);
  if (!fresh) return place->second;
  const DecodedFilters filters = decoded_filters(*reading_, stream);
  if (is_picture(stream) && picture_codec(filters.codec)) {
    // Counted by its raster; the header is read here when the data is stored as the codec
    // takes it, and while the filters before the codec are decoded otherwise.
    if (!filters.filters.empty()) {
      place->second.bytes = UINT64_MAX;
      return place->second;
    }
    std::optional<detail::RasterClaim> claim;
    if (const auto kind = codestream_of(filters.codec)) {
      detail::CodestreamHeader header(*kind);
      header.feed(stream.view());
      claim = header.claim();
    }
    place->second.bytes = std::max<std::uint64_t>(stream.view().size(), picture_raster(*reading_, stream.dict, claim));
    place->second.exact = true;
    return place->second;
  }
  place->second.bytes = saturating_product(stream.view().size(), filters.expansion);
  place->second.exact = filters.filters.empty();
  return place->second;
}

PageDecoding::Size& PageDecoding::measured(ObjectRef ref, const pdf::Stream& stream, bool content) {
  Size& size = size_of(ref, stream);
  const bool scan = content && !inline_images_.contains(ref);
  if (size.exact && !scan) return size;
  // A content stream is read for its inline images as it is counted.
  detail::InlineImages inlines;
  if (size.exact) {
    inlines.feed(stream.view());
    inlines.finish();
    inline_images_[ref] = {inlines.largest(), inlines.total()};
    return size;
  }
  // The filters decoded here, without those after them; their output counted and dropped, one
  // byte past the bound being enough to know.
  const DecodedFilters filters = decoded_filters(*reading_, stream);
  const bool picture = is_picture(stream) && picture_codec(filters.codec);
  std::optional<detail::CodestreamHeader> header;
  if (const auto kind = picture ? codestream_of(filters.codec) : std::nullopt) header.emplace(*kind);
  bool header_open = header.has_value();
  pdf::Stream decoded_part;
  decoded_part.data = stream.data;
  decoded_part.dict.set("Filter", Object(filters.filters));
  decoded_part.dict.set("DecodeParms", Object(filters.parms));
  std::uint64_t count = 0;
  const auto counted = pdf::decode_stream_to(*reading_, decoded_part, [&](std::span<const std::uint8_t> data) {
    count += data.size();
    if (scan) inlines.feed(data);
    if (header_open) header_open = header->feed(data);
    return count <= pdf::kMaxDecodedStream;
  });
  // A decoder that stops at damaged data made what was counted (a renderer makes the same of
  // it); one refused for its size (the data past the bound, predictor rows too wide to hold)
  // counts as past the bound.
  if (!counted && counted.error().message().find("larger than") != std::string::npos)
    count = std::max<std::uint64_t>(count, pdf::kMaxDecodedStream + 1);
  size.bytes = picture
                   ? std::max(count, picture_raster(*reading_, stream.dict, header ? header->claim() : std::nullopt))
                   : count;
  size.exact = true;
  if (scan) {
    inlines.finish();
    inline_images_[ref] = {inlines.largest(), inlines.total()};
  }
  return size;
}

std::optional<std::string> PageDecoding::judge(std::uint32_t page_index) {
  const std::optional<ObjectRef> ref = pages_.page(document_, page_index);
  if (!ref) return std::nullopt;
  const pdf::Document& doc = reading();
  ++pages_read_;
  const Object* page = doc.find(*ref);
  const Dictionary* dict = page ? page->as_dict() : nullptr;
  if (!dict) return std::nullopt;
  DrawnStreams streams(doc);
  streams.page(*dict);
  const auto stream_at = [&](ObjectRef ref) { return doc.find(ref)->as_stream(); };
  const std::string mib = util::format_uint(pdf::kMaxDecodedStream >> 20) + " MiB";

  // The inline images of a stream that is content, read with it once it is within the bound.
  std::uint64_t inline_total = 0;
  const auto inline_largest = [&](ObjectRef ref) {
    measured(ref, *stream_at(ref), true);
    const auto [largest, total] = inline_images_.at(ref);
    inline_total = inline_total > UINT64_MAX - total ? UINT64_MAX : inline_total + total;
    return largest;
  };

  // Each stream alone.
  for (ObjectRef ref : streams.content) {
    if (size_of(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream &&
        measured(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream)
      return page_sentence(page_index) + "its content decodes to more than " + mib;
  }
  for (ObjectRef ref : streams.content) {
    if (inline_largest(ref) > pdf::kMaxDecodedStream)
      return page_sentence(page_index) + "an image in its content decodes to more than " + mib;
  }
  for (const auto& [ref, what] : streams.drawn) {
    const std::string object = " (object " + util::format_uint(ref.number) + ")";
    if (size_of(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream &&
        measured(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream)
      return page_sentence(page_index) + what + " it draws" + object + " decodes to more than " + mib;
    if (streams.drawing.contains(ref) && inline_largest(ref) > pdf::kMaxDecodedStream)
      return page_sentence(page_index) + "an image in " + what + " it draws" + object + " decodes to more than " + mib;
  }
  // Together: measured where their bounds alone do not settle it, the largest first. Every
  // stream is within the bound by now, so the sum cannot wrap.
  const auto within = [&](const std::vector<ObjectRef>& refs, std::uint64_t bound) {
    std::vector<ObjectRef> order = refs;
    std::sort(order.begin(), order.end(), [&](ObjectRef a, ObjectRef b) {
      return size_of(a, *stream_at(a)).bytes > size_of(b, *stream_at(b)).bytes;
    });
    std::uint64_t total = 0;
    for (ObjectRef ref : refs) total += size_of(ref, *stream_at(ref)).bytes;
    for (ObjectRef ref : order) {
      if (total <= bound) return true;
      const std::uint64_t before = size_of(ref, *stream_at(ref)).bytes;
      total = total - before + measured(ref, *stream_at(ref)).bytes;
    }
    return total <= bound;
  };
  if (!within(streams.content, pdf::kMaxDecodedStream))
    return page_sentence(page_index) + "its content decodes to more than " + mib;
  std::vector<ObjectRef> all = streams.content;
  for (const auto& drawn : streams.drawn) all.push_back(drawn.first);
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  if (inline_total > kMaxPageDecodedBytes || !within(all, kMaxPageDecodedBytes - inline_total))
    return page_sentence(page_index) + "what it draws decodes to more than " +
           util::format_uint(kMaxPageDecodedBytes >> 30) + " GiB in all";
  return std::nullopt;
}

}  // namespace vellum::doc
