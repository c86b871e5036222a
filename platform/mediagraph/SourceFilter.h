#pragma once
#include "FfmpegPtr.h"
#include "MediaGraph.h"

namespace quaverly::mediagraph {

// The file source and splitter: one output pin per audio or video stream
// (cover pictures are not streams), each offering the stream's codec.
class SourceFilter : public Filter {
 public:
  static HRESULT Open(const std::string& path, std::unique_ptr<SourceFilter>& source);

  std::vector<MediaType> ProposedTypes(const Pin& output) const override;
  HRESULT CheckInput(const Pin&, const MediaType&) override { return E_UNEXPECTED; }
  HRESULT Receive(const Pin&, const MediaSample&) override { return E_UNEXPECTED; }
  bool IsSource() const override { return true; }
  HRESULT Stream() override;
  HRESULT Duration(int64_t* duration) const override;

  const AVStream* StreamOf(const Pin& output) const;

 private:
  SourceFilter() : Filter("Source") {}
  FormatInputPtr format_;
  std::vector<int> streamOfPin_;  // stream index per output pin, in pin order
};

// A decoder for a source pin's stream, or none when FFmpeg has none.
std::unique_ptr<Filter> MakeDecoder(const SourceFilter& source, const Pin& output);

}  // namespace quaverly::mediagraph
