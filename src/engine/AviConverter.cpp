/*
 * Routes a rendered source's streams through optional compressors into an AVI multiplexer and a
 * file writer. The settings are only stored until the base class's Run calls BuildGraph, which
 * adds both filters, replaces the wanted renderers with mux inputs and removes the other streams.
 * The target file is therefore named only at that point.
 */
#include "engine/AviConverter.h"

#include <algorithm>
#include <filesystem>

#include "engine/DShow.h"
#include "engine/TVException.h"

namespace quaverly::engine {

void CAviConverter::SetAudioCompressor(const std::string& displayName) {
  audioCompressor_ = displayName;
  Print(displayName.empty() ? "No Audio Compressor select\n" : "Select " + displayName + " as Audio compressor\n");
}

void CAviConverter::SetVideoCompressor(const std::string& displayName) {
  videoCompressor_ = displayName;
  Print(displayName.empty() ? "No Video Compressor select\n" : "Select " + displayName + " as video compressor\n");
}

mg::Pin* CAviConverter::ThroughCompressor(mg::Pin* out, const std::string& displayName) {
  // Without a compressor the pin comes back unchanged, so the decoded data goes straight to the
  // mux.
  if (displayName.empty()) return out;
  mg::Filter* compressor = nullptr;
  ThrowOnFailedHr(AddFilterByDisplayName(*graph_, displayName, "", &compressor), QV_HERE);
  ThrowOnFailedHr(graph_->ConnectDirect(out, FindPin(*compressor, mg::PinDirection::kInput)), QV_HERE);
  return FindPin(*compressor, mg::PinDirection::kOutput);
}

void CAviConverter::BuildGraph() {
  std::vector<mg::Filter*> video, audio;
  ThrowOnFailedHr(FindRenderers(*graph_, video, audio), QV_HERE);
  // Video alone or audio alone is enough here; only a source with neither is refused.
  if (audio.empty() && video.empty()) ThrowOnKind(kKindNoAudio, QV_HERE);
  mg::Filter* mux = nullptr;
  mg::Filter* fileWriter = nullptr;
  ThrowOnFailedHr(AddFilterByClsid(*graph_, mg::kClsidAviMux, "", &mux), QV_HERE);
  ThrowOnFailedHr(AddFilterByClsid(*graph_, mg::kClsidFileWriter, "", &fileWriter), QV_HERE);
  auto* sink = dynamic_cast<mg::IFileSink*>(fileWriter);
  ThrowOnFailedHr(sink ? mg::S_OK : mg::E_NOINTERFACE, QV_HERE);
  ThrowOnFailedHr(sink->SetFileName(targetPath_, nullptr), QV_HERE);

  auto route = [&](mg::Filter* renderer, const std::string& compressor) {
    mg::Pin* in = FindPin(*renderer, mg::PinDirection::kInput);
    mg::Pin* out = in ? in->ConnectedTo() : nullptr;
    ThrowOnFailedHr(out ? mg::S_OK : mg::VFW_E_NOT_CONNECTED, QV_HERE);
    ThrowOnFailedHr(RemoveFilter(*graph_, renderer), QV_HERE);
    out = ThroughCompressor(out, compressor);
    // An unconnected input is looked up on every call, so streams routed one after another do not
    // compete for the same mux pin.
    ThrowOnFailedHr(graph_->ConnectDirect(out, FindPinByConnection(*mux, mg::PinDirection::kInput, false)), QV_HERE);
  };
  auto cut = [this](mg::Filter* renderer) {
    ThrowOnFailedHr(RemoveUpstream(*graph_, renderer), QV_HERE);
    ThrowOnFailedHr(RemoveFilter(*graph_, renderer), QV_HERE);
  };
  for (size_t i = 0; i < video.size(); ++i) {
    if (i == 0) route(video[i], videoCompressor_);
    else cut(video[i]);
  }
  // Numbers count from 1: with {1, 3} and three audio streams, i = 0 and i = 2 are routed, and i =
  // 1 is cut.
  if (channels_.empty()) channels_.push_back(1);
  for (size_t i = 0; i < audio.size(); ++i) {
    if (std::find(channels_.begin(), channels_.end(), static_cast<int>(i) + 1) != channels_.end())
      route(audio[i], audioCompressor_);
    else
      cut(audio[i]);
  }
  ThrowOnFailedHr(graph_->ConnectDirect(FindPin(*mux, mg::PinDirection::kOutput),
                                        FindPin(*fileWriter, mg::PinDirection::kInput)),
                  QV_HERE);
}

}  // namespace quaverly::engine
