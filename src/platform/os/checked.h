// Checked integer arithmetic: an overflow or a value out of the target range throws
// std::overflow_error instead of wrapping. Only tick arithmetic may wrap.
#pragma once
#include <limits>
#include <utility>
#include <stdexcept>
#include <type_traits>

namespace os {

template <class T>
T CheckedAdd(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_add_overflow(a, b, &r)) throw std::overflow_error("integer overflow in addition");
  return r;
}

template <class T>
T CheckedSub(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_sub_overflow(a, b, &r)) throw std::overflow_error("integer overflow in subtraction");
  return r;
}

template <class T>
T CheckedMul(T a, T b) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (__builtin_mul_overflow(a, b, &r)) throw std::overflow_error("integer overflow in multiplication");
  return r;
}

// v converted to To; throws when To cannot hold it.
template <class To, class From>
To CheckedCast(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  if (!std::in_range<To>(v)) throw std::overflow_error("integer value out of range");
  return static_cast<To>(v);
}

}  // namespace os
