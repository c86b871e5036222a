/*
 * Builds a graph that feeds a source's decoded audio and video into a Windows Media writer.
 * SetSource renders the source and adds the writer; SetTarget and one of the profile calls then
 * give that writer its file and its streams. When the base class's Run reaches BuildGraph, the
 * renderers are taken out, and the streams that fed them are joined to the writer's pins or
 * removed. These steps share writer_, so SetSource has to come first.
 */
#include "engine/AsfConverter.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "engine/DShow.h"
#include "engine/TVException.h"

namespace quaverly::engine {

// The base is built before the members, so profiles_ reads the folder from context_ and not from
// the parameter that was moved from.
CAsfConverter::CAsfConverter(ConverterContext context)
    : CConverter(std::move(context)), profiles_(context_.programDir / "profiles") {}

mg::AsfWriter* CAsfConverter::Writer() const { return dynamic_cast<mg::AsfWriter*>(writer_); }

void CAsfConverter::SetSource(const std::string& path) {
  RenderSource(path);
  ThrowOnFailedHr(AddFilterByClsid(*graph_, mg::kClsidWMAsfWriter, "", &writer_), QV_HERE);
}

void CAsfConverter::SetTarget(const std::string& path) {
  // A cast from null gives null, so a call made before SetSource fails with E_NOINTERFACE.
  auto* sink = dynamic_cast<mg::IFileSink*>(writer_);
  ThrowOnFailedHr(sink ? mg::S_OK : mg::E_NOINTERFACE, QV_HERE);
  ThrowOnFailedHr(sink->SetFileName(path, nullptr), QV_HERE);
}

void CAsfConverter::Configure(const std::optional<mg::Profile>& profile) {
  mg::AsfWriter* writer = Writer();
  ThrowOnFailedHr(writer ? mg::S_OK : mg::E_NOINTERFACE, QV_HERE);
  // No profile: the writer cannot be set up.
  ThrowOnFailedHr(profile ? writer->ConfigureFilterUsingProfile(*profile) : mg::E_POINTER, QV_HERE);
}

void CAsfConverter::UseSystemProfile(uint32_t index, uint32_t version) {
  std::optional<mg::Profile> profile;
  std::ostringstream out;
  mg::HRESULT hr = profiles_.SetSystemProfileVersion(version);
  if (mg::Failed(hr)) {
    out << "Failed to set system profile version!  hr=0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << "\n";
  } else {
    uint32_t count = 0;
    hr = profiles_.GetSystemProfileCount(&count);
    if (mg::Failed(hr)) {
      out << "Failed to get system profile count!  hr=0x" << std::hex << static_cast<uint32_t>(hr) << std::dec
            << "\n";
    } else if (index >= count) {
      // Valid numbers run from 0 to count - 1. A negative number cast to unsigned by the caller
      // becomes huge, so it lands here as well.
      out << "Invalid profile: " << index << "\n";
      hr = mg::E_INVALIDARG;
    } else {
      mg::Profile p;
      hr = profiles_.LoadSystemProfile(index, &p);
      if (!mg::Failed(hr)) profile = std::move(p);
    }
  }
  if (!out.str().empty()) Print(out.str());
  ThrowOnFailedHr(hr, QV_HERE);
  Configure(profile);
}

void CAsfConverter::UseProfileFile(const std::string& path) { Configure(mg::ReadProfileFile(path)); }

void CAsfConverter::UseResourceProfile(const std::string& name) { Configure(profiles_.LoadBuiltIn(name)); }

mg::HRESULT CAsfConverter::ConfigureAudioOnly() {
  mg::AsfWriter* writer = Writer();
  if (!writer) return mg::E_NOINTERFACE;
  mg::Profile profile;
  mg::HRESULT hr = writer->GetCurrentProfile(&profile);
  if (mg::Failed(hr)) return hr;
  const int count = static_cast<int>(profile.streams.size());
  for (int number = 2; number <= count; ++number) {
    const mg::ProfileStream* stream = profile.StreamByNumber(number);
    // The null test skips numbers that no stream has. The writer is configured again only after a
    // removal, so a profile without video stays as it was loaded.
    if (!stream || !stream->video) continue;
    profile.RemoveStreamByNumber(number);
    hr = writer->ConfigureFilterUsingProfile(profile);
    if (mg::Failed(hr)) return hr;
  }
  return mg::S_OK;
}

mg::HRESULT CAsfConverter::FindWriterPins(mg::Pin** videoPin, mg::Pin** audioPin) {
  if (!writer_ || !videoPin || !audioPin) return mg::E_POINTER;
  *videoPin = *audioPin = nullptr;
  // A match moves on to the next pin, so one pin is never taken for both kinds. A kind without a
  // pin stays null although the result is S_OK, so callers must test the pointers.
  for (mg::Pin* pin : writer_->Pins()) {
    if (pin->Direction() != mg::PinDirection::kInput) continue;
    for (const mg::MediaType& t : writer_->PreferredTypes(*pin)) {
      if (t.major == mg::MajorType::kVideo && !*videoPin) {
        *videoPin = pin;
        break;
      }
      if (t.major == mg::MajorType::kAudio && !*audioPin) {
        *audioPin = pin;
        break;
      }
    }
  }
  return mg::S_OK;
}

void CAsfConverter::BuildGraph() {
  std::vector<mg::Filter*> video, audio;
  ThrowOnFailedHr(FindRenderers(*graph_, video, audio), QV_HERE);
  // Must come before FindWriterPins, so that the pins are looked up on the writer's final profile.
  // A source without video is treated like an audio-only run, which keeps the writer from
  // expecting video that nothing feeds.
  if (audioOnly_ || video.empty()) ThrowOnFailedHr(ConfigureAudioOnly(), QV_HERE);
  if (audio.empty()) ThrowOnKind(kKindNoAudio, QV_HERE);
  mg::Pin* videoPin = nullptr;
  mg::Pin* audioPin = nullptr;
  ThrowOnFailedHr(FindWriterPins(&videoPin, &audioPin), QV_HERE);
  if (!audioPin) ThrowOnKind(kKindNoAudio, QV_HERE);

  auto replace = [this](mg::Filter* renderer, mg::Pin* writerPin) {
    mg::Pin* in = FindPin(*renderer, mg::PinDirection::kInput);
    // The upstream pin is read while the renderer is still connected; once the renderer is removed
    // there is no connection to follow back.
    mg::Pin* out = in ? in->ConnectedTo() : nullptr;
    ThrowOnFailedHr(out ? mg::S_OK : mg::VFW_E_NOT_CONNECTED, QV_HERE);
    ThrowOnFailedHr(RemoveFilter(*graph_, renderer), QV_HERE);
    ThrowOnFailedHr(graph_->ConnectDirect(out, writerPin), QV_HERE);
  };
  auto cut = [this](mg::Filter* renderer) {
    // The upstream filters are reached through the renderer, so the renderer itself goes last.
    ThrowOnFailedHr(RemoveUpstream(*graph_, renderer), QV_HERE);
    ThrowOnFailedHr(RemoveFilter(*graph_, renderer), QV_HERE);
  };
  for (size_t i = 0; i < video.size(); ++i) {
    if (i == 0 && !audioOnly_ && videoPin) replace(video[i], videoPin);
    else cut(video[i]);
  }
  for (size_t i = 0; i < audio.size(); ++i) {
    // Stream numbers count from 1: with audioChannel_ at 2 and three renderers, the one at i = 1
    // goes to the writer and the other two are cut.
    if (static_cast<int>(i) + 1 == audioChannel_) replace(audio[i], audioPin);
    else cut(audio[i]);
  }
}

mg::HRESULT CAsfConverter::ListProfiles(uint32_t version) {
  std::ostringstream out;
  const mg::HRESULT hr = ListProfiles(version, out);
  Print(out.str());
  return hr;
}

mg::HRESULT CAsfConverter::ListProfiles(uint32_t version, std::ostream& out) {
  out << "Standard system profiles:\n";
  auto fail = [&out](const char* what, mg::HRESULT hr) {
    out << "ListProfiles: " << what << "  hr=0x" << std::hex << static_cast<uint32_t>(hr) << std::dec << "\n";
    return hr;
  };
  mg::HRESULT hr = profiles_.SetSystemProfileVersion(version);
  if (mg::Failed(hr)) return fail("Failed to set system profile version!", hr);
  uint32_t count = 0;
  hr = profiles_.GetSystemProfileCount(&count);
  if (mg::Failed(hr)) return fail("Failed to get system profile count!", hr);
  for (uint32_t i = 0; i < count; ++i) {
    mg::Profile p;
    hr = profiles_.LoadSystemProfile(i, &p);
    if (mg::Failed(hr)) return fail("Failed to load system profile!", hr);
    // The number is padded to two places, as in "[ 7] ". The longest 32-bit value takes 13
    // characters and the terminator, which fits.
    char index[16];
    std::snprintf(index, sizeof index, "[%2u] ", i);
    out << index << p.name << "\n     " << p.description << "\n";
  }
  return hr;
}

// There is no profile editor on this platform.
mg::HRESULT CAsfConverter::EditProfile() { return mg::REGDB_E_CLASSNOTREG; }

}  // namespace quaverly::engine
