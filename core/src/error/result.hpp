#pragma once
// A value-or-CoreError result. Errors are values in this code base: no
// exception crosses a module boundary.

#include <type_traits>
#include <utility>
#include <variant>

#include "error/core_error.hpp"

namespace zevrol {

// True for the variant structs of CoreError (errors::Invalid, ...), so that
// `return errors::Locked{};` works in any function returning a Result.
template <class E, class V = CoreError::Variant>
struct is_error_alternative;
template <class E, class... Alts>
struct is_error_alternative<E, std::variant<Alts...>>
    : std::bool_constant<(std::is_same_v<std::decay_t<E>, Alts> || ...)> {};
template <class E>
inline constexpr bool is_error_alternative_v = is_error_alternative<E>::value;

// Ends the process with a message: a Result's value was taken from a
// failure, or its error from a success. In every build, so that such a
// misuse never goes on as undefined behaviour.
[[noreturn]] void result_misuse(const char* what);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}          // NOLINT: implicit by design
  Result(CoreError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <class E>
  requires is_error_alternative_v<E> Result(E&& error)
      : v_(std::in_place_index<1>, CoreError(std::forward<E>(error))) {}  // NOLINT
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> && !is_error_alternative_v<U> &&
           !std::is_same_v<std::decay_t<U>, CoreError> && !std::is_same_v<std::decay_t<U>, Result>) Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    check_value();
    return *std::get_if<0>(&v_);
  }
  const T& value() const& {
    check_value();
    return *std::get_if<0>(&v_);
  }
  T&& value() && {
    check_value();
    return std::move(*std::get_if<0>(&v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  CoreError& error() & {
    check_error();
    return *std::get_if<1>(&v_);
  }
  const CoreError& error() const& {
    check_error();
    return *std::get_if<1>(&v_);
  }
  CoreError&& error() && {
    check_error();
    return std::move(*std::get_if<1>(&v_));
  }

 private:
  void check_value() const {
    if (!ok()) result_misuse("the value of a failed Result was taken");
  }
  void check_error() const {
    if (ok()) result_misuse("the error of a successful Result was taken");
  }
  std::variant<T, CoreError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CoreError error) : error_(std::move(error)), failed_(true) {}  // NOLINT
  template <class E>
  requires is_error_alternative_v<E> Result(E&& error) : error_(std::forward<E>(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const {
    if (!ok()) result_misuse("the value of a failed Status was taken");
  }

  CoreError& error() & {
    check_error();
    return error_;
  }
  const CoreError& error() const& {
    check_error();
    return error_;
  }
  CoreError&& error() && {
    check_error();
    return std::move(error_);
  }

 private:
  void check_error() const {
    if (ok()) result_misuse("the error of a successful Status was taken");
  }
  CoreError error_{errors::Cancelled{}};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace zevrol

#define ZV_CONCAT_INNER(a, b) a##b
#define ZV_CONCAT(a, b) ZV_CONCAT_INNER(a, b)

// Returns the error of a failed Result from the enclosing function.
#define ZV_TRY(expr)                                                    \
  do {                                                                  \
    auto&& zv_try_result_ = (expr);                                     \
    if (!zv_try_result_.ok()) return std::move(zv_try_result_).error(); \
  } while (0)

// `ZV_TRY_ASSIGN(auto x, f());` declares x from the value, or returns the error.
#define ZV_TRY_ASSIGN(lhs, expr) ZV_TRY_ASSIGN_IMPL(ZV_CONCAT(zv_try_tmp_, __LINE__), lhs, expr)
#define ZV_TRY_ASSIGN_IMPL(tmp, lhs, expr)      \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  lhs = std::move(tmp).value()
