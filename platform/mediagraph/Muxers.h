#pragma once
#include <map>

#include "Encoding.h"
#include "MediaGraph.h"
#include "Profile.h"

namespace quaverly::mediagraph {

// The writer's profile interface.
class IConfigAsfWriter {
 public:
  virtual ~IConfigAsfWriter() = default;
  virtual HRESULT ConfigureFilterUsingProfile(const Profile& profile) = 0;
  virtual HRESULT GetCurrentProfile(Profile* profile) const = 0;
};

// Encodes its inputs as the profile says (wmav2 audio; wmv1/wmv2 video at
// the input's picture size) into an ASF file. One input pin per profile stream.
class AsfWriter : public Filter, public IFileSink, public IConfigAsfWriter {
 public:
  AsfWriter() : Filter("WM ASF Writer") {}
  HRESULT SetFileName(const std::string& path, const MediaType* type) override;
  HRESULT ConfigureFilterUsingProfile(const Profile& profile) override;
  HRESULT GetCurrentProfile(Profile* profile) const override;

  std::vector<MediaType> PreferredTypes(const Pin& input) const override;
  HRESULT CheckInput(const Pin& input, const MediaType& type) override;
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT Receive(const Pin& input, const MediaSample& sample) override;
  HRESULT EndOfStream(const Pin& input) override;

 private:
  struct Input {
    const ProfileStream* stream = nullptr;
    AudioEncoder audio;
    VideoEncoder video;
    int muxStream = -1;
    bool ended = false;
  };
  Input* InputOf(const Pin& pin);
  HRESULT FinishAll();
  std::string path_;
  std::optional<Profile> profile_;
  std::map<const Pin*, Input> inputs_;
  Muxer muxer_;
  bool finished_ = true;
};

// Multiplexes audio (PCM or MP3) and raw video into an AVI byte stream; a
// new input pin appears whenever the last free one is connected.
class AviMux : public Filter {
 public:
  AviMux();
  HRESULT CheckInput(const Pin& input, const MediaType& type) override;
  std::vector<MediaType> ProposedTypes(const Pin& output) const override;
  void OnConnected(Pin& pin) override;
  HRESULT Run() override;
  HRESULT Stop() override;
  HRESULT Receive(const Pin& input, const MediaSample& sample) override;
  HRESULT EndOfStream(const Pin& input) override;

 private:
  struct Input {
    int muxStream = -1;
    AVRational timeBase{1, 1};
    int64_t position = 0;  // in timeBase units
    bool ended = false;
  };
  HRESULT FinishAll();
  std::map<const Pin*, Input> inputs_;
  Muxer muxer_;
  PacketPtr packet_;
  std::vector<uint8_t> picture_;
  bool finished_ = true;
  int pinCount_ = 0;
};

}  // namespace quaverly::mediagraph
