#pragma once
// What a command's arguments and replies look like on the wire, as the record descriptions say,
// for writing the page's TypeScript declarations (typescript.hpp). Opaque here.
//
// argument_wire_type<T> exists for every T that read_json<T> supports, reply_wire_type<T> for
// every T that write_json<T> supports (the same instantiation lines make them); any other T
// fails to link. The shapes are constant data: any thread, no failure.

namespace vellum::records {

namespace detail {
struct WireType;
}
using WireType = detail::WireType;

template <class T>
const WireType& argument_wire_type();

template <class T>
const WireType& reply_wire_type();

// The reply of a command that answers nothing (null).
const WireType& null_wire_type();

}  // namespace vellum::records
