/*
 * Reads the length, audio format and tags of a media file through FFmpeg. Loading, opening,
 * analysing and choosing an audio stream run in that order, and a failure at any step gives
 * nullopt.
 */
#include "ffmpeg/Probe.h"

#include <cctype>

#include "ffmpeg/Handles.h"
#include "ffmpeg/Libraries.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace quaverly::ffmpeg {
namespace {

void AddTags(const AVDictionary* dictionary, std::map<std::string, std::string>& tags) {
  const AVDictionaryEntry* entry = nullptr;
  // Passing the previous entry back continues the walk after it.
  while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    std::string name = entry->key;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    tags.emplace(std::move(name), entry->value);  // the first one given wins
  }
}

}  // namespace

std::optional<ProbedFile> ProbeFile(const std::string& path) {
  if (!LoadLibraries()) return std::nullopt;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  // Owns the context from here on, so later returns close the file.
  const InputContextPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return std::nullopt;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return std::nullopt;
  const AVStream* stream = input->streams[index];
  const AVCodecParameters* audio = stream->codecpar;

  ProbedFile probed;
  // At 1,000,000 ticks a second, 2,500,000 becomes 25,000,000, or 2.5 seconds. An unknown duration
  // is negative and is skipped.
  if (input->duration > 0) probed.duration100ns = input->duration * 10'000'000 / AV_TIME_BASE;
  probed.bitrateKbps = static_cast<int>(input->bit_rate / 1000);
  probed.channels = audio->ch_layout.nb_channels;
  probed.sampleRate = audio->sample_rate;
  // Lossy codecs decode to 16-bit samples, as the other lossy formats show.
  probed.bitsPerSample = audio->bits_per_raw_sample > 0 ? audio->bits_per_raw_sample : 16;
  // The container goes first, so its tags win over the stream's.
  AddTags(input->metadata, probed.tags);
  AddTags(stream->metadata, probed.tags);
  return probed;
}

}  // namespace quaverly::ffmpeg
