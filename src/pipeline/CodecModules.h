#pragma once
#include <memory>
#include <mutex>

namespace quaverly {

struct LameModule;
struct VorbisModule;
struct WmaModules;

// The codec modules of one job: each is loaded by the first conversion
// that needs it and then shared by all of them, so a module is opened once
// however many files convert at once. Every entry point works on its own
// stream or writer, so the modules need no lock once loaded.
struct CodecModules {
  std::mutex loading;  // guards the three pointers while one is being filled
  std::shared_ptr<const LameModule> lame;
  std::shared_ptr<const VorbisModule> vorbis;
  std::shared_ptr<const WmaModules> wma;
};

}  // namespace quaverly
