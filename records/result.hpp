// Result of an operation that either yields a value or an error: a human-readable text, and
// whatever else the error kind carries beside it.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace voz {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

struct Unit {};

// A value, or an error of type E. E is Error (a text) unless the caller needs more beside the
// text (e.g. the debug records of a provider call); every E has the text as `message`.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  // The whole error, its text and whatever else E carries.
  E& failure() { return std::get<1>(v_); }
  const E& failure() const { return std::get<1>(v_); }
  E take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace voz

namespace voz::result_detail {

// An error on its way out of a function: it becomes the error of whatever Result the function
// returns, whole when the kinds match, else as its text.
template <class E>
struct PassedError {
  E error;
  template <class T, class E2>
  operator Result<T, E2>() && {
    if constexpr (std::is_same_v<E, E2>) {
      return std::move(error);
    } else {
      E2 out{};
      out.message = std::move(error.message);
      return out;
    }
  }
};

}  // namespace voz::result_detail

// Propagates an error out of the enclosing function that returns a Result.
#define VOZ_TRY(var, expr)                                                                                    \
  auto var##_result__ = (expr);                                                                               \
  if (!var##_result__.ok()) return ::voz::result_detail::PassedError{std::move(var##_result__).take_error()}; \
  auto var = std::move(var##_result__).value()

#define VOZ_CHECK(expr)                                                                     \
  do {                                                                                      \
    auto voz_check_result__ = (expr);                                                       \
    if (!voz_check_result__.ok())                                                           \
      return ::voz::result_detail::PassedError{std::move(voz_check_result__).take_error()}; \
  } while (0)
