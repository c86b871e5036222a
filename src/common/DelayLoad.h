// Shared libraries mapped on their first use instead of at start-up, as a
// delay-loaded DLL is: a library that drags many others in costs every run
// that never calls it. Nothing links against such a library; its functions
// are defined under their own names by QUAVERLY_DELAY_LOAD_FORWARD, each
// resolving the real one on its first call.
#pragma once
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace quaverly {

template <std::size_t N>
class DelayLoadedLibraries {
 public:
  // `sonames` are loaded in order, all or none. `afterLoad` runs once with
  // the loaded set (e.g. to set a process-wide library option); it finds
  // functions with LoadedSymbol(), not Resolve().
  using AfterLoad = void (*)(const DelayLoadedLibraries&);
  constexpr DelayLoadedLibraries(std::array<const char*, N> sonames, AfterLoad afterLoad = nullptr)
      : sonames_(sonames), afterLoad_(afterLoad) {}

  // Loads once (thread-safe); false with the loader's reason otherwise.
  // The handles are never closed: objects of these libraries may outlive
  // any owner of ours, up to the process's exit.
  bool Load(std::string* why = nullptr) {
    std::call_once(once_, [this] {
      for (std::size_t i = 0; i < N; ++i) {
        handles_[i] = ::dlopen(sonames_[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles_[i]) {
          const char* e = ::dlerror();
          std::snprintf(error_.data(), error_.size(), "%s", e ? e : sonames_[i]);
          return;
        }
      }
      if (afterLoad_) afterLoad_(*this);
    });
    if (error_[0] && why) *why = error_.data();
    return !error_[0];
  }

  // The function `name` of library `index` once loaded, or nullptr.
  void* LoadedSymbol(std::size_t index, const char* name) const { return ::dlsym(handles_[index], name); }

  // The function `name` of library `index`, loading first. Callers that can
  // report a failure call Load() before; this stops the process when the
  // installed library lacks the function, as the dynamic loader would at
  // start-up.
  void* Resolve(std::size_t index, const char* name) {
    void* symbol = Load() ? ::dlsym(handles_[index], name) : nullptr;
    if (!symbol) {
      std::fprintf(stderr, "%s: function %s is not available: %s\n", sonames_[index], name,
                   error_[0] ? error_.data() : "not found");
      std::abort();
    }
    return symbol;
  }

 private:
  std::array<const char*, N> sonames_;
  AfterLoad afterLoad_;
  std::once_flag once_;
  std::array<void*, N> handles_{};
  std::array<char, 512> error_{};  // no std::string: constant-initialised, so usable before main
};

}  // namespace quaverly

// Defines `name` (declared by the library's header) to call the real one,
// resolved from `libraries` (a DelayLoadedLibraries) on the first call.
// Build such definitions with hidden visibility, so no module offers them
// to the library itself.
#define QUAVERLY_DELAY_LOAD_FORWARD(libraries, index, result, name, params, args)                       \
  extern "C" result name params {                                                                    \
    static const auto real = reinterpret_cast<decltype(&::name)>((libraries).Resolve((index), #name)); \
    return real args;                                                                                \
  }
