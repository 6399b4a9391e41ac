// What writing a document in full and reading the file back gives, worked out in memory. Most
// objects read from a file already are as a read gives them and stay shared; only the others
// (those an operation changed or added) are made so.

#include <algorithm>
#include <cstring>

#include "reader_parts.hpp"
#include "vellum/pdf/reader.hpp"
#include "vellum/util/numbers.hpp"
#include "writer_parts.hpp"

namespace vellum::pdf {

namespace {

// Takes the value through the text the writer would put in the file, so digits that text does not
// hold are lost here as they would be on disk.
float real_as_read(float value) { return detail::real_of_text(util::format_real(value)); }

// Bits are compared because == calls 0.0 and -0.0 equal and a NaN unequal to itself.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// False for what a read cannot be told to give from here.
bool emulated(const Object& value) {
  switch (value.kind()) {
    // The writer puts #23 in place of a NUL, so such a name would read back as a different one.
    case Kind::Name: return value.as_name()->bytes.find('\0') == std::string::npos;
    case Kind::Array:
      return std::all_of(value.as_array()->begin(), value.as_array()->end(),
                         [](const Object& item) { return emulated(item); });
    case Kind::Dictionary:
    case Kind::Stream: {
      const Dictionary& dict = *value.dict_or_stream_dict();
      for (std::size_t i = 0; i < dict.size(); ++i)
        if (dict.keys()[i].find('\0') != std::string::npos || !emulated(dict.value_at(i))) return false;
      return true;
    }
    default: return true;
  }
}

bool dictionary_as_read(const Dictionary& dict);

// Must stay in step with make_as_read: anything that would change there has to answer false here,
// or the object is left as it was.
bool as_read(const Object& value) {
  switch (value.kind()) {
    case Kind::Real: return same_bits(*value.as_real(), real_as_read(*value.as_real()));
    case Kind::String: return value.as_string()->hex == detail::looks_binary(value.as_string()->bytes);
    case Kind::Array:
      return std::all_of(value.as_array()->begin(), value.as_array()->end(),
                         [](const Object& item) { return as_read(item); });
    case Kind::Dictionary: return dictionary_as_read(*value.as_dict());
    case Kind::Stream: {
      const Stream& stream = *value.as_stream();
      const Object* length = stream.dict.get("Length");
      // The writer puts the data's size as a direct Length, so a missing, indirect or stale one
      // makes the stream differ from its reread.
      return !stream.compress && length && length->as_integer() &&
             *length->as_integer() == static_cast<std::int64_t>(stream.view().size()) &&
             dictionary_as_read(stream.dict);
    }
    default: return true;
  }
}

bool dictionary_as_read(const Dictionary& dict) {
  for (std::size_t i = 0; i < dict.size(); ++i) {
    // Strictly ascending keys are required: Type before Length fails.
    if (i > 0 && !(dict.keys()[i - 1] < dict.keys()[i])) return false;
    // A null entry counts as absent in a dictionary, while a null in an array keeps its place and
    // passes.
    if (dict.value_at(i).is_null() || !as_read(dict.value_at(i))) return false;
  }
  return true;
}

void make_as_read(Object& value);

void make_dictionary_as_read(Dictionary& dict) {
  // Keys are collected first and removed after the loop, as removing one inside it would disturb
  // the indexes being walked.
  std::vector<std::string> nulls;
  for (std::size_t i = 0; i < dict.size(); ++i) {
    Object& item = dict.value_at_mut(i);
    if (item.is_null())
      nulls.push_back(dict.keys()[i]);
    else
      make_as_read(item);
  }
  for (const std::string& key : nulls) dict.remove(key);
  dict.sort_keys();
}

void make_as_read(Object& value) {
  switch (value.kind()) {
    case Kind::Real: value = Object(real_as_read(*value.as_real())); break;
    case Kind::String: {
      String& string = *std::get_if<String>(&value.value_mut());
      string.hex = detail::looks_binary(string.bytes);
      break;
    }
    case Kind::Array:
      for (Object& item : *value.as_array_mut()) make_as_read(item);
      break;
    case Kind::Dictionary: make_dictionary_as_read(*value.as_dict_mut()); break;
    case Kind::Stream: {
      Stream& stream = *value.as_stream_mut();
      // Set before the dictionary is put in order, so that a newly added Length is sorted in with
      // the other keys.
      stream.dict.set("Length", Object(static_cast<std::int64_t>(stream.view().size())));
      make_dictionary_as_read(stream.dict);
      stream.compress = false;
      break;
    }
    default: break;
  }
}

// A header the reader takes as written: digits, a point, digits.
bool plain_version(std::string_view version) {
  // Splits at the first point: 1.7 passes, while 17, 1. and 1.7.1 fail.
  const std::size_t dot = version.find('.');
  auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return dot != std::string_view::npos && digits(version.substr(0, dot)) && digits(version.substr(dot + 1));
}

}  // namespace

// Every check that can answer false comes before the first change, so a refused document is left
// untouched.
bool reread_after_full_write(Document& doc) {
  if (!plain_version(doc.version)) return false;
  const auto written = detail::writable(doc.objects);
  for (const auto& item : written)
    if (!emulated(*item.second)) return false;
  Dictionary trailer = doc.trailer;
  if (!emulated(Object(trailer))) return false;

  // The references are copied out because written points at objects in the table that is changed
  // below.
  std::vector<ObjectRef> kept;
  kept.reserve(written.size());
  std::uint32_t highest = 0;
  for (const auto& item : written) {
    kept.push_back(item.first);
    highest = item.first.number;
  }
  // What is not written is not in the file; what is written reads back as a read gives it.
  auto next = kept.begin();
  // One cursor walks kept alongside the table, which needs both in the same order. With 1, 2, 3 in
  // the table and 1, 3 kept, 2 does not match the waiting 3 and is erased.
  doc.objects.erase_if_ref([&](ObjectRef ref) {
    if (next != kept.end() && *next == ref) {
      ++next;
      return false;
    }
    return true;
  });
  for (ObjectRef ref : kept) {
    // get_mut is asked for only where something differs, so that the other objects stay shared.
    if (as_read(*doc.objects.get(ref))) continue;
    make_as_read(*doc.objects.get_mut(ref));
  }

  std::uint32_t file_highest = highest;
  // Follows put_full's numbering: the cross-reference stream takes the number after the highest.
  // With a maximum of 12 and 10 the highest written, it is 13 and Size is 14; with a table, Size
  // is 11.
  if (doc.xref_form == XrefForm::Stream) file_highest = std::max(doc.max_object_number, highest) + 1;
  Object written_trailer(detail::trailer_for_section(trailer, static_cast<std::uint64_t>(file_highest) + 1, false));
  make_as_read(written_trailer);
  doc.trailer = std::move(*written_trailer.as_dict_mut());
  doc.max_object_number = file_highest;
  if (doc.binary_comment.empty()) doc.binary_comment = std::string(detail::kDefaultBinaryComment);
  // No bytes were laid out here, so there is no section offset to give.
  doc.last_xref_offset.reset();
  return true;
}

}  // namespace vellum::pdf
