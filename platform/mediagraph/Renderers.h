#pragma once
#include "MediaGraph.h"

namespace quaverly::mediagraph {

// Accepts anything and drops it.
class NullRenderer : public Filter {
 public:
  explicit NullRenderer(std::string kind = "Null Renderer") : Filter(std::move(kind)) { AddPin(PinDirection::kInput, "In"); }
  HRESULT CheckInput(const Pin&, const MediaType&) override { return S_OK; }
  HRESULT Receive(const Pin&, const MediaSample&) override { return S_OK; }
  HRESULT EndOfStream(const Pin&) override { return S_OK; }
};

// The playback renderers the graph puts at the end of each decode chain.
// Without a sound or video device they play into nothing.
class AudioRenderer : public NullRenderer {
 public:
  AudioRenderer() : NullRenderer("Audio Renderer") {}
  bool IsAudioRenderer() const override { return true; }
  HRESULT CheckInput(const Pin&, const MediaType& t) override {
    return t.major == MajorType::kAudio && t.sub == SubType::kPcm ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
};

class VideoRenderer : public NullRenderer {
 public:
  VideoRenderer() : NullRenderer("Video Renderer") {}
  bool IsVideoRenderer() const override { return true; }
  HRESULT CheckInput(const Pin&, const MediaType& t) override {
    return t.major == MajorType::kVideo && t.sub == SubType::kRawVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
};

}  // namespace quaverly::mediagraph
