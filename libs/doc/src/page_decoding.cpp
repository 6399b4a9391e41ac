#include "vellum/doc/page_decoding.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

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

// What a page draws, found once each: its content streams, and every other stream it draws
// with what it is, for the sentences.
class DrawnStreams {
 public:
  explicit DrawnStreams(const pdf::Document& doc) : doc_(doc) {}

  std::vector<ObjectRef> content;
  std::vector<std::pair<ObjectRef, const char*>> drawn;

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
    if (const pdf::Stream* found = stream(value, what)) resources_of(found->dict);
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
      for (std::size_t i = 0; i < procs->size(); ++i) stream(procs->value_at(i), "a glyph of a font");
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
  if (refs_.empty()) {
    refs_.reserve(document_.objects.size());
    for (auto it = document_.objects.begin(); it != document_.objects.end(); ++it) refs_.push_back(it.ref());
  }
  reading_.reset();
  pdf::Document copies;
  copies.version = document_.version;
  copies.trailer = document_.trailer;
  copies.max_object_number = document_.max_object_number;
  copies.objects = pdf::ObjectTable(refs_, std::make_shared<LookedCopies>(document_));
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
  place->second.bytes = saturating_product(stream.view().size(), filters.expansion);
  place->second.exact = filters.filters.empty();
  return place->second;
}

PageDecoding::Size& PageDecoding::measured(ObjectRef ref, const pdf::Stream& stream) {
  Size& size = size_of(ref, stream);
  if (size.exact) return size;
  // The filters decoded here, without those after them; their output counted and dropped, one
  // byte past the bound being enough to know.
  const DecodedFilters filters = decoded_filters(*reading_, stream);
  pdf::Stream decoded_part;
  decoded_part.data = stream.data;
  decoded_part.dict.set("Filter", Object(filters.filters));
  decoded_part.dict.set("DecodeParms", Object(filters.parms));
  std::uint64_t count = 0;
  const auto counted = pdf::decode_stream_to(*reading_, decoded_part, [&count](std::span<const std::uint8_t> data) {
    count += data.size();
    return count <= pdf::kMaxDecodedStream;
  });
  // A decoder that stops at damaged data made what was counted (a renderer makes the same of
  // it); one refused for its size (the data past the bound, predictor rows too wide to hold)
  // counts as past the bound.
  if (!counted && counted.error().message().find("larger than") != std::string::npos)
    count = std::max<std::uint64_t>(count, pdf::kMaxDecodedStream + 1);
  size.bytes = count;
  size.exact = true;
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

  // Each stream alone.
  for (ObjectRef ref : streams.content) {
    if (size_of(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream &&
        measured(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream)
      return page_sentence(page_index) + "its content decodes to more than " + mib;
  }
  for (const auto& [ref, what] : streams.drawn) {
    if (size_of(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream &&
        measured(ref, *stream_at(ref)).bytes > pdf::kMaxDecodedStream)
      return page_sentence(page_index) + what + " it draws (object " + util::format_uint(ref.number) +
             ") decodes to more than " + mib;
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
  if (!within(all, kMaxPageDecodedBytes))
    return page_sentence(page_index) + "what it draws decodes to more than " +
           util::format_uint(kMaxPageDecodedBytes >> 30) + " GiB in all";
  return std::nullopt;
}

}  // namespace vellum::doc
