// printf-style messages: %d a decimal integer, %s a text, %q a text in double
// quotes with escapes, %v the default text of a value or the message of an
// error, %w the message of a wrapped error (which stays reachable as the
// cause), %T the name of a value's class, %% a percent sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "tessel/asn_type.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

class FmtArg {
 public:
  enum class Tag { Int, Uint, Text, Err, Val, Type, Float };

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FmtArg(T x) : tag_(Tag::Int), i_(x) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                          !std::is_same_v<T, bool>, int> = 0>
  FmtArg(T x) : tag_(Tag::Uint), u_(x) {}
  FmtArg(bool b) : tag_(Tag::Text), s_(b ? "true" : "false") {}
  FmtArg(double f) : tag_(Tag::Float), f_(f) {}
  FmtArg(const char* s) : tag_(Tag::Text), s_(s ? std::string_view(s) : "<nil>") {}
  FmtArg(const std::string& s) : tag_(Tag::Text), s_(s) {}
  FmtArg(std::string_view s) : tag_(Tag::Text), s_(s) {}
  FmtArg(const Error& e) : tag_(Tag::Err), e_(&e) {}
  FmtArg(const Value& v) : tag_(Tag::Val), v_(&v) {}
  FmtArg(const AsnType& t) : tag_(Tag::Type), t_(&t) {}
  FmtArg(const AsnType* t) : tag_(Tag::Type), t_(t) {}

  Tag tag() const { return tag_; }
  std::int64_t i() const { return i_; }
  std::uint64_t u() const { return u_; }
  double f() const { return f_; }
  std::string_view s() const { return s_; }
  const Error* e() const { return e_; }
  const Value* v() const { return v_; }
  const AsnType* t() const { return t_; }

 private:
  Tag tag_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double f_ = 0;
  std::string_view s_;
  const Error* e_ = nullptr;
  const Value* v_ = nullptr;
  const AsnType* t_ = nullptr;
};

std::string formatArgs(std::string_view fmt, std::initializer_list<FmtArg> args);
// The error with the formatted message; the argument of the first %w is its cause.
Error errorArgs(std::string_view fmt, std::initializer_list<FmtArg> args,
                ErrorKind kind = ErrorKind::Generic);

template <class... A>
std::string sprintf(std::string_view fmt, const A&... a) {
  return formatArgs(fmt, {FmtArg(a)...});
}
// The same for a literal format. Arguments from namespace std bring the C
// library's sprintf in by argument-dependent lookup; this exact match keeps
// calls like sprintf("%s", someString) unambiguous.
template <std::size_t N, class... A>
std::string sprintf(const char (&fmt)[N], const A&... a) {
  const std::string_view f(fmt, N);
  return formatArgs(f.substr(0, f.find('\0')), {FmtArg(a)...});
}
template <class... A>
Error errorf(std::string_view fmt, const A&... a) {
  return errorArgs(fmt, {FmtArg(a)...});
}
template <class... A>
Error errorKindf(ErrorKind kind, std::string_view fmt, const A&... a) {
  return errorArgs(fmt, {FmtArg(a)...}, kind);
}

// A text in double quotes, with backslash escapes for quotes, backslashes,
// control characters (\u00XX for the C1 range) and octets that are not
// well-formed UTF-8 (\xXX). Other UTF-8 text is kept as it is.
std::string quote(std::string_view s);
// The default text of a value: numbers in decimal, texts as they are, records
// as {a b}, lists as [a b], null as <nil>.
std::string valueText(const Value& v);
// The class name of a descriptor as %T prints it ("*runtime.IntegerType").
std::string typeClassText(const AsnType* t);

}  // namespace tessel
