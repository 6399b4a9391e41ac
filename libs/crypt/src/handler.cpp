// Reading a Standard security handler from an opened file and sealing objects under it.

#include "vellum/crypt/handler.hpp"

#include <algorithm>

#include "aes.hpp"
#include "vellum/crypt/protect.hpp"
#include "vellum/pdf/limits.hpp"
#include "vellum/util/numbers.hpp"

namespace vellum::crypt {
namespace {

using pdf::Object;

// The handler's dictionaries as a value of their own: every reference inside followed (its
// crypt filters, say, which a file may keep as objects of their own), so that a file written
// under the handler carries all of them in its trailer and names no object it lacks. A
// reference that leads nowhere, or nests deeper than kMaxReferenceChain, stays as it is.
Object held_directly(const pdf::Document& document, const Object& value, int depth = 0) {
  // depth counts every level of nesting, arrays and dictionaries as well as references. That also
  // ends a cycle: a dictionary that refers to itself is expanded until depth passes the limit, and
  // the reference found there is left in place.
  const Object* followed = value.as_reference() ? document.follow(value) : &value;
  if (!followed || depth > pdf::kMaxReferenceChain) return value;
  if (const pdf::Array* items = followed->as_array()) {
    pdf::Array out;
    for (const Object& item : *items) out.push_back(held_directly(document, item, depth + 1));
    return Object(std::move(out));
  }
  if (const pdf::Dictionary* dict = followed->as_dict()) {
    pdf::Dictionary out;
    for (std::size_t i = 0; i < dict->size(); ++i)
      out.set(dict->keys()[i], held_directly(document, dict->value_at(i), depth + 1));
    return Object(std::move(out));
  }
  return *followed;
}

CryptError unwritable(std::string why) {
  return CryptError::read("its security handler cannot be written again (" + std::move(why) + ")");
}

// An absent entry, a reference that leads nowhere and a value of another type all give nothing.
// For P the callers refuse the handler on that; for V, read_security_handler takes 0, which it
// refuses as unknown.
std::optional<std::int64_t> integer_entry(const pdf::Document& document, const pdf::Dictionary& dict,
                                          std::string_view key) {
  const Object* value = dict.get(key);
  if (!value) return std::nullopt;
  const Object* followed = document.follow(*value);
  if (!followed || !followed->as_integer()) return std::nullopt;
  return *followed->as_integer();
}

// The method a crypt filter name stands for in a V 4 or 5 handler.
std::expected<CryptMethod, CryptError> filter_method(const pdf::Document& document, const pdf::Dictionary& encrypt,
                                                     const std::string& name) {
  // Identity is answered before CF is looked at, so it needs no description there, and a CF entry
  // of that name has no effect.
  if (name == "Identity") return CryptMethod::None;
  const pdf::Dictionary* filters = encrypt.dict_at(document, "CF");
  const pdf::Dictionary* filter = filters ? filters->dict_at(document, name) : nullptr;
  if (!filter) return std::unexpected(unwritable("the crypt filter " + name + " is not described"));
  const pdf::Name* method = filter->name_at(document, "CFM");
  if (!method || method->bytes == "None") return CryptMethod::None;
  if (method->bytes == "V2") return CryptMethod::Rc4;
  if (method->bytes == "AESV2") return CryptMethod::Aes128;
  if (method->bytes == "AESV3") return CryptMethod::Aes256;
  return std::unexpected(unwritable("the method " + method->bytes + " is unknown"));
}

// An absent entry and a malformed one differ: the first gives the caller's default, the second is
// an error, so a damaged StmF cannot pass for a plain one.
std::expected<CryptMethod, CryptError> named_method(const pdf::Document& document, const pdf::Dictionary& encrypt,
                                                    std::string_view key, CryptMethod absent) {
  const Object* value = encrypt.get(key);
  if (!value) return absent;
  const Object* followed = document.follow(*value);
  if (!followed || !followed->as_name()) return std::unexpected(unwritable(std::string(key) + " is not a name"));
  return filter_method(document, encrypt, followed->as_name()->bytes);
}

// None fits a key of any length, so a handler whose filters are all Identity passes. RC4 takes 5
// to 16 bytes, that is 40 to 128 bits.
bool fits(CryptMethod method, std::size_t key_size) {
  switch (method) {
    case CryptMethod::None: return true;
    case CryptMethod::Rc4: return key_size >= 5 && key_size <= 16;
    case CryptMethod::Aes128: return key_size == 16;
    case CryptMethod::Aes256: return key_size == 32;
  }
  return false;
}

// An embedded file stream: its Type says so, or it names a crypt filter of its own (as the
// embedded files of a handler that seals only them do).
bool is_embedded_file(const pdf::Dictionary& dict) {
  const Object* type = dict.get("Type");
  if (type && type->is_name("EmbeddedFile")) return true;
  const std::optional<std::string_view> own = own_crypt_filter(dict);
  // A stream that names Identity is stored plain, so that name does not make it an embedded file.
  return own && *own != "Identity";
}

// A signature's Contents is the signed blob itself and stays in the clear: readers take it as
// written, so sealing it would break the signature.
bool is_signature_contents(const pdf::Dictionary& dict, std::string_view key, const Object& value) {
  // All three conditions are needed: Contents is also the key of an annotation's text, and that
  // string must be sealed like any other.
  return key == "Contents" && value.kind() == pdf::Kind::String && pdf::is_signature_dictionary(dict);
}

// Seals one object in place, walking down through arrays and dictionaries. Every string and stream
// met on the way uses the number and generation of the outermost object, since keys belong to the
// indirect object, so a Sealer serves one ref only. An error stops the walk with the earlier parts
// already sealed; seal_object therefore hands it a copy.
class Sealer {
 public:
  Sealer(const SecurityHandler& handler, pdf::ObjectRef ref) : handler_(handler), ref_(ref) {}

  std::expected<void, CryptError> object(Object& object) {
    switch (object.kind()) {
      case pdf::Kind::String: return string(std::get<pdf::String>(object.value_mut()));
      case pdf::Kind::Array:
        for (Object& item : *object.as_array_mut())
          if (auto done = this->object(item); !done) return done;
        return {};
      case pdf::Kind::Dictionary: return dictionary(*object.as_dict_mut());
      case pdf::Kind::Stream: return stream(*object.as_stream_mut());
      // Numbers, names and the like have nothing to seal. A reference is not followed: its target
      // is sealed under its own number when that object is written.
      default: return {};
    }
  }

 private:
  std::expected<void, CryptError> dictionary(pdf::Dictionary& dict) {
    for (std::size_t i = 0; i < dict.size(); ++i) {
      if (is_signature_contents(dict, dict.keys()[i], dict.value_at(i))) continue;
      if (auto done = object(dict.value_at_mut(i)); !done) return done;
    }
    return {};
  }

  std::expected<void, CryptError> string(pdf::String& string) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(string.bytes.data());
    auto sealed = seal(handler_.strings, std::span(data, string.bytes.size()));
    if (!sealed) return std::unexpected(sealed.error());
    // No value means the method is None and the string stays. An empty string is still sealed
    // under AES: it becomes 32 bytes, the IV and one block of padding.
    if (*sealed) string.bytes.assign((*sealed)->begin(), (*sealed)->end());
    return {};
  }

  std::expected<void, CryptError> stream(pdf::Stream& stream) {
    // Strings in the stream's dictionary follow the method for strings, whatever the stream's own
    // is. Sealing them first does not disturb the tests below, which look at names, and names are
    // never changed.
    if (auto done = dictionary(stream.dict); !done) return done;
    // Without a key these bytes can only be passed on, so they must be ones that were already
    // sealed when read. They are matched by digest, not by object number, so a renumbered stream
    // still passes while changed content is refused. An empty list matches nothing and refuses
    // every embedded file.
    if (handler_.sealed_as_read && is_embedded_file(stream.dict)) {
      const SecretBytes digest = detail::sha2(256, stream.view());
      const auto& kept = *handler_.sealed_as_read;
      if (std::none_of(kept.begin(), kept.end(),
                       [&](const auto& d) { return std::equal(d.begin(), d.end(), digest.data()); }))
        return std::unexpected(
            CryptError::encrypt("an attached file cannot be protected without the document's password"));
      return {};
    }
    auto sealed = seal(stream_method(stream.dict), stream.view());
    if (!sealed) return std::unexpected(sealed.error());
    if (*sealed) stream.set_bytes(std::move(**sealed));
    return {};
  }

  CryptMethod stream_method(const pdf::Dictionary& dict) const {
    const Object* type = dict.get("Type");
    // Metadata is left plain only when the handler says so; otherwise it goes through the tests
    // below like any other stream.
    if (type && type->is_name("Metadata") && !handler_.encrypt_metadata) return CryptMethod::None;
    if (type && type->is_name("EmbeddedFile")) return handler_.embedded_files;
    // A stream that names a crypt filter of its own is sealed with that one.
    if (const std::optional<std::string_view> own = own_crypt_filter(dict)) {
      // Identity is settled before the search because CF need not list it, and the fallback to the
      // method for streams would then seal the data.
      if (*own == "Identity") return CryptMethod::None;
      for (const auto& [filter_name, method] : handler_.filters)
        if (filter_name == *own) return method;
    }
    return handler_.streams;
  }

  // The sealed bytes, or nothing when the method leaves them as they are.
  std::expected<std::optional<Bytes>, CryptError> seal(CryptMethod method, std::span<const std::uint8_t> data) {
    switch (method) {
      case CryptMethod::None: return std::nullopt;
      case CryptMethod::Aes256:
      case CryptMethod::Aes128: {
        // AES-256 seals with the file key itself, AES-128 with the object's own.
        auto sealed = encrypt_data(data, method == CryptMethod::Aes256 ? handler_.file_key : key(true));
        if (!sealed) return std::unexpected(sealed.error());
        return std::optional<Bytes>(std::move(*sealed));
      }
      case CryptMethod::Rc4: {
        // object_key gives between 5 and 16 bytes, within the lengths rc4 accepts. RC4 adds
        // neither IV nor padding, so the sealed data keeps its length.
        auto sealed = detail::rc4(key(false).view(), data);
        if (!sealed) return std::unexpected(CryptError::encrypt("data encryption failed"));
        return std::optional<Bytes>(Bytes(sealed->view().begin(), sealed->view().end()));
      }
    }
    return std::nullopt;
  }

  // Derives each key on first use and keeps it, so an object with many strings costs one MD5 per
  // kind of key. Empty can stand for "not derived yet" because a derived key has at least 5 bytes.
  // The reference points into this Sealer.
  const SecretBytes& key(bool aes) {
    SecretBytes& kept = aes ? aes_key_ : rc4_key_;
    if (kept.empty()) kept = object_key(handler_.file_key, ref_, aes);
    return kept;
  }

  const SecurityHandler& handler_;
  pdf::ObjectRef ref_;
  SecretBytes aes_key_;
  SecretBytes rc4_key_;
};

}  // namespace

SecretBytes object_key(const SecretBytes& file_key, pdf::ObjectRef ref, bool aes) {
  // Room for the longest input: 3 bytes of number, 2 of generation and 4 of salt after the file
  // key.
  SecretBytes input(file_key.size() + 9);
  std::uint8_t* p = input.data();
  std::copy(file_key.data(), file_key.data() + file_key.size(), p);
  p += file_key.size();
  // Object 300 is 0x12C, so its three bytes are 2C 01 00; generation 0 then adds 00 00.
  for (int i = 0; i < 3; ++i) *p++ = static_cast<std::uint8_t>(ref.number >> (8 * i));
  for (int i = 0; i < 2; ++i) *p++ = static_cast<std::uint8_t>(ref.generation >> (8 * i));
  std::size_t length = file_key.size() + 5;
  if (aes) {
    for (char c : {'s', 'A', 'l', 'T'}) *p++ = static_cast<std::uint8_t>(c);
    length += 4;
  }
  // For RC4 the four salt places were never filled and must go, or their zeros would be hashed
  // too. With a 16-byte file key, 21 bytes are hashed for RC4 and 25 for AES.
  input.truncate(length);
  SecretBytes digest = detail::md5(input.view());
  // A 5-byte file key gives a 10-byte object key; from 11 bytes on, the whole 16-byte digest is
  // used.
  digest.truncate(std::min<std::size_t>(file_key.size() + 5, 16));
  return digest;
}

std::expected<SecurityHandler, CryptError> read_security_handler(const pdf::Document& document,
                                                                 std::span<const std::uint8_t> file_key) {
  const Object* entry = document.trailer.get("Encrypt");
  const Object* followed = entry ? document.follow(*entry) : nullptr;
  const pdf::Dictionary* dict = followed ? followed->as_dict() : nullptr;
  // P is only checked for here; its value travels on inside handler.dictionary.
  if (!dict || !integer_entry(document, *dict, "P"))
    return std::unexpected(CryptError::read("its encryption dictionary cannot be read"));
  const pdf::Name* filter = dict->name_at(document, "Filter");
  if (!filter || filter->bytes != "Standard") return std::unexpected(unwritable("it is not the standard handler"));

  SecurityHandler handler;
  // The entry is kept unfollowed, as encrypt_ref needs the reference to recognise the dictionary's
  // own object. The next line keeps the contents separately. It starts from a dictionary, not a
  // reference, so as_dict has a value to give.
  handler.encrypt = *entry;
  handler.dictionary = *held_directly(document, Object(*dict)).as_dict();
  if (const Object* id = document.trailer.get("ID")) handler.id = *id;
  handler.file_key = SecretBytes(file_key);
  const std::int64_t v = integer_entry(document, *dict, "V").value_or(0);
  // These versions have no crypt filters: one RC4 key length serves strings, streams and embedded
  // files alike.
  if (v == 1 || v == 2) {
    handler.strings = handler.streams = handler.embedded_files = CryptMethod::Rc4;
  } else if (v == 4 || v == 5) {
    auto strings = named_method(document, *dict, "StrF", CryptMethod::None);
    if (!strings) return std::unexpected(strings.error());
    auto streams = named_method(document, *dict, "StmF", CryptMethod::None);
    if (!streams) return std::unexpected(streams.error());
    // Without EFF, embedded files follow the method for streams, so StmF must be settled first.
    auto files = named_method(document, *dict, "EFF", *streams);
    if (!files) return std::unexpected(files.error());
    handler.strings = *strings;
    handler.streams = *streams;
    handler.embedded_files = *files;
    if (const pdf::Dictionary* filters = dict->dict_at(document, "CF")) {
      // Every filter in CF is read, even one that neither StmF, StrF nor EFF names, because a
      // single stream may name it. One unknown method therefore refuses the whole file.
      for (const std::string& name : filters->keys()) {
        auto method = filter_method(document, *dict, name);
        if (!method) return std::unexpected(method.error());
        handler.filters.emplace_back(name, *method);
      }
    }
    const Object* metadata = dict->get("EncryptMetadata");
    // An absent entry means true, so metadata is sealed unless the dictionary says false.
    handler.encrypt_metadata = !(metadata && metadata->as_bool() && !*metadata->as_bool());
  } else {
    return std::unexpected(unwritable("V " + util::format_int(v) + " is unknown"));
  }
  // One file key has to fit every method in use. A CF listing both AESV2 and AESV3 is refused with
  // any key, since the key cannot be 16 and 32 bytes long at once.
  for (CryptMethod method : {handler.strings, handler.streams, handler.embedded_files})
    if (!fits(method, handler.file_key.size())) return std::unexpected(unwritable("its key does not fit its method"));
  for (const auto& named : handler.filters)
    if (!fits(named.second, handler.file_key.size()))
      return std::unexpected(unwritable("its key does not fit its method"));
  return handler;
}

std::optional<std::string_view> own_crypt_filter(const pdf::Dictionary& dict) {
  const Object* filter = dict.get("Filter");
  // Filter may be one name or an array, and only its first entry counts. An empty array is left as
  // it is and, being no name, gives nothing.
  const Object* first =
      filter && filter->as_array() && !filter->as_array()->empty() ? &filter->as_array()->front() : filter;
  if (!first || !first->is_name("Crypt")) return std::nullopt;
  const Object* parms = dict.get("DecodeParms");
  // In array form the parameters run parallel to the filters, so the first entry belongs to Crypt.
  // Filter [/Crypt /FlateDecode] with DecodeParms [<< /Name /StdCF >> null] gives StdCF.
  if (parms && parms->as_array() && !parms->as_array()->empty()) parms = &parms->as_array()->front();
  const Object* name = parms && parms->as_dict() ? parms->as_dict()->get("Name") : nullptr;
  if (!name || !name->as_name()) return "Identity";
  return std::string_view(name->as_name()->bytes);
}

std::optional<SecurityHandler> attachments_only_handler(const pdf::Document& document, const pdf::Object& entry) {
  const Object* followed = document.follow(entry);
  const pdf::Dictionary* dict = followed ? followed->as_dict() : nullptr;
  if (!dict || !integer_entry(document, *dict, "P")) return std::nullopt;
  const pdf::Name* filter = dict->name_at(document, "Filter");
  // An absent V compares unequal to 5, so it is turned away here too.
  if (!filter || filter->bytes != "Standard" || integer_entry(document, *dict, "V") != 5) return std::nullopt;
  auto strings = named_method(document, *dict, "StrF", CryptMethod::None);
  auto streams = named_method(document, *dict, "StmF", CryptMethod::None);
  if (!strings || !streams || *strings != CryptMethod::None || *streams != CryptMethod::None) return std::nullopt;
  // AES-256 seals every object with the file key itself, so the embedded files' bytes stay
  // right under any object number; the older methods' keys follow the number.
  auto files = named_method(document, *dict, "EFF", CryptMethod::None);
  if (!files || (*files != CryptMethod::None && *files != CryptMethod::Aes256)) return std::nullopt;

  // file_key, filters and the three methods keep their defaults, empty and None, so sealing under
  // this handler leaves strings and streams as they are.
  SecurityHandler handler;
  handler.encrypt = entry;
  handler.dictionary = *held_directly(document, Object(*dict)).as_dict();
  if (const Object* id = document.trailer.get("ID")) handler.id = *id;
  const Object* metadata = dict->get("EncryptMetadata");
  handler.encrypt_metadata = !(metadata && metadata->as_bool() && !*metadata->as_bool());
  // Set even when no embedded file is found: its presence, not its contents, tells Sealer::stream
  // that there is no key, so an attachment added later is refused.
  handler.sealed_as_read.emplace();
  for (const auto& [ref, object] : document.objects) {
    const pdf::Stream* stream = object.as_stream();
    if (!stream || !is_embedded_file(stream->dict)) continue;
    // Hashed exactly as Sealer::stream does it, SHA-256 over view(); the two must stay alike or no
    // attachment would match on saving.
    const SecretBytes digest = detail::sha2(256, stream->view());
    auto& out = handler.sealed_as_read->emplace_back();
    std::copy(digest.data(), digest.data() + out.size(), out.begin());
  }
  return handler;
}

std::expected<pdf::Object, CryptError> seal_object(const SecurityHandler& handler, pdf::ObjectRef ref,
                                                   const pdf::Object& object) {
  // When the trailer holds the dictionary directly, encrypt_ref is empty and equals no ref, so no
  // object is skipped.
  if (handler.encrypt_ref() == ref) return object;
  // The caller's object stays plain, and a copy left half sealed by an error is dropped.
  Object sealed = object;
  if (auto done = Sealer(handler, ref).object(sealed); !done) return std::unexpected(done.error());
  return sealed;
}

pdf::ObjectSeal object_seal(const SecurityHandler& handler) {
  return [&handler](pdf::ObjectRef ref, const Object& object) -> std::expected<Object, pdf::PdfError> {
    auto sealed = seal_object(handler, ref, object);
    // The writer knows only PdfError, so the kind of the CryptError is lost here and its sentence
    // alone is carried on.
    if (!sealed) return std::unexpected(pdf::PdfError{pdf::PdfError::Kind::Write, sealed.error().message()});
    return std::move(*sealed);
  };
}

}  // namespace vellum::crypt
