#include "tags/MediaInfoReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/aiffproperties.h>
#include <taglib/flacproperties.h>

#include "common/InputKind.h"
#include "common/Text.h"
#include "common/Utf8.h"
#include "tags/OggComments.h"
#include "tags/OggDecoder.h"
#include "tags/TagMapping.h"
#include "tags/VorbisModule.h"
#include "tags/WmAttributes.h"
#include "ffmpeg/Probe.h"
#include "wmformat/ContentProtection.h"

namespace quaverly {
namespace {

constexpr const char* kEditorOpenFailed = "未能为元数据传输打开源文件。\n";

void SetType(MediaFileInfo& info, std::string_view type) { CopyToField(info.type, sizeof info.type, type); }

// The last three characters of the path (all of it when shorter).
std::string LastThree(const std::string& path) { return path.size() <= 3 ? path : path.substr(path.size() - 3); }

// The text after the last "." of the file name; empty when it has none.
std::string Extension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return {};
  return path.substr(dot + 1);
}

bool IsProtected(const std::string& path) {
  bool isProtected = false;
  return wm::WMIsContentProtected(path, &isProtected) == wm::S_OK && isProtected;
}

void ReadWav(const std::string& path, MediaFileInfo& info) {
  std::memset(&info, 0, sizeof info);
  SetType(info, "wav");
  SF_INFO sf{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sf);
  if (!file) return;
  int bits = 16;
  switch (sf.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: bits = 8; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: bits = 32; break;
    case SF_FORMAT_DOUBLE: bits = 64; break;
    default: break;
  }
  info.channels = sf.channels;
  info.sampleRate = sf.samplerate;
  info.bitsPerSample = bits;
  // kbit/s are thousands of bits: CD audio is 1411, not 1378.
  info.bitrate = static_cast<int32_t>(int64_t{sf.channels} * bits * sf.samplerate / 1000);
  if (sf.samplerate > 0) {
    // Whole seconds and the rest apart, so a huge frame count cannot overflow.
    const int64_t seconds = std::min<int64_t>(sf.frames / sf.samplerate, INT64_MAX / 10000000 - 1);
    const int64_t rest = sf.frames % sf.samplerate * 10000000 / sf.samplerate;
    const std::string d = FormatDurationText(seconds * 10000000 + rest);
    CopyToField(info.duration, sizeof info.duration, d);
  }
  sf_close(file);
}


// The year of a date ("2004" of "2004-05-01").
std::string YearOf(const std::string& date) {
  std::size_t digits = 0;
  while (digits < date.size() && date[digits] >= '0' && date[digits] <= '9') ++digits;
  return digits >= 4 ? date.substr(0, digits) : date;
}

// The record's tags as the list shows them: the track as its number.
void ApplyTags(const TagRecord& tags, MediaFileInfo& info) {
  const auto set = [](char* field, std::size_t size, const std::optional<std::string>& text) {
    CopyToField(field, size, text ? *text : std::string());
  };
  set(info.title, sizeof info.title, tags.title);
  set(info.author, sizeof info.author, tags.artist);
  set(info.album, sizeof info.album, tags.album);
  std::optional<std::string> track = tags.track;
  if (const std::optional<long long> n = track ? LeadingInteger(*track) : std::nullopt; n && *n > 0)
    track = std::to_string(*n);
  set(info.track, sizeof info.track, track);
  set(info.year, sizeof info.year, tags.date ? std::optional(YearOf(*tags.date)) : std::nullopt);
  set(info.genre, sizeof info.genre, tags.genre);
  set(info.description, sizeof info.description, tags.comment);
}

void ReadMappedTags(const std::string& path, MediaFileInfo& info) {
  if (const ResultOf<TagRecord> tags = ReadTagRecord(path)) ApplyTags(*tags, info);
}

// Format values and tags of what only the media engine reads (AC3, DTS,
// Matroska, WebM, video files ...), as FFmpeg's demuxer gives them.
void ReadThroughEngine(const std::string& path, MediaFileInfo& info) {
  const std::optional<ffmpeg::ProbedFile> probed = ffmpeg::ProbeFile(path);
  if (!probed) return;
  info.bitrate = probed->bitrateKbps;
  info.channels = probed->channels;
  info.sampleRate = probed->sampleRate;
  info.bitsPerSample = probed->bitsPerSample;
  if (probed->duration100ns > 0)
    CopyToField(info.duration, sizeof info.duration, FormatDurationText(probed->duration100ns));
  const auto tag = [&](const char* name) -> std::optional<std::string> {
    const auto it = probed->tags.find(name);
    return it == probed->tags.end() ? std::nullopt : std::optional(it->second);
  };
  TagRecord tags;
  tags.title = tag("title");
  tags.artist = tag("artist");
  tags.album = tag("album");
  tags.track = tag("track");
  tags.date = tag("date");
  tags.genre = tag("genre");
  tags.comment = tag("comment");
  ApplyTags(tags, info);
}

// Format values of the other formats TagLib knows (FLAC, Opus, M4A, AIFF,
// APE, WavPack, Musepack ...), then their tags; the media engine's reading
// for the rest.
void ReadThroughTagLib(const std::string& path, MediaFileInfo& info) {
  // Only regular files: a FIFO opened again would wait forever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  if (!CanHoldTags(path)) return ReadThroughEngine(path, info);
  {
    const TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    const TagLib::AudioProperties* audio = ref.isNull() ? nullptr : ref.audioProperties();
    if (!audio) return ReadThroughEngine(path, info);
    info.bitrate = audio->bitrate();
    info.channels = audio->channels();
    info.sampleRate = audio->sampleRate();
    info.bitsPerSample = 16;
    if (const auto* flac = dynamic_cast<const TagLib::FLAC::Properties*>(audio)) info.bitsPerSample = flac->bitsPerSample();
    if (const auto* aiff = dynamic_cast<const TagLib::RIFF::AIFF::Properties*>(audio))
      info.bitsPerSample = aiff->bitsPerSample();
    if (audio->lengthInMilliseconds() > 0)
      CopyToField(info.duration, sizeof info.duration, FormatDurationText(int64_t{audio->lengthInMilliseconds()} * 10000));
  }
  ReadMappedTags(path, info);
}

}  // namespace

MediaInfoReader::MediaInfoReader(std::filesystem::path programDir, ILogSink& log)
    : programDir_(std::move(programDir)), log_(&log) {}

MediaInfoReader::~MediaInfoReader() = default;

void MediaInfoReader::Read(const std::string& path, MediaFileInfo& info) const {
  std::memset(&info, 0, sizeof info);
  SetType(info, Extension(path));
  switch (ClassifyInput(path)) {
    case kInputWav:
      ReadWav(path, info);
      ReadMappedTags(path, info);
      break;
    case kInputWma:
    case kInputMp3: ReadWindowsMedia(path, info); break;
    case kInputOgg: ReadOgg(path, info); break;
    default:
      // An .oga file holding Vorbis is an Ogg Vorbis file by another name.
      if (HoldsOggVorbis(path)) ReadOgg(path, info);
      else ReadThroughTagLib(path, info);
      break;
  }
}

void MediaInfoReader::ReadWindowsMedia(const std::string& path, MediaFileInfo& info) const {
  std::memset(&info, 0, sizeof info);
  SetType(info, AsciiLower(LastThree(path)));
  // Only WMA files can be protected content; MP3 files are never marked.
  if (ClassifyInput(path) == kInputWma) {
    info.isProtected = IsProtected(path) ? 1 : 0;
    if (info.isProtected) return;
  }
  ReadFormat(path, info, true);
  ReadMappedTags(path, info);
}

void MediaInfoReader::ReadFormat(const std::string& path, MediaFileInfo& info, bool withAudioFormat) const {
  wm::WmMetadataEditor editor;
  if (wm::Failed(editor.Open(path))) {
    log_->Write(LogStream::kStandardOutput, kEditorOpenFailed);
    return;
  }
  ReadEditorAttributes(editor, info);
  // Channels and rate of the stream as the file holds it (a decoder's
  // output is always stereo), from the headers the editor has read:
  // opening a decoder as well would cost more than all the rest.
  wm::WaveFormatEx format{};
  if (withAudioFormat && editor.GetSourceFormat(format) == wm::S_OK) {
    info.channels = format.channels;
    info.sampleRate = static_cast<int32_t>(format.samplesPerSec);
    info.bitsPerSample = format.bitsPerSample;
  }
  editor.Close();
}

void MediaInfoReader::ReadEditorTags(const std::string& path, MediaFileInfo& info) const {
  std::memset(&info, 0, sizeof info);
  SetType(info, LastThree(path));
  if (IsProtected(path)) return;
  // The editor's duration and bit rate, for the kinds it opens.
  if (const InputKind kind = ClassifyInput(path); kind == kInputWma || kind == kInputMp3 || kind == kInputOgg)
    ReadFormat(path, info, false);
  ReadMappedTags(path, info);
}

void MediaInfoReader::ReadOgg(const std::string& path, MediaFileInfo& info) const {
  std::memset(&info, 0, sizeof info);
  SetType(info, "ogg");
  const VorbisModule* vorbis = Vorbis();
  if (!vorbis) return;
  OggDecoder decoder(*vorbis);
  if (!decoder.Open(path)) {
    log_->Write(LogStream::kStandardError, "Failed to open the decoding stream\n");
    return;
  }
  const VorbisDecoderRecord& record = decoder.record();
  const uint32_t nominal = record.dwNomBitrate;
  const uint32_t totalMs = record.dwTotalMs;
  info.bitrate = static_cast<int32_t>(nominal / 1000);
  info.channels = static_cast<int32_t>(decoder.channels());
  info.sampleRate = static_cast<int32_t>(decoder.sampleRate());
  info.bitsPerSample = 16;
  CopyToField(info.duration, sizeof info.duration, FormatDurationText(int64_t{totalMs} * 10000));
  ReadMappedTags(path, info);
  // A chained file's later comment blocks win (TagLib sees the first only).
  if (const VorbisCommentList* list = decoder.comments(); list && list->dwCount > 1) CopyOggComments(list, info);
  if (!decoder.Close()) log_->Write(LogStream::kStandardError, "Failed to close the encoder stream!\n");
}

const VorbisModule* MediaInfoReader::Vorbis() const {
  std::lock_guard lock(loadMutex_);
  if (!vorbis_) vorbis_ = VorbisModule::Load(programDir_);
  return vorbis_.get();
}

}  // namespace quaverly
