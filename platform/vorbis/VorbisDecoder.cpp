/*
 * Decodes an Ogg Vorbis file with libvorbisfile into blocks of interleaved PCM in WAV channel
 * order. Open takes the channel count, rate and block size from the first link and builds the
 * comment list. Each Read then fills one block, until the end of the file, a decoding error or a
 * link in another format sets ended_; later calls return false.
 */
#include "VorbisDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quaverly::vorbismodule {
namespace {

// Blocks stay well below what the Ogg to MP3 route accepts (40,960 bytes).
constexpr uint32_t kBlockFrames = 4096;
constexpr uint32_t kMaxBlockBytes = 40960;

uint32_t Milliseconds(double seconds) {
  // The negated test also catches NaN, and the negative error codes libvorbisfile returns for an
  // unknown time, so both give 0.
  if (!(seconds > 0)) return 0;
  const double ms = std::floor(seconds * 1000.0);
  // Saturates, because converting a double beyond the 32-bit range is undefined.
  return ms >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(ms);
}

// The Vorbis field name `name` of a comment block, or null.
const char* Field(vorbis_comment* block, const char* name) {
  // Index 0 takes the first value when a field occurs more than once.
  return block ? vorbis_comment_query(block, name, 0) : nullptr;
}

}  // namespace

std::unique_ptr<DecoderStream> DecoderStream::Open(const char* path) {
  std::unique_ptr<DecoderStream> stream(new DecoderStream());
  stream->log_ = OpenModuleLog();
  if (!path || ov_fopen(path, &stream->file_) != 0) {
    QV_DEBUG(stream->log_, "Vorbis: cannot decode %s", path ? path : "(null)");
    return nullptr;
  }
  // Set only once ov_fopen has succeeded, so the destructor clears file_ on the later failure
  // return but not on the one above.
  stream->open_ = true;
  const vorbis_info* info = ov_info(&stream->file_, 0);
  if (!info || info->channels < 1 || info->rate < 1) return nullptr;
  stream->channels_ = info->channels;
  stream->rate_ = info->rate;
  stream->order_ = ChannelOrder(info->channels);
  const uint32_t frameBytes = static_cast<uint32_t>(info->channels) * 2;
  // Both limits are whole frames. Stereo gives 4096 * 4 = 16384 bytes; six channels would need
  // 49152, so the cap applies: 40960 / 12 = 3413 frames, or 40956 bytes.
  stream->blockBytes_ = std::min(kBlockFrames * frameBytes, kMaxBlockBytes / frameBytes * frameBytes);
  stream->BuildCommentList();
  return stream;
}

DecoderStream::~DecoderStream() {
  if (open_) ov_clear(&file_);
}

void DecoderStream::Describe(VorbisDecoderRecord& record) {
  OggVorbis_File& file = file_;
  const vorbis_info* info = ov_info(&file, 0);
  record.dwTotalMs = Milliseconds(ov_time_total(&file, -1));
  record.dwPositionMs = 0;
  record.dwBufferSize = blockBytes_;
  long nominal = info->bitrate_nominal;
  // Without a nominal rate in the header, the average over the whole file is used; an error there
  // ends up as 0.
  if (nominal <= 0) nominal = ov_bitrate(&file, -1);
  record.dwNomBitrate = nominal > 0 ? static_cast<uint32_t>(nominal) : 0;
  record.dwSampleRate = static_cast<uint32_t>(rate_);
  record.dwChannels = static_cast<uint32_t>(channels_);
}

void DecoderStream::BuildCommentList() {
  const long links = std::max(ov_streams(&file_), 1L);
  const std::size_t stride = sizeof(VorbisCommentEntry);
  commentList_.assign(std::max<std::size_t>(sizeof(VorbisCommentList),
                                            VB_COMMENT_ENTRIES_OFFSET + static_cast<std::size_t>(links) * stride),
                      0);
  for (long i = 0; i < links; ++i) {
    vorbis_comment* block = ov_comment(&file_, static_cast<int>(i));
    const char* description = Field(block, "COMMENT");
    if (!description) description = Field(block, "DESCRIPTION");
    const char* texts[4] = {Field(block, "ARTIST"), Field(block, "ALBUM"), Field(block, "TITLE"), description};
    uint8_t* entry = commentList_.data() + VB_COMMENT_ENTRIES_OFFSET + static_cast<std::size_t>(i) * stride;
    // Copies the four pointers, null for a missing field, as one run starting at `artist`. The
    // strings still belong to file_, so the list is valid only while this object lives.
    std::memcpy(entry + offsetof(VorbisCommentEntry, artist), texts, sizeof texts);
  }
  // Written last: the first entry's leading bytes are this field.
  const uint32_t count = static_cast<uint32_t>(links), stride32 = static_cast<uint32_t>(stride);
  std::memcpy(commentList_.data() + offsetof(VorbisCommentList, dwCount), &count, 4);
  std::memcpy(commentList_.data() + offsetof(VorbisCommentList, dwStride), &stride32, 4);
}

bool DecoderStream::Read(uint8_t* buffer, uint32_t* bytes) {
  *bytes = 0;
  const uint32_t size = blockBytes_;
  uint32_t filled = 0;
  while (!ended_ && filled < size) {
    int link = 0;
    // Asks for little-endian, 16-bit, signed samples. ov_read may return far less than requested,
    // hence the loop.
    const long got = ov_read(&file_, reinterpret_cast<char*>(buffer + filled), static_cast<int>(size - filled),
                             0, 2, 1, &link);
    if (got == OV_HOLE) continue;  // a gap in the data; decoding resumes after it
    if (got <= 0) {
      if (got < 0) QV_DEBUG(log_, "Vorbis: decoding stopped (%ld)", got);
      ended_ = true;
      break;
    }
    // A chained file may change its format; the output cannot follow.
    const vorbis_info* info = ov_info(&file_, link);
    // The samples just decoded from the new link are dropped, since `filled` has not moved past
    // them; what came before is still delivered.
    if (!info || info->channels != channels_ || info->rate != rate_) {
      QV_DEBUG(log_, "Vorbis: link %d changes the format, decoding ends", link);
      ended_ = true;
      break;
    }
    filled += static_cast<uint32_t>(got);
  }
  order_.VorbisToWav(buffer, filled / (static_cast<uint32_t>(channels_) * 2));
  *bytes = filled;
  return filled > 0;
}

uint32_t DecoderStream::positionMs() { return Milliseconds(ov_time_tell(&file_)); }

}  // namespace quaverly::vorbismodule
