/*
 * Turns a rendered playback graph into one that writes sound to files. BuildGraph expects the
 * source to be rendered already: it finds the renderers, strips the video branches, and puts a
 * file writer in the place of each selected audio renderer. A failing step throws CTVException and
 * leaves the graph partly rebuilt.
 */
#include "engine/Mp3Converter.h"

#include <algorithm>
#include <filesystem>

#include "engine/DShow.h"
#include "engine/TVException.h"

namespace quaverly::engine {

std::string CMp3Converter::TargetNameForChannel(int n) const {
  if (n == 1) return targetPath_;
  const std::filesystem::path target(targetPath_);
  std::filesystem::path named = target;
  // With the target "/out/song.mp3", stream 2 becomes "/out/song(2).mp3".
  named.replace_filename(target.stem().string() + "(" + std::to_string(n) + ")" + target.extension().string());
  return named.string();
}

void CMp3Converter::BuildGraph() {
  using mg::PinDirection;
  std::vector<mg::Filter*> video, audio;
  ThrowOnFailedHr(FindRenderers(*graph_, video, audio), QV_HERE);
  if (audio.empty()) ThrowOnKind(kKindNoAudio, QV_HERE);
  for (mg::Filter* v : video) {
    ThrowOnFailedHr(RemoveUpstream(*graph_, v), QV_HERE);
    ThrowOnFailedHr(RemoveFilter(*graph_, v), QV_HERE);
  }
  if (channels_.empty()) channels_.push_back(1);
  int number = 0;
  for (mg::Filter* renderer : audio) {
    // Counted for skipped streams too, so a number names the same stream whatever is selected:
    // with channels {2}, the first renderer is removed and the second is written as stream 2.
    ++number;
    if (std::find(channels_.begin(), channels_.end(), number) == channels_.end()) {
      ThrowOnFailedHr(RemoveUpstream(*graph_, renderer), QV_HERE);
      ThrowOnFailedHr(RemoveFilter(*graph_, renderer), QV_HERE);
      continue;
    }
    // An MP3 target is a plain MPEG audio file (players and taggers refuse
    // MP3 frames inside RIFF); only a WAV target goes through the WAV writer.
    mg::Filter* wavWriter = nullptr;
    mg::Filter* fileWriter = nullptr;
    if (!mp3Mode_) ThrowOnFailedHr(AddFilterByClsid(*graph_, mg::kClsidWavDest, "", &wavWriter), QV_HERE);
    ThrowOnFailedHr(AddFilterByClsid(*graph_, mg::kClsidFileWriter, "", &fileWriter), QV_HERE);
    auto* sink = dynamic_cast<mg::IFileSink*>(fileWriter);
    // Throws when the cast gave null, so the next line can use sink unchecked.
    ThrowOnFailedHr(sink ? mg::S_OK : mg::E_NOINTERFACE, QV_HERE);
    ThrowOnFailedHr(sink->SetFileName(TargetNameForChannel(number), nullptr), QV_HERE);
    mg::Filter* compressor = nullptr;
    if (mp3Mode_)
      ThrowOnFailedHr(AddFilterByDisplayName(*graph_, mg::kMp3CompressorDisplayName, "", &compressor), QV_HERE);

    mg::Pin* rendererIn = FindPin(*renderer, PinDirection::kInput);
    // The decoder side's pin must be read now, since RemoveFilter disconnects the renderer and the
    // way to that pin is lost.
    mg::Pin* out = rendererIn ? rendererIn->ConnectedTo() : nullptr;
    ThrowOnFailedHr(out ? mg::S_OK : mg::VFW_E_NOT_CONNECTED, QV_HERE);
    ThrowOnFailedHr(RemoveFilter(*graph_, renderer), QV_HERE);
    // From here out is the open end of the chain and moves on with each filter attached. Only one
    // of compressor and wavWriter is set, so the chain has one filter between the source side and
    // the file writer.
    if (compressor) {
      ThrowOnFailedHr(graph_->ConnectDirect(out, FindPin(*compressor, PinDirection::kInput)), QV_HERE);
      out = FindPin(*compressor, PinDirection::kOutput);
    }
    if (wavWriter) {
      ThrowOnFailedHr(graph_->ConnectDirect(out, FindPin(*wavWriter, PinDirection::kInput)), QV_HERE);
      out = FindPin(*wavWriter, PinDirection::kOutput);
    }
    ThrowOnFailedHr(graph_->ConnectDirect(out, FindPin(*fileWriter, PinDirection::kInput)), QV_HERE);
  }
}

}  // namespace quaverly::engine
