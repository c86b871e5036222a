// The synchronous reader: decodes a WMA or MP3 file (or anything FFmpeg
// reads) into blocks of 16-bit interleaved stereo PCM at the source's rate.
#pragma once
#include <memory>
#include <string>

#include "wmformat/WmTypes.h"

namespace quaverly::wm {

class IWmSyncReader {
 public:
  virtual ~IWmSyncReader() = default;
  virtual HRESULT Open(const std::string& path) = 0;
  // Output 0, format 0: always PCM, two channels, 16 bits, the source's
  // rate. A mono source is duplicated into both channels; more than two
  // channels are mixed down.
  virtual HRESULT GetOutputFormat(WaveFormatEx& format) = 0;
  // The stream's own channel count and rate, as 16-bit PCM: what a file
  // list shows, before the output's channel mapping.
  virtual HRESULT GetSourceFormat(WaveFormatEx& format) = 0;
  // No sample is larger than this many bytes.
  virtual HRESULT GetMaxOutputSampleSize(uint32_t& bytes) = 0;
  // The next block; NS_E_NO_MORE_SAMPLES at the end. A damaged or cut-off
  // file ends early rather than failing.
  virtual HRESULT GetNextSample(WmSample& sample) = 0;
  virtual HRESULT Close() = 0;
};

// A new reader over FFmpeg; encoder delay and padding that the stream
// declares (LAME/Xing gapless info) are honoured.
std::unique_ptr<IWmSyncReader> WMCreateSyncReader();

}  // namespace quaverly::wm
