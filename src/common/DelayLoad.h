// Shared libraries mapped on their first use instead of at start-up, as a
// delay-loaded DLL is: a library that drags many others in costs every run
// that never calls it. Nothing links against such a library; its functions
// are defined under their own names by QUAVERLY_DELAY_LOAD_FORWARD and call
// the real ones, all resolved when the libraries load.
#pragma once
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>

namespace quaverly {

// A function the program calls: its name and the library (an index into the
// sonames) it comes from.
struct DelayLoadedFunction {
  std::size_t library;
  const char* name;
};

template <std::size_t Libraries, std::size_t Functions>
class DelayLoadedLibraries {
 public:
  // `sonames` are loaded in order and every one of `functions` resolved, all
  // or nothing. `afterLoad` runs once with the loaded set (e.g. to set a
  // process-wide library option); it takes functions with Loaded().
  using AfterLoad = void (*)(const DelayLoadedLibraries&);
  constexpr DelayLoadedLibraries(std::array<const char*, Libraries> sonames,
                                 std::array<DelayLoadedFunction, Functions> functions, AfterLoad afterLoad = nullptr)
      : sonames_(sonames), functions_(functions), afterLoad_(afterLoad) {}

  // Loads once (thread-safe); false with the reason (a library missing, or
  // one without a function we call) otherwise. The handles are never
  // closed: objects of these libraries may outlive any owner of ours, up to
  // the process's exit.
  bool Load(std::string* why = nullptr) {
    std::call_once(once_, [this] {
      std::array<void*, Libraries> handles{};
      for (std::size_t i = 0; i < Libraries; ++i) {
        if (!(handles[i] = ::dlopen(sonames_[i], RTLD_NOW | RTLD_LOCAL))) {
          const char* e = ::dlerror();
          std::snprintf(error_.data(), error_.size(), "%s", e ? e : sonames_[i]);
          return;
        }
      }
      for (std::size_t f = 0; f < Functions; ++f) {
        const DelayLoadedFunction& function = functions_[f];
        if (!(resolved_[f] = ::dlsym(handles[function.library], function.name))) {
          std::snprintf(error_.data(), error_.size(), "%s has no function %s", sonames_[function.library],
                        function.name);
          return;
        }
      }
      if (afterLoad_) afterLoad_(*this);
    });
    if (error_[0] && why) *why = error_.data();
    return !error_[0];
  }

  // Function `index` of the list once loaded.
  void* Loaded(std::size_t index) const { return resolved_[index]; }

  // Function `index`, loading first. Every caller that can report a failure
  // calls Load() before; reaching this with the libraries unloadable is a
  // fault of the program, and it stops as the dynamic loader would have.
  void* At(std::size_t index) {
    if (!Load()) std::abort();
    return resolved_[index];
  }

 private:
  std::array<const char*, Libraries> sonames_;
  std::array<DelayLoadedFunction, Functions> functions_;
  AfterLoad afterLoad_;
  std::once_flag once_;
  std::array<void*, Functions> resolved_{};
  std::array<char, 512> error_{};  // no std::string: constant-initialised, so usable before main
};

}  // namespace quaverly

// Defines `name` (declared by the library's header) to call the real one,
// function `index` of `libraries`. Build such definitions with hidden
// visibility, so no module offers them to the library itself.
#define QUAVERLY_DELAY_LOAD_FORWARD(libraries, index, result, name, params, args) \
  extern "C" result name params { return reinterpret_cast<decltype(&::name)>((libraries).At(index)) args; }
