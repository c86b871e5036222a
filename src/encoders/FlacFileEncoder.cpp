/*
 * Feeds 16-bit interleaved PCM to libFLAC, which writes the file. Open must succeed before Write,
 * since it creates the encoder and sets channels_, and Finish comes last to complete the file.
 * metadata_ owns the blocks handed to the encoder and keeps them until the destructor. A step that
 * fails returns its error at once and leaves the cleanup to the destructor.
 */
#include "encoders/FlacFileEncoder.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <new>

namespace quaverly {
namespace {

constexpr unsigned kSeekPointSeconds = 10;
constexpr unsigned kPaddingBytes = 8192;

}  // namespace

FlacFileEncoder::~FlacFileEncoder() {
  // An unfinished encoder is only deleted: the caller drops its file.
  if (encoder_) FLAC__stream_encoder_delete(encoder_);
  // Freed after the encoder, which holds pointers to these blocks.
  for (FLAC__StreamMetadata* block : metadata_) FLAC__metadata_object_delete(block);
}

Result FlacFileEncoder::Failure(const char* what) const {
  std::string text = std::string("FLAC encoding failed: ") + what;
  if (encoder_) {
    text += " (";
    // When the verify decoder is what failed, the resolved form gives that decoder's state and not
    // just the encoder's.
    text += FLAC__stream_encoder_get_resolved_state_string(encoder_);
    text += ")";
  }
  return Result::Error(text);
}

Result FlacFileEncoder::Open(const std::string& path, const PcmFormat& format) {
  if (format.channels < 1 || format.channels > 8 || format.sampleRate <= 0)
    return Result::Error("FLAC encoding failed: unsupported format");
  encoder_ = FLAC__stream_encoder_new();
  if (!encoder_) return Result::Error("Out of memory");
  channels_ = format.channels;
  // libFLAC accepts settings only before the stream is initialised, so all of them, metadata
  // included, come ahead of init_file.
  FLAC__stream_encoder_set_verify(encoder_, options_.verify);
  FLAC__stream_encoder_set_compression_level(encoder_, static_cast<unsigned>(std::clamp(options_.level, 0, 8)));
  FLAC__stream_encoder_set_channels(encoder_, static_cast<unsigned>(format.channels));
  FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
  FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<unsigned>(format.sampleRate));
  if (format.totalFrames > 0)
    FLAC__stream_encoder_set_total_samples_estimate(encoder_, static_cast<FLAC__uint64>(format.totalFrames));

  // The seek table's points need the exact length; libFLAC fills in their
  // offsets as it writes the frames.
  if (format.totalFrames > 0) {
    FLAC__StreamMetadata* seekTable = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    if (!seekTable) return Result::Error("Out of memory");
    // Stored at once so that the destructor frees the block even if a later call fails.
    metadata_.push_back(seekTable);
    // At 44100 Hz the spacing is 441000 samples. Sorting with compact set removes duplicate
    // points.
    if (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
            seekTable, kSeekPointSeconds * static_cast<unsigned>(format.sampleRate),
            static_cast<FLAC__uint64>(format.totalFrames)) ||
        !FLAC__metadata_object_seektable_template_sort(seekTable, /*compact=*/true))
      return Result::Error("Out of memory");
  }
  FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
  if (!padding) return Result::Error("Out of memory");
  padding->length = kPaddingBytes;
  metadata_.push_back(padding);
  FLAC__stream_encoder_set_metadata(encoder_, metadata_.data(), static_cast<unsigned>(metadata_.size()));

  if (FLAC__stream_encoder_init_file(encoder_, path.c_str(), nullptr, nullptr) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    return Failure("cannot start the stream");
  return Result::Ok();
}

Result FlacFileEncoder::Write(const int16_t* items, std::size_t frames) {
  const std::size_t count = frames * static_cast<std::size_t>(channels_);
  try {
    // libFLAC takes 32-bit samples, so the block is widened in this buffer. It only grows: 4096
    // stereo frames need 8192 items, and a smaller block later reuses them.
    if (wide_.size() < count) wide_.resize(count);
  } catch (const std::bad_alloc&) {
    return Result::Error("Out of memory");
  }
  std::copy(items, items + count, wide_.begin());
  if (!FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), static_cast<unsigned>(frames)))
    return Failure("a block was refused");
  return Result::Ok();
}

Result FlacFileEncoder::Finish() {
  // finish() writes the last frame and rewrites STREAMINFO (length, MD5)
  // and the seek table; with verify on it also reports a mismatch.
  const bool finished = FLAC__stream_encoder_finish(encoder_);
  if (!finished) return Failure("the file could not be completed");
  return Result::Ok();
}

}  // namespace quaverly
