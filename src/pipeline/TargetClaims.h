#pragma once
#include <map>
#include <string>


namespace quaverly {

// The targets a job has given out, by path, with the pair that holds each.
// Claims live in memory only: nothing appears under a target's name until
// its file is complete. A claim holds for the whole job, also when its
// conversion fails, so that a later pair is named the same however many
// files run at once.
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
