/*
 * Carries a success value or a failure message in one return type; implicit constructors let a
 * function return either directly, and callers test the result before reading a side.
 */
#pragma once
// Operations give either their result or an error message: a complete
// lower-case sentence that names the thing concerned.
#include <string>
#include <utility>
#include <variant>

namespace orv::core {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // On a failed result std::get throws std::bad_variant_access.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Moves the value out but leaves index 0 in place, so ok() stays true afterwards.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.message)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Empty after success, where the general template's error() throws instead.
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  // Kept apart from the text so that an Error with an empty message still counts as failure.
  bool failed_ = false;
};

}  // namespace orv::core
