#pragma once
// Reading an object straight from the file's bytes when it is written in the plain syntax that
// page dictionaries, page trees and most other dictionaries and arrays use. qpdf's parse costs
// tens of thousands of instructions per object, which makes walking the page tree of a long
// document the bulk of opening it; this reads such an object in a few hundred.
//
// It reads only what it can read exactly as qpdf reads it, converted (the reader's conversion:
// keys in ascending byte order, direct nulls left out of dictionaries, a string's form judged
// from its bytes): a dictionary or array of names without '#' escapes, integers, reals without
// exponent, booleans, null, literal strings with the plain escapes (no raw carriage return, no
// line continuation), hexadecimal strings of whole pairs, nested dictionaries and arrays and
// references to objects the file lists, separated by plain white space and followed by
// "endobj"; or a stream whose dictionary is such a one with a direct Length, "stream" and a line
// end of LF or CR LF, and "endstream" right after Length bytes of data (the data then is a view
// into the file). Anything else (comments, other white space, stray keywords, duplicate keys, a
// reference to an unlisted object, a missing "endobj", a stream qpdf would measure anew) answers
// nothing, and qpdf reads the object as before.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "vellum/pdf/object.hpp"
#include "vellum/pdf/shared_bytes.hpp"

namespace vellum::pdf::detail {

// The object whose "N G obj" header stands at offset in file, when it is plain. is_listed
// answers whether a reference may stand for an object (the file lists it in that generation).
std::optional<Object> read_plain_object(const FileBytes& file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed);

// read_plain_object reading the object's text aside (FileBytes::read_aside) into window, a
// buffer kept from call to call, instead of through the memory the file's bytes are held in, so
// a walk over every object of a mapped file does not make the whole mapping resident: the same
// answer, or nothing for an object whose text is longer than the largest window read. Reads
// through memory where the file cannot be read aside.
std::optional<Object> look_plain_object(const FileBytes& file, std::uint64_t offset,
                                        const std::function<bool(ObjectRef)>& is_listed, Bytes& window);

}  // namespace vellum::pdf::detail
