// The plug-in's entry points. Each forwards to the library and turns every
// exception (allocation failure included) into an error value.
#include <new>
#include <type_traits>

#include "runtime/dispatch/dispatch.hpp"
#include "runtime/meta/project.hpp"
#include "tessel/plugin.hpp"

// C linkage keeps each symbol equal to the function's bare name, which a lookup by name needs, and
// default visibility exports it even where the build hides symbols.
#define TESSEL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace tessel;

namespace {
// Being noexcept, an exception that got past the handlers would end the process, hence the
// catch-all. The bad_alloc handler has to stay first: it derives from std::exception, whose
// handler would otherwise take it.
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

// The result is moved out before the error is returned, so a caller goes by the returned Error and
// not by what out holds. A null out drops the result.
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

TESSEL_EXPORT Error Encode(Buffer* buffer, const Value* value, const AsnType* type) {
  return guarded([&] {
    // Pointers are tested here because the library functions take references.
    if (!buffer) return Error("nil buffer");
    if (!value) return Error("nil value");
    if (!type) return Error("nil type");
    return EncodeValue(*buffer, *value, *type);
  });
}

TESSEL_EXPORT Error Decode(Buffer* buffer, Value* value, const AsnType* type) {
  return guarded([&] {
    if (!buffer) return Error("nil buffer");
    if (!value) return Error("nil value");
    if (!type) return Error("nil type");
    return DecodeValue(*buffer, *value, *type);
  });
}

TESSEL_EXPORT Error LoadMeta(const std::uint8_t* octets, std::size_t size,
                             std::shared_ptr<AsnModule>* out) {
  return guarded([&] {
    if (!octets && size > 0) return Error("nil metadata");
    // An empty input may come with a null pointer; the loader then gets the address of this byte
    // with size 0 and judges the empty input itself.
    static const std::uint8_t none = 0;
    auto r = LoadProjectMetadata(octets ? octets : &none, size);
    if (out) *out = std::move(r.value);
    return r.error;
  });
}

// The host finds the entry points by name and calls them through these types.
static_assert(std::is_same_v<decltype(&Allocate), AllocateFn>);
// C linkage carries no parameter types, so a changed signature would still be found by name; these
// checks stop the build instead.
static_assert(std::is_same_v<decltype(&Wrap), WrapFn>);
static_assert(std::is_same_v<decltype(&Encode), EncodeFn>);
static_assert(std::is_same_v<decltype(&Decode), DecodeFn>);
static_assert(std::is_same_v<decltype(&LoadMeta), LoadMetaFn>);
