// The plug-in's entry points. Each forwards to the library and turns every
// exception (allocation failure included) into an error value.
#include <new>
#include <type_traits>

#include "runtime/codec.hpp"
#include "tessel/plugin.hpp"

#define TESSEL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace tessel;

namespace {
template <class F>
Error guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return Error("out of memory");
  } catch (const std::exception& e) {
    return Error(std::string("internal error: ") + e.what());
  } catch (...) {
    return Error("internal error");
  }
}
}  // namespace

TESSEL_EXPORT Error Allocate(std::ptrdiff_t capacity, std::uint8_t rules, std::unique_ptr<Buffer>* out) {
  return guarded([&] {
    auto r = AllocateBuffer(capacity, rules);
    if (out) *out = std::move(r.value);
    return r.error;
  });
}

TESSEL_EXPORT Error Wrap(const std::uint8_t* octets, std::size_t size, std::uint8_t rules,
                         std::unique_ptr<Buffer>* out) {
  return guarded([&] {
    auto r = WrapBuffer(octets, size, rules);
    if (out) *out = std::move(r.value);
    return r.error;
  });
}

// The host finds the entry points by name and calls them through these types.
static_assert(std::is_same_v<decltype(&Allocate), AllocateFn>);
static_assert(std::is_same_v<decltype(&Wrap), WrapFn>);
