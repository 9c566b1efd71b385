// Errors as values: every fallible call of libdodudov returns a Result.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace dodudov::api {

enum class ErrorCode {
  kInvalidArgument,  // a wrong size, range, thread count or target name
  kOutOfMemory,      // the buffers of the work do not fit in memory
  kCannotOpen,       // a file cannot be opened or created
  kCannotRead,       // a file could not be read to its end
  kCannotWrite,      // a file could not be written completely
  kBadFormat,        // the bytes are not what the reader accepts
  kCancelled,        // the caller's cancel flag stopped the work
};

struct Error {
  ErrorCode code = ErrorCode::kInvalidArgument;
  // One line, no newline, ready to show: "cannot open x.txt: No such file or
  // directory", "x.txt:3: not a partial list: expected \"#data\"".
  std::string message;
  int system_error = 0;  // errno of a failed system call, else 0
};

// Either a value or an Error. value() and error() on the wrong alternative
// throw std::bad_variant_access; test ok() first.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// The outcome of a call that returns nothing but may fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // Throws on success, as Result<T>'s does.
  const Error& error() const {
    if (ok_) throw std::bad_variant_access();
    return error_;
  }

 private:
  Error error_;
  bool ok_ = true;
};

}  // namespace dodudov::api
