/*
 * Holds the fixed table of encoder types and the base behaviour that concrete encoders build on. A
 * table row seeds a CEncoder's fields, then the constructor lays the settings file's values over
 * them, so a key wins over the row's extension and the field defaults. InitEncoder later composes
 * the target path from the extension in force by then. The stream and external calls are fallbacks
 * for classes that do not override them: those that would produce audio fail with the encoder's
 * name, the closing ones do nothing.
 */
#include "rip/Encoder.h"

#include <cstdio>

#include "common/PrivateProfile.h"

namespace quaverly::rip {

// The table is built once, on first use, and is never changed, so references and row pointers
// handed out stay valid while the program runs.
const std::vector<EncoderTypeInfo>& EncoderTypeTable() {
  // type, name, library or program, extension, in-process, ID3v1, ID3v2, MPEG audio
  static const std::vector<EncoderTypeInfo> table = {
      {0, "Lame MP3 Encoder ", "lame_enc.so", "mp3", true, true, true, true},
      {1, "External Encoder", "", "mp3", false, true, true, true},
      {2, "Windows MP3 Codec", "", "mp3", true, true, true, true},
      {3, "Blade MP3 Encoder ", "BladeEnc.so", "mp3", true, true, true, true},
      {4, "Internal MP2 Encoder ", "MP2Enc.so", "mp2", true, true, true, true},
      {5, "Yamaha VQF encoder", "", "vqf", false, false, false, false},
      {6, "Astrid/Quartex AAC encoder", "", "aac", false, false, false, false},
      {7, "Microsoft WMA Encoder", "WmAudSDK.so", "wma", true, false, false, false},
      {8, "Psytel AAC encoder", "", "aac", false, false, false, false},
      {9, "External Xing Encoder", "", "mp3", false, true, true, true},
      {10, "WAV Output Encoder", "LibSnd.so", "wav", true, false, false, false},
      {11, "FAAC DLL Encoder ", "faac.so", "aac", true, false, false, false},
      {12, "Ogg Vorbis DLL Encoder ", "Vorbis.so", "ogg", true, false, false, false},
      {13, "Gogo-no-coda DLL Encoder ", "Gogo.so", "mp3", true, true, true, true},
      {14, "External MP+ Encoder", "", "mpc", false, true, false, false},
      {15, "FLAC Encoder ", "", "flac", true, false, false, false},
      {16, "Opus Encoder ", "", "opus", true, false, false, false},
  };
  return table;
}

// The type doubles as the row index, so a new row must go at the position equal to its type
// number.
const EncoderTypeInfo* FindEncoderType(int type) {
  const auto& table = EncoderTypeTable();
  if (type < 0 || type >= static_cast<int>(table.size())) return nullptr;
  return &table[static_cast<std::size_t>(type)];
}

CEncoder::CEncoder(const EncoderTypeInfo& info, const EncoderEnvironment& environment)
    : name(info.name),
      library(info.library),
      strExtention(info.extension),
      inProcess(info.inProcess),
      encoderType(info.type),
      writesMpegAudio(info.writesMpegAudio),
      writesId3v1(info.writesId3v1),
      writesId3v2(info.writesId3v2),
      environment_(environment) {
  // Without settings the log switch and the fields keep their defaults.
  if (environment.settings != nullptr) {
    log_ = ModuleLog(environment.settings->GetInt("Debug", "DebugEncoder", 0) != 0);
    ReadSettings(*environment.settings);
  }
  // The caller's settings need to live only through construction; clearing the copied pointer
  // keeps later code from following it.
  environment_.settings = nullptr;
}

CEncoder::~CEncoder() = default;

// Each key is read with the field's current value as fallback, so a missing key changes nothing.
// This runs in the base constructor, so whatever a derived constructor assigns afterwards wins.
void CEncoder::ReadSettings(const PrivateProfile& settings) {
  char section[32];
  // Type 7 gives "EncoderSetting_07". The name must match EncoderSettingSection, or defaults
  // written there would not be read here.
  std::snprintf(section, sizeof section, "EncoderSetting_%02d", encoderType);
  nMode = settings.GetInt(section, "nMode", nMode);
  nBitRate = settings.GetInt(section, "nBitRate", nBitRate);
  nMaxBitRate = settings.GetInt(section, "nMaxBitRate", nMaxBitRate);
  nMinBitRate = settings.GetInt(section, "nMinBitRate", nMinBitRate);
  nVersion = settings.GetInt(section, "nVersion", nVersion);
  bOnTheFlyEncoding = settings.GetInt(section, "bOnTheFlyEncoding", bOnTheFlyEncoding);
  bPrivate = settings.GetInt(section, "bPrivate", bPrivate);
  bCRC = settings.GetInt(section, "bCRC", bCRC);
  bCopyRight = settings.GetInt(section, "bCopyRight", bCopyRight);
  bOriginal = settings.GetInt(section, "bOriginal", bOriginal);
  strUser1 = settings.GetString(section, "strUser1", strUser1);
  strUser2 = settings.GetString(section, "strUser2", strUser2);
  nUser1 = settings.GetInt(section, "nUser1", nUser1);
  nUser2 = settings.GetInt(section, "nUser2", nUser2);
  nSampleRate = settings.GetInt(section, "nSampleRate", nSampleRate);
  strExtention = settings.GetString(section, "strExtention", strExtention);
}

Result CEncoder::InitEncoder(const EncoderTrack& track) {
  track_ = track;
  // The extension is appended as text, so a dot in the base name survives: "Vol. 2" with "mp3"
  // becomes "Vol. 2.mp3".
  targetPath_ = track.outputFolder / (track.baseName + "." + strExtention);
  return Result::Ok();
}

OpenStreamResult CEncoder::OpenStream(const std::filesystem::path&, int, int) {
  return OpenStreamResult::Failed(name + " takes no PCM blocks");
}

Result CEncoder::EncodeBlock(int16_t*, std::size_t) { return Result::Error(name + " takes no PCM blocks"); }

Result CEncoder::CloseStream() { return Result::Ok(); }

void CEncoder::AbandonStream() {}

Result CEncoder::ExitEncoder() { return Result::Ok(); }

Result CEncoder::RunExternalEncoder(const std::filesystem::path&, std::stop_token) {
  return Result::Error(name + " runs no external program");
}

}  // namespace quaverly::rip
