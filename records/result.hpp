// Result of an operation that either yields a value or a human-readable error text.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace voz {

struct Error {
  std::string message;
};

inline Error err(std::string message) { return Error{std::move(message)}; }

struct Unit {};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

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
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace voz

// Propagates an error out of the enclosing function that returns a Result.
#define VOZ_TRY(var, expr)                                  \
  auto var##_result__ = (expr);                             \
  if (!var##_result__.ok()) return ::voz::err(var##_result__.error()); \
  auto var = std::move(var##_result__).value()

#define VOZ_CHECK(expr)                                     \
  do {                                                      \
    auto voz_check_result__ = (expr);                       \
    if (!voz_check_result__.ok()) return ::voz::err(voz_check_result__.error()); \
  } while (0)
