/*
 * Encodes interleaved 16-bit PCM in WAV channel order into an Ogg Vorbis byte stream with
 * libvorbis and libogg. Open chooses the rate mode, adds the tags and queues the header pages.
 * Write feeds whole frames to the encoder and carries an incomplete one over to the next call;
 * Finish ends the stream, after which both refuse further calls. Finished pages collect in
 * pending_, and Deliver moves them to the caller's buffer, at most bufferSize_ bytes at a time.
 */
#include "VorbisEncoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <vorbis/vorbisenc.h>

namespace quaverly::vorbismodule {
namespace {

// Enough for the whole chunk that WAV input passes (12,000 items).
constexpr uint32_t kChunkItems = 16384;

// A refused setup can leave vi partly filled, so it is cleared and initialised again before the
// next attempt.
void ResetInfo(vorbis_info& vi) {
  vorbis_info_clear(&vi);
  vorbis_info_init(&vi);
}

// Sets up bitrate management; -1 leaves a limit unset. On failure vi is freshly initialised, so
// the caller can try other values at once.
bool TryManaged(vorbis_info& vi, long channels, long rate, long maxBitrate, long nominalBitrate, long minBitrate) {
  if (vorbis_encode_setup_managed(&vi, channels, rate, maxBitrate, nominalBitrate, minBitrate) == 0 &&
      vorbis_encode_setup_init(&vi) == 0)
    return true;
  ResetInfo(vi);
  return false;
}

// The quality mode whose nominal rate lies nearest `target`; false when the
// encoder has no quality mode for this channel count and rate.
bool SetUpNearestQuality(vorbis_info& vi, long channels, long rate, long target, float* quality) {
  bool found = false;
  long bestDistance = LONG_MAX;
  // Tries qualities -0.1 to 1.0 in steps of 0.1. With nominal rates of 112000 and 160000, a target
  // of 128000 takes the first (16000 away against 32000). On a tie the lower quality stays, as
  // only a smaller distance replaces it.
  for (int step = -1; step <= 10; ++step) {
    const float q = static_cast<float>(step) / 10.f;
    ResetInfo(vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, q) != 0) continue;
    const long distance = std::labs(vi.bitrate_nominal - target);
    if (distance < bestDistance) {
      bestDistance = distance;
      *quality = q;
      found = true;
    }
  }
  // The loop leaves vi set up for the last step tried, so the winner has to be set up again.
  ResetInfo(vi);
  return found && vorbis_encode_init_vbr(&vi, channels, rate, *quality) == 0;
}

// Copies the page at once, because libogg's page pointers refer to stream memory that later calls
// reuse.
void AppendPage(std::vector<uint8_t>& to, const ogg_page& page) {
  to.insert(to.end(), page.header, page.header + page.header_len);
  to.insert(to.end(), page.body, page.body + page.body_len);
}

// A configured rate of 0 means not given, which libvorbis expects as -1.
long RateOrUnset(uint32_t bitsPerSecond) {
  return bitsPerSecond == 0 ? -1 : static_cast<long>(bitsPerSecond);
}

}  // namespace

// Tries three modes in turn: managed with the requested limits, managed with only an average, then
// the nearest quality mode. `vi` must be initialised on entry and is ready for
// vorbis_analysis_init when this returns true. `chosen` may be null and is written only on
// success.
bool SetUpRateMode(vorbis_info& vi, long channels, long rate, long minBitrate, long nominalBitrate,
                   long maxBitrate, const ModuleLog& log, RateMode* chosen) {
  RateMode mode;
  if (channels < 1 || channels > 255 || rate < 1 || rate > INT_MAX) {
    QV_DEBUG(log, "Vorbis: no encoder for %ld channels at %ld Hz", channels, rate);
    return false;
  }
  // The encoder refuses crossed limits; move them to the nominal rate.
  if (minBitrate > 0 && nominalBitrate > 0 && minBitrate > nominalBitrate) {
    QV_DEBUG(log, "Vorbis: minimum %ld above nominal %ld, using %ld", minBitrate, nominalBitrate, nominalBitrate);
    minBitrate = nominalBitrate;
  }
  if (maxBitrate > 0 && nominalBitrate > 0 && maxBitrate < nominalBitrate) {
    QV_DEBUG(log, "Vorbis: maximum %ld below nominal %ld, using %ld", maxBitrate, nominalBitrate, nominalBitrate);
    maxBitrate = nominalBitrate;
  }
  // Matters only without a nominal rate, since the steps above already put both limits on the
  // right side of it. A minimum of 192000 with a maximum of 128000 becomes 128000.
  if (minBitrate > 0 && maxBitrate > 0 && minBitrate > maxBitrate) minBitrate = maxBitrate;

  // The single rate for the fallbacks: nominal, else maximum, else minimum. With no nominal and a
  // maximum of 160000 it is 160000.
  const long target = nominalBitrate > 0 ? nominalBitrate : maxBitrate > 0 ? maxBitrate
                                                          : minBitrate > 0 ? minBitrate
                                                                           : 128000;
  // With no rate given there is nothing to manage, and the default target goes straight to the
  // quality search.
  if (nominalBitrate > 0 || maxBitrate > 0 || minBitrate > 0) {
    if (TryManaged(vi, channels, rate, maxBitrate, nominalBitrate, minBitrate)) {
      mode = {true, minBitrate, nominalBitrate, maxBitrate, 0.f};
    } else if (TryManaged(vi, channels, rate, -1, target, -1)) {
      QV_DEBUG(log, "Vorbis: limits %ld/%ld/%ld not met at %ld Hz x %ld, average %ld without limits", minBitrate,
               nominalBitrate, maxBitrate, rate, channels, target);
      mode = {true, -1, target, -1, 0.f};
    }
  }
  if (!mode.managed) {
    if (!SetUpNearestQuality(vi, channels, rate, target, &mode.quality)) {
      QV_DEBUG(log, "Vorbis: no rate mode for %ld channels at %ld Hz", channels, rate);
      return false;
    }
    QV_DEBUG(log, "Vorbis: %ld bit/s not met at %ld Hz x %ld, quality %.1f (about %ld bit/s)", target, rate,
             channels, mode.quality, vi.bitrate_nominal);
  }
  if (chosen) *chosen = mode;
  return true;
}

// When Init fails, destroying the stream releases whatever had been set up by then, as the ready
// flags record.
std::unique_ptr<EncoderStream> EncoderStream::Open(const VorbisEncoderConfig& config, const VorbisTagRecord* tags) {
  std::unique_ptr<EncoderStream> stream(new EncoderStream());
  if (!stream->Init(config, tags)) return nullptr;
  return stream;
}

bool EncoderStream::Init(const VorbisEncoderConfig& config, const VorbisTagRecord* tags) {
  log_ = OpenModuleLog();
  vorbis_info_init(&vi_);
  vorbis_comment_init(&vc_);
  infoReady_ = true;
  const uint32_t channels = config.dwChannels, rate = config.dwSampleRate;
  const float quality = config.fQuality;
  // A quality above 0 takes precedence over the bitrates and is capped at 1. In the bitrate branch
  // a channel count above 255 is passed as 256, which SetUpRateMode still refuses.
  if (quality > 0.f) {
    if (channels < 1 || channels > 255 || rate < 1 || rate > INT_MAX ||
        vorbis_encode_init_vbr(&vi_, static_cast<long>(channels), static_cast<long>(rate), std::min(quality, 1.f)) != 0)
      return false;
    rateMode_ = {false, -1, -1, -1, std::min(quality, 1.f)};
  } else if (!SetUpRateMode(vi_, static_cast<long>(std::min<uint32_t>(channels, 256)),
                            static_cast<long>(std::min<uint32_t>(rate, INT_MAX)), RateOrUnset(config.dwMinBitrate),
                            RateOrUnset(config.dwNomBitrate), RateOrUnset(config.dwMaxBitrate), log_, &rateMode_)) {
    return false;
  }
  channels_ = static_cast<int>(channels);
  order_ = ChannelOrder(channels_);

  if (tags) {
    // Packed pointer fields: copied out before use.
    const char* const artist = tags->artist;
    const char* const album = tags->album;
    const char* const title = tags->title;
    const char* const comment = tags->comment;
    const char* const names[] = {"ARTIST", "ALBUM", "TITLE", "COMMENT"};
    const char* const texts[] = {artist, album, title, comment};
    for (int i = 0; i < 4; ++i)
      if (texts[i] && *texts[i]) vorbis_comment_add_tag(&vc_, names[i], texts[i]);
    const uint32_t version = tags->dwVersion, size = tags->dwSize;
    // Both the version and the size must announce the longer record before its extra fields are
    // read; otherwise the reads could run past the caller's memory.
    if (version == VB_TAG_RECORD_VERSION_EXTENDED && size >= sizeof(VorbisTagRecordEx)) {
      const auto* extended = reinterpret_cast<const VorbisTagRecordEx*>(tags);
      const char* const date = extended->date;
      const char* const genre = extended->genre;
      const char* const encodedBy = extended->encodedBy;
      const uint32_t track = extended->dwTrackNumber, total = extended->dwTrackCount;
      if (date && *date) vorbis_comment_add_tag(&vc_, "DATE", date);
      if (genre && *genre) vorbis_comment_add_tag(&vc_, "GENRE", genre);
      if (encodedBy && *encodedBy) vorbis_comment_add_tag(&vc_, "ENCODED-BY", encodedBy);
      if (track != 0) vorbis_comment_add_tag(&vc_, "TRACKNUMBER", std::to_string(track).c_str());
      if (total != 0) vorbis_comment_add_tag(&vc_, "TRACKTOTAL", std::to_string(total).c_str());
    }
  }

  // From here the order is fixed: the signal state needs the rate mode in vi_, the block needs the
  // signal state, and the headers need the tags added above.
  if (vorbis_analysis_init(&vd_, &vi_) != 0) return false;
  dspReady_ = true;
  if (vorbis_block_init(&vd_, &vb_) != 0) return false;
  blockReady_ = true;
  // A random serial number keeps streams distinguishable if they are later chained; the mask keeps
  // it non-negative.
  std::random_device random;
  if (ogg_stream_init(&os_, static_cast<int>(random() & 0x7fffffff)) != 0) return false;
  oggReady_ = true;

  ogg_packet id, comments, codebooks;
  if (vorbis_analysis_headerout(&vd_, &vc_, &id, &comments, &codebooks) != 0) return false;
  // Vorbis requires the identification, comment and codebook headers in this order, ahead of all
  // audio.
  ogg_stream_packetin(&os_, &id);
  ogg_stream_packetin(&os_, &comments);
  ogg_stream_packetin(&os_, &codebooks);
  // Flushing here puts the first audio packet on a page of its own.
  ogg_page page;
  // The header pages wait in pending_ and go out with the first Write or Finish.
  while (ogg_stream_flush(&os_, &page)) {
    AppendPage(pending_, page);
  }

  // One call can release the packets of its own frames plus the encoder's
  // look-ahead; compressed audio stays far below twice its PCM size.
  chunkItems_ = kChunkItems;
  // For stereo and a long block of 2048 this is 8192 + 1 + 4096 = 12289 frames. The next line
  // makes that 98312 bytes, plus the header pages and 65536 spare.
  const uint64_t frames = kChunkItems / channels + 1 + 2 * static_cast<uint64_t>(vorbis_info_blocksize(&vi_, 1));
  const uint64_t size = frames * channels * 2 * 2 + pending_.size() + 65536;
  if (size > UINT32_MAX) return false;
  bufferSize_ = static_cast<uint32_t>(size);
  QV_DEBUG(log_, "Vorbis: encoder open, %u Hz x %u, %s, %u items per chunk, %u-byte buffer", rate, channels,
           rateMode_.managed ? "managed" : "quality", chunkItems_, bufferSize_);
  return true;
}

// Releases in reverse order of setup, since the block refers to vd_ and vd_ refers to vi_.
EncoderStream::~EncoderStream() {
  if (oggReady_) ogg_stream_clear(&os_);
  if (blockReady_) vorbis_block_clear(&vb_);
  if (dspReady_) vorbis_dsp_clear(&vd_);
  if (infoReady_) {
    vorbis_comment_clear(&vc_);
    vorbis_info_clear(&vi_);
  }
}

// `count` is in single samples, not frames, and may be 0 with null `items` to collect waiting
// bytes. `output` must have room for bufferSize_ bytes. A refused call consumes nothing.
bool EncoderStream::Write(const int16_t* items, uint32_t count, uint8_t* output, uint32_t* produced) {
  *produced = 0;
  if (finished_ || count > chunkItems_ || (count > 0 && !items) || !output) return false;
  const std::size_t carried = partialFrame_.size();
  const std::size_t total = carried + count;
  // In stereo, 1 carried item and 4 new ones make 5: two frames go to the encoder and one item is
  // carried on.
  const auto frames = static_cast<int>(total / channels_);
  if (frames > 0) {
    float** buffer = vorbis_analysis_buffer(&vd_, frames);
    // Reads the carried items and the new ones as one sequence, without joining them in memory.
    auto item = [&](std::size_t i) { return i < carried ? partialFrame_[i] : items[i - carried]; };
    for (int v = 0; v < channels_; ++v) {
      float* out = buffer[v];
      // Starts at the channel's WAV position and steps by one frame: with six channels, Vorbis
      // channel 1 reads items 2, 8, 14 and so on. Dividing by 32768 maps the samples to -1.0 up to
      // just below 1.0.
      for (std::size_t f = 0, i = static_cast<std::size_t>(order_.WavIndex(v)); f < static_cast<std::size_t>(frames);
           ++f, i += static_cast<std::size_t>(channels_))
        out[f] = static_cast<float>(item(i)) / 32768.f;
    }
    // Collected in a separate vector because item() still reads partialFrame_; the swap must come
    // after the last such read.
    std::vector<int16_t> rest;
    for (std::size_t next = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_); next < total; ++next)
      rest.push_back(item(next));
    partialFrame_.swap(rest);
    // A count of 0 would end the stream: only whole frames are announced.
    vorbis_analysis_wrote(&vd_, frames);
    Analyse();
  } else {
    partialFrame_.insert(partialFrame_.end(), items, items + count);
  }
  Deliver(output, produced);
  return true;
}

// Can return false and still have put bytes in `output`, so `produced` counts in either case.
// finished_ is set first, so a second call is refused.
bool EncoderStream::Finish(uint8_t* output, uint32_t* produced) {
  *produced = 0;
  if (finished_ || !output) return false;
  finished_ = true;
  if (!partialFrame_.empty())
    QV_DEBUG(log_, "Vorbis: %zu items of an incomplete frame dropped", partialFrame_.size());
  // A count of 0 tells the encoder that the input has ended, so it releases its look-ahead and
  // marks the last packet.
  vorbis_analysis_wrote(&vd_, 0);
  Analyse();
  ogg_page page;
  // Forces out the last, partly filled page, which ogg_stream_pageout may hold back.
  while (ogg_stream_flush(&os_, &page)) {
    AppendPage(pending_, page);
  }
  Deliver(output, produced);
  if (!pending_.empty()) {
    QV_DEBUG(log_, "Vorbis: %zu bytes do not fit the output buffer", pending_.size());
    return false;
  }
  return true;
}

// Drains everything the encoder can release now: blocks become packets, and packets become pages
// in pending_. Each loop runs until its source is empty, since one batch of input can complete
// several blocks.
void EncoderStream::Analyse() {
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
    // No packet is requested here, because the packets come from the bitrate calls below.
    vorbis_analysis(&vb_, nullptr);
    vorbis_bitrate_addblock(&vb_);
    while (vorbis_bitrate_flushpacket(&vd_, &packet) == 1) {
      ogg_stream_packetin(&os_, &packet);
      while (ogg_stream_pageout(&os_, &page)) {
        AppendPage(pending_, page);
      }
    }
  }
}

// Hands out the oldest bytes first; any beyond bufferSize_ stay at the front of pending_ for the
// next call. With nothing waiting, `produced` keeps the 0 its caller has set.
void EncoderStream::Deliver(uint8_t* output, uint32_t* produced) {
  const std::size_t n = std::min<std::size_t>(pending_.size(), bufferSize_);
  if (n == 0) return;
  std::memcpy(output, pending_.data(), n);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  *produced = static_cast<uint32_t>(n);
}

}  // namespace quaverly::vorbismodule
