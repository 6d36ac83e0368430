// The five entry points of the plug-in and a small loader for hosts.
//
// A host never links the library: it loads libtessel.so with dlopen and finds
// the entry points by name. `Plugin` does exactly that.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tessel/asn_type.hpp"
#include "tessel/buffer.hpp"
#include "tessel/error.hpp"
#include "tessel/value.hpp"

namespace tessel {

// Creates an empty, growable buffer for writing under `rules`.
using AllocateFn = Error (*)(std::ptrdiff_t capacity, std::uint8_t rules,
                             std::unique_ptr<Buffer>* out);
// Creates a buffer for reading around octets received from elsewhere. The
// octets are not copied: they must outlive the buffer and stay unchanged.
using WrapFn = Error (*)(const std::uint8_t* octets, std::size_t size, std::uint8_t rules,
                         std::unique_ptr<Buffer>* out);
// Encodes `value` as a value of `type` into `buffer`, then flips the buffer.
using EncodeFn = Error (*)(Buffer* buffer, const Value* value, const AsnType* type);
// Decodes one value of `type` from `buffer` into `value`.
using DecodeFn = Error (*)(Buffer* buffer, Value* value, const AsnType* type);
// Loads project metadata.
using LoadMetaFn = Error (*)(const std::uint8_t* octets, std::size_t size,
                             std::shared_ptr<AsnModule>* out);

// The plug-in loaded at run time. Objects it returns (buffers, modules, types)
// must be released before the Plugin is.
class Plugin {
 public:
  Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
  ~Plugin() {
    if (handle_) dlclose(handle_);
  }

  // Loads the plug-in at `path`; on failure returns the loader's message.
  Error Open(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return Error(std::string("cannot load plug-in: ") + dlerror());
    Allocate = reinterpret_cast<AllocateFn>(dlsym(handle_, "Allocate"));
    Wrap = reinterpret_cast<WrapFn>(dlsym(handle_, "Wrap"));
    Encode = reinterpret_cast<EncodeFn>(dlsym(handle_, "Encode"));
    Decode = reinterpret_cast<DecodeFn>(dlsym(handle_, "Decode"));
    LoadMeta = reinterpret_cast<LoadMetaFn>(dlsym(handle_, "LoadMeta"));
    if (!Allocate || !Wrap) return Error("plug-in lacks its entry points: " + path);
    return Error();
  }

  AllocateFn Allocate = nullptr;
  WrapFn Wrap = nullptr;
  EncodeFn Encode = nullptr;
  DecodeFn Decode = nullptr;
  LoadMetaFn LoadMeta = nullptr;

 private:
  void* handle_ = nullptr;
};

}  // namespace tessel
