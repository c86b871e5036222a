/*
 * Owns one dlopen handle from load to dlclose, handing it on by move so that a single object
 * closes it.
 */
#include "common/SharedModule.h"

#include <dlfcn.h>
#include <utility>

namespace quaverly {

SharedModule::SharedModule(const std::filesystem::path& path) {
  // RTLD_NOW resolves the module's symbols here, so an undefined function fails the load and not a
  // later call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "dlopen failed";
  }
}

SharedModule::~SharedModule() {
  if (handle_) ::dlclose(handle_);
}

SharedModule::SharedModule(SharedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

void* SharedModule::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace quaverly
