#pragma once
#include <optional>
#include <string>
#include <utility>

namespace quaverly {

// The core's one result type: success, or an error whose text a front end
// can show as it stands. Callers must look at it; a failure is never
// turned into success on the way up.
class [[nodiscard]] Result {
 public:
  Result() = default;  // success

  static Result Ok() { return Result(); }
  static Result Error(std::string text) { return Result(std::move(text), true); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // The error text; empty on success.
  const std::string& text() const { return text_; }

 private:
  Result(std::string text, bool failed) : text_(std::move(text)), failed_(failed) {}
  std::string text_;
  bool failed_ = false;
};

// A value, or the error that stood in the way of computing it.
template <class T>
class [[nodiscard]] ResultOf {
 public:
  ResultOf(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  ResultOf(Result error) : error_(std::move(error)) {}  // NOLINT: must be an error

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  // The error text; empty on success.
  const std::string& text() const { return error_.text(); }
  // The result without the value, to hand a failure upwards.
  Result status() const {
    return ok() ? Result::Ok() : (error_.ok() ? Result::Error("") : error_);
  }

 private:
  std::optional<T> value_;
  Result error_;
};

}  // namespace quaverly
