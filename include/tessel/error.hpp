// Errors are values: a message, an optional wrapped cause and a kind.
//
// An absent error (the default-constructed value) means success and costs one
// null pointer; everything about a failure lives behind it. Errors are plain
// header types so that a host and the plug-in can each make and read them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tessel {

// The named error classes. `Generic` is every error that has no class of its own.
enum class ErrorKind : unsigned char {
  Generic = 0,
  TableConstraintViolated,   // a fixed-type field's value is not allowed by the object set
  NoSuchInformationObject,   // an open type whose actual type cannot be found
  UnknownRules,              // an encoding-rule code that names no rules
  Underflow,                 // a read past the end of a buffer
  Overflow,                  // a write past the end of a buffer that cannot grow
  DepthLimit,                // nesting deeper than the decoder allows
  InvalidMetadata,           // an internal fault while loading metadata
};

class Error {
 public:
  Error() = default;  // success

  // A failure with the given message and kind.
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Generic);

  // A failure whose message already contains `cause`'s text, keeping `cause`
  // reachable. The kind is that of the cause unless given.
  static Error Wrap(std::string message, Error cause);
  static Error Wrap(std::string message, Error cause, ErrorKind kind);

  explicit operator bool() const noexcept { return rep_ != nullptr; }
  bool Ok() const noexcept { return rep_ == nullptr; }

  // The full message ("" on success).
  const std::string& Message() const noexcept;
  // The wrapped cause, or an absent error.
  const Error& Cause() const noexcept;
  ErrorKind Kind() const noexcept;

  // Whether this error or any error in its cause chain is of kind k.
  bool Is(ErrorKind k) const noexcept {
    for (const Error* e = this; *e; e = &e->Cause())
      if (e->Kind() == k) return true;
    return false;
  }
  // The innermost cause (this error when nothing is wrapped).
  const Error& Root() const noexcept {
    const Error* e = this;
    while (e->Cause()) e = &e->Cause();
    return *e;
  }

 private:
  struct Rep;
  std::shared_ptr<const Rep> rep_;
};

struct Error::Rep {
  ErrorKind kind;
  std::string message;
  Error cause;
};

inline Error::Error(std::string message, ErrorKind kind)
    : rep_(std::make_shared<const Rep>(Rep{kind, std::move(message), Error()})) {}

inline Error Error::Wrap(std::string message, Error cause) {
  ErrorKind k = cause ? cause.Kind() : ErrorKind::Generic;
  return Wrap(std::move(message), std::move(cause), k);
}

inline Error Error::Wrap(std::string message, Error cause, ErrorKind kind) {
  Error e;
  e.rep_ = std::make_shared<const Rep>(Rep{kind, std::move(message), std::move(cause)});
  return e;
}

inline const std::string& Error::Message() const noexcept {
  static const std::string empty;
  return rep_ ? rep_->message : empty;
}

inline const Error& Error::Cause() const noexcept {
  static const Error none;
  return rep_ ? rep_->cause : none;
}

inline ErrorKind Error::Kind() const noexcept { return rep_ ? rep_->kind : ErrorKind::Generic; }

// A result with a value: `error` is absent on success.
template <class T>
struct Result {
  T value{};
  Error error;
};

}  // namespace tessel
