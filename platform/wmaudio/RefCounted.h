// The base interface of the module's objects: QueryInterface hands out the
// object itself for any id, and the last Release deletes it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "wmformat/WmTypes.h"

namespace quaverly::wm {

template <class Interface, class Object>
class RefCounted : public Interface {
 public:
  HRESULT QueryInterface(const uint8_t*, void** object) override {
    if (!object) return E_POINTER;
    AddRef();
    *object = this;
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) std::unique_ptr<Object> self(static_cast<Object*>(this));
    return left;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

}  // namespace quaverly::wm
