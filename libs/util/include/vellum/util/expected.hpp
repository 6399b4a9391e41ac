#pragma once
// std::expected's monadic members (and_then, transform, transform_error) come with libstdc++ 13;
// g++ 12 has std::expected without them. These free functions do what those members do, so
// error plumbing reads the same now, and util::and_then(x, f) becomes x.and_then(f) once the
// compiler has them.

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

namespace vellum::util {

namespace detail {
template <class Exp>
using value_of = typename std::remove_cvref_t<Exp>::value_type;
template <class Exp>
using error_of = typename std::remove_cvref_t<Exp>::error_type;
}  // namespace detail

// f(value) (f() for expected<void, E>) when e holds a value, answering its own
// std::expected<U, E>; else e's error.
template <class Exp, class F>
auto and_then(Exp&& e, F&& f) {
  using E = detail::error_of<Exp>;
  if constexpr (std::is_void_v<detail::value_of<Exp>>) {
    using R = std::remove_cvref_t<std::invoke_result_t<F>>;
    static_assert(std::is_same_v<typename R::error_type, E>, "and_then keeps the error type");
    if (!e) return R(std::unexpect, std::forward<Exp>(e).error());
    return std::invoke(std::forward<F>(f));
  } else {
    using R = std::remove_cvref_t<std::invoke_result_t<F, decltype(*std::forward<Exp>(e))>>;
    static_assert(std::is_same_v<typename R::error_type, E>, "and_then keeps the error type");
    if (!e) return R(std::unexpect, std::forward<Exp>(e).error());
    return std::invoke(std::forward<F>(f), *std::forward<Exp>(e));
  }
}

// std::expected<U, E> holding f(value) (f() for expected<void, E>) when e holds a value; else
// e's error.
template <class Exp, class F>
auto transform(Exp&& e, F&& f) {
  using E = detail::error_of<Exp>;
  if constexpr (std::is_void_v<detail::value_of<Exp>>) {
    using U = std::remove_cv_t<std::invoke_result_t<F>>;
    using R = std::expected<U, E>;
    if (!e) return R(std::unexpect, std::forward<Exp>(e).error());
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f));
      return R();
    } else {
      return R(std::invoke(std::forward<F>(f)));
    }
  } else {
    using U = std::remove_cv_t<std::invoke_result_t<F, decltype(*std::forward<Exp>(e))>>;
    using R = std::expected<U, E>;
    if (!e) return R(std::unexpect, std::forward<Exp>(e).error());
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f), *std::forward<Exp>(e));
      return R();
    } else {
      return R(std::invoke(std::forward<F>(f), *std::forward<Exp>(e)));
    }
  }
}

// e's value as it stands, or std::unexpected(f(error)): a lower module's error wrapped as one
// of this module's kinds.
template <class Exp, class F>
auto transform_error(Exp&& e, F&& f) {
  using T = detail::value_of<Exp>;
  using G = std::remove_cv_t<std::invoke_result_t<F, decltype(std::forward<Exp>(e).error())>>;
  using R = std::expected<T, G>;
  if (!e) return R(std::unexpect, std::invoke(std::forward<F>(f), std::forward<Exp>(e).error()));
  if constexpr (std::is_void_v<T>) {
    return R();
  } else {
    return R(std::in_place, *std::forward<Exp>(e));
  }
}

}  // namespace vellum::util
