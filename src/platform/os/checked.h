// Checked integer arithmetic: an overflow or a value out of the target range throws
// std::overflow_error instead of wrapping. Only tick arithmetic may wrap.
#pragma once
#include <limits>
#include <utility>
#include <stdexcept>
#include <type_traits>

namespace os {

namespace detail {
// op is one of the compiler's overflow-checking builtins wrapped in a lambda.
template <class T, class Op>
T Checked(T a, T b, Op op, const char* what) {
  static_assert(std::is_integral_v<T>);
  T r;
  if (op(a, b, &r)) throw std::overflow_error(what);
  return r;
}
}  // namespace detail

template <class T>
T CheckedAdd(T a, T b) {
  return detail::Checked(a, b, [](T x, T y, T* r) { return __builtin_add_overflow(x, y, r); },
                         "integer overflow in addition");
}

template <class T>
T CheckedSub(T a, T b) {
  return detail::Checked(a, b, [](T x, T y, T* r) { return __builtin_sub_overflow(x, y, r); },
                         "integer overflow in subtraction");
}

template <class T>
T CheckedMul(T a, T b) {
  return detail::Checked(a, b, [](T x, T y, T* r) { return __builtin_mul_overflow(x, y, r); },
                         "integer overflow in multiplication");
}

// a / b truncated toward zero; throws on division by zero and on the one quotient that
// does not fit (the most negative value divided by -1).
template <class T>
T CheckedDiv(T a, T b) {
  static_assert(std::is_integral_v<T>);
  if (b == 0) throw std::overflow_error("integer division by zero");
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == T(-1)) throw std::overflow_error("integer overflow in division");
  }
  return a / b;
}

// v converted to To; throws when To cannot hold it.
template <class To, class From>
To CheckedCast(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  if (!std::in_range<To>(v)) throw std::overflow_error("integer value out of range");
  return static_cast<To>(v);
}

}  // namespace os
