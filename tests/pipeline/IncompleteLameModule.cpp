// Five of the six encoder entry points. The loader must refuse it before
// calling any of them, so each one aborts the process.
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void Called(const char* name) {
  std::fprintf(stderr, "entry point %s of an incomplete module was called\n", name);
  std::abort();
}
}  // namespace

extern "C" {
unsigned beInitStream(void*, void*, void*, void*) { Called("beInitStream"); }
unsigned beEncodeChunk(void*, unsigned, const void*, void*, void*) { Called("beEncodeChunk"); }
unsigned beDeinitStream(void*, void*, void*) { Called("beDeinitStream"); }
unsigned beCloseStream(void*) { Called("beCloseStream"); }
void beVersion(void*) { Called("beVersion"); }
}
