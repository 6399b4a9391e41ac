#pragma once
// The entry points of read_json/write_json and of the wire shapes, instantiated by each record
// file for its own types after their Describe tables. Only files that own tables include this.

#include "record_codec.hpp"

namespace vellum::records {

template <class T>
std::expected<T, ReadError> read_json(const nlohmann::json& value) {
  T out{};
  ReadError error;
  if (!detail::Codec<T>::read(value, detail::Mode::Direct, out, error)) return std::unexpected(std::move(error));
  return out;
}

template <class T>
void write_json(std::string& out, const T& value) {
  detail::Codec<T>::write(out, value);
}

template <class T>
const WireType& argument_wire_type() {
  return detail::Codec<T>::wire_type();
}

template <class T>
const WireType& reply_wire_type() {
  return detail::Codec<T>::wire_type();
}

namespace detail {
template <class T>
bool read_in_mode(const Json& value, Mode mode, T& out, ReadError& error) {
  return Codec<T>::read(value, mode, out, error);
}
}  // namespace detail

}  // namespace vellum::records

#define VELLUM_RECORDS_READER(...)                                                                           \
  template std::expected<__VA_ARGS__, ::vellum::records::ReadError> vellum::records::read_json<__VA_ARGS__>( \
      const nlohmann::json&);                                                                                \
  template bool vellum::records::detail::read_in_mode<__VA_ARGS__>(                                          \
      const nlohmann::json&, vellum::records::detail::Mode, __VA_ARGS__&, vellum::records::ReadError&);      \
  template const vellum::records::WireType& vellum::records::argument_wire_type<__VA_ARGS__>()

#define VELLUM_RECORDS_WRITER(...)                                                          \
  template void vellum::records::write_json<__VA_ARGS__>(std::string&, const __VA_ARGS__&); \
  template const vellum::records::WireType& vellum::records::reply_wire_type<__VA_ARGS__>()

// In a file that embeds a type described elsewhere (through Linked<T>): use that file's
// instantiations instead of instantiating here without its tables.
#define VELLUM_RECORDS_EXTERN_READER(...)                                                                           \
  extern template std::expected<__VA_ARGS__, ::vellum::records::ReadError> vellum::records::read_json<__VA_ARGS__>( \
      const nlohmann::json&);                                                                                       \
  extern template bool vellum::records::detail::read_in_mode<__VA_ARGS__>(                                          \
      const nlohmann::json&, vellum::records::detail::Mode, __VA_ARGS__&, vellum::records::ReadError&);             \
  extern template const vellum::records::WireType& vellum::records::argument_wire_type<__VA_ARGS__>()

#define VELLUM_RECORDS_EXTERN_WRITER(...)                                                          \
  extern template void vellum::records::write_json<__VA_ARGS__>(std::string&, const __VA_ARGS__&); \
  extern template const vellum::records::WireType& vellum::records::reply_wire_type<__VA_ARGS__>()

// After the macros: the declarations of the types that files embed from one another.
#include "linked_types.hpp"
