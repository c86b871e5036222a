/*
 * Runs one track extraction for the flat interface, with its state kept in the installed CdLayer
 * rather than here. Opening puts a TrackExtraction there, the chunk calls advance it and closing
 * destroys it. The getters look the layer up anew on each call and give fixed values while nothing
 * runs.
 */
#include "cd/CdRipper.h"

#include <algorithm>

#include "cd/CdLayer.h"
#include "common/DebugLog.h"

namespace quaverly::cd {
namespace {

// The running extraction of the installed layer, or nullptr.
TrackExtraction* Running() {
  CdLayer* layer = CdLayer::Installed();
  return layer ? layer->flatExtraction().get() : nullptr;
}

}  // namespace

int CR_OpenRipper(int32_t* bufferSize, int32_t startSector, int32_t endSector) {
  DebugLogWrite("Entering CR_OpenRipper");
  int result = 1;
  CdLayer* layer = CdLayer::Installed();
  if (layer && layer->instance() && bufferSize) {
    // The old extraction goes before the new one is opened, so a failed open leaves none running
    // and *bufferSize unwritten.
    layer->flatExtraction().reset();
    auto extraction = TrackExtraction::Open(*layer->instance(), startSector, endSector);
    if (extraction) {
      layer->flatExtraction() = std::move(*extraction);
      *bufferSize = layer->flatExtraction()->chunkBytes();
      result = 0;
    }
  }
  DebugLogWrite("Leaving CR_OpenRipper");
  return result;
}

ChunkOutcome CR_RipChunk(std::span<uint8_t> buffer, int32_t* byteCount, std::stop_token stop) {
  DebugLogWrite("Entering CR_RipChunk");
  if (byteCount) *byteCount = 0;
  Chunk chunk;
  // Without a running extraction or a byteCount nothing is read, and the default Chunk supplies
  // the outcome.
  if (TrackExtraction* x = Running(); x && byteCount) chunk = x->Next(buffer, std::move(stop));
  if (byteCount) *byteCount = chunk.bytes;
  DebugLogf("Leaving CR_RipChunk with return %d", static_cast<int>(chunk.outcome));
  return chunk.outcome;
}

int CR_CloseRipper() {
  DebugLogWrite("Entering CR_CloseRipper");
  if (CdLayer* layer = CdLayer::Installed()) layer->flatExtraction().reset();
  DebugLogWrite("Leaving CR_CloseRipper");
  return 0;
}

int CR_GetPeakLevel() { return Running() ? Running()->peak() : 0; }

int CR_GetProgressPercent() { return Running() ? std::min(Running()->percent(), 99) : 0; }

int CR_GetJitterErrorCount() { return Running() ? Running()->jitterErrors() : 0; }

// With nothing running the answer is 50, the middle of the search window.
int CR_GetJitterOffset() { return Running() ? Running()->jitterPosition() : 50; }

void CR_GetReadPosition(int32_t* from, int32_t* to) {
  const SectorRange last = Running() ? Running()->lastRead() : SectorRange{};
  if (from) *from = last.from;
  if (to) *to = last.to;
}

}  // namespace quaverly::cd
