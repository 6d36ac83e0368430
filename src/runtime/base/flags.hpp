// A row of flags: presence bits of components, additions and groups. The
// first 128 live inline, so the records of real schemas need no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessel {

class Flags {
 public:
  Flags() = default;
  explicit Flags(std::size_t n) { reset(n); }

  // n flags, all clear.
  void reset(std::size_t n) {
    n_ = n;
    inline_[0] = inline_[1] = 0;
    if (n > kInline)
      more_.assign((n - kInline + 63) / 64, 0);
    else
      more_.clear();
  }
  std::size_t size() const { return n_; }
  bool operator[](std::size_t i) const { return (word(i) >> (i & 63)) & 1; }
  void set(std::size_t i, bool on = true) {
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if (on)
      word(i) |= bit;
    else
      word(i) &= ~bit;
  }
  bool any() const {
    if (inline_[0] | inline_[1]) return true;
    for (std::uint64_t w : more_)
      if (w) return true;
    return false;
  }
  // '1' and '0', first flag first (the detail text of a bitmap in a trace).
  std::string text() const {
    std::string s;
    s.reserve(n_);
    for (std::size_t i = 0; i < n_; ++i) s += (*this)[i] ? '1' : '0';
    return s;
  }

 private:
  static constexpr std::size_t kInline = 128;
  std::uint64_t word(std::size_t i) const { return i < kInline ? inline_[i >> 6] : more_[(i - kInline) >> 6]; }
  std::uint64_t& word(std::size_t i) { return i < kInline ? inline_[i >> 6] : more_[(i - kInline) >> 6]; }

  std::uint64_t inline_[2] = {0, 0};
  std::vector<std::uint64_t> more_;
  std::size_t n_ = 0;
};

}  // namespace tessel
