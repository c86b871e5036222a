#pragma once
#include <map>
#include <string>
#include <sys/types.h>

#include "common/Result.h"

namespace quaverly {

// An empty file made exclusively at a target's name, so that no other pair
// of the job and no other program takes the name while the conversion
// runs. Removed again unless Keep() was called, and only while it is still
// the empty file made here.
class TargetPlaceholder {
 public:
  enum class Outcome { kMade, kExists, kFailed };
  // kExists when something is already there; kFailed with `error` for any
  // other reason (a missing folder, no permission).
  static Outcome Make(const std::string& path, TargetPlaceholder& into, std::string& error);

  TargetPlaceholder() = default;
  TargetPlaceholder(TargetPlaceholder&& other) noexcept;
  TargetPlaceholder& operator=(TargetPlaceholder&& other) noexcept;
  ~TargetPlaceholder() { Remove(); }

  // True while the name still holds the empty file made here.
  bool StillOurs() const;
  // The conversion put its file in its place: nothing to remove.
  void Keep() { path_.clear(); }
  void Remove();
  bool active() const { return !path_.empty(); }

 private:
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The targets a job has given out, by path, with the pair that holds each.
// A claim holds for the whole job, also when its conversion fails, so that
// a later pair is named the same however many files run at once.
class TargetClaims {
 public:
  void Claim(const std::string& path, int fileIndex) { claims_.insert_or_assign(path, fileIndex); }
  // The pair holding `path`, or -1.
  int Holder(const std::string& path) const;
  // Claimed by the job or present on disk.
  bool Taken(const std::string& path) const;

 private:
  std::map<std::string, int> claims_;
};

// MakeUniqueTargetName that also passes over the job's claims.
std::string MakeUniqueTargetName(const std::string& path, const TargetClaims& claims);

}  // namespace quaverly
