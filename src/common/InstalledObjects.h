#pragma once
#include <algorithm>
#include <mutex>
#include <vector>

namespace quaverly {

// Where flat functions and library callbacks, which take no handle, find
// the object they act on: an owner adds its object for as long as it lives,
// and the newest living one is current. Meant for a namespace-scope slot
// (constant-initialised, so usable from any static's constructor).
template <class T>
class InstalledObjects {
 public:
  void Add(T* object) {
    std::lock_guard lock(mutex_);
    objects_.push_back(object);
  }
  void Remove(T* object) {
    std::lock_guard lock(mutex_);
    std::erase(objects_, object);
  }
  T* Current() const {
    std::lock_guard lock(mutex_);
    return objects_.empty() ? nullptr : objects_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T*> objects_;
};

}  // namespace quaverly
