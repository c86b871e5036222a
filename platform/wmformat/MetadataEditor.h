// The metadata editor: Windows Media attributes by name on WMA, MP3 and
// Ogg Vorbis files, through TagLib. The name mapping is in
// MetadataEditor.cpp.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wmformat/WmTypes.h"

namespace quaverly::wm {

class TagBackend;

class WmMetadataEditor {
 public:
  WmMetadataEditor();
  ~WmMetadataEditor();
  WmMetadataEditor(const WmMetadataEditor&) = delete;
  WmMetadataEditor& operator=(const WmMetadataEditor&) = delete;

  // The kind is taken from the name's extension (wma/asf/wmv, mp3/mp2,
  // ogg/oga). NS_E_FILE_OPEN_FAILED when the file is missing or not valid.
  HRESULT Open(const std::string& path);

  // With `value` null, sets `length` to the attribute's whole length in
  // bytes (strings include their NUL) and `type`. With a buffer, `length`
  // gives its size: ASF_E_BUFFERTOOSMALL (and `length` set to what is
  // needed) when it is short, else the value is copied. ASF_E_NOTFOUND
  // when the file has no such attribute. `streamNumber` is accepted as
  // given (0 or 0xFFFF mean the file's attributes) and reported as 0.
  HRESULT GetAttributeByName(uint16_t* streamNumber, const std::string& name, WmAttrType* type, uint8_t* value,
                             uint32_t* length);
  // Strings are read up to the first NUL within `length`. "Duration" and
  // "Bitrate" are read-only (E_INVALIDARG).
  HRESULT SetAttribute(uint16_t streamNumber, const std::string& name, WmAttrType type, const uint8_t* value,
                       uint32_t length);
  // The audio stream's channels and rate as the file's headers give them,
  // in the terms of the sync reader's GetSourceFormat (16-bit PCM), without
  // opening a decoder. NS_E_INVALID_DATA when the headers give none.
  HRESULT GetSourceFormat(WaveFormatEx& format);
  // Writes the changes to the file.
  HRESULT Flush();
  // Closes; changes not flushed are dropped.
  HRESULT Close();

 private:
  std::unique_ptr<TagBackend> backend_;
};

// A value as the editor exchanges it.
struct WmAttribute {
  WmAttrType type = kAttrString;
  std::vector<uint8_t> bytes;

  static WmAttribute String(const std::string& utf8);
  static WmAttribute Dword(uint32_t v);
  static WmAttribute Qword(uint64_t v);
  // Text of a string value; decimal text of a number.
  std::string Text() const;
  // Number of a numeric value, or the leading number of a text ("3/12" is 3).
  bool Number(uint64_t& out) const;
};

}  // namespace quaverly::wm
