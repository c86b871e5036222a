#pragma once
#include <string>

namespace quaverly {

enum InputKind : int { kInputWav = 0, kInputWma = 1, kInputMp3 = 2, kInputOgg = 3, kInputOther = 99 };

// Kind of a source from the last three letters of its path (case folded,
// no dot required); paths of four characters or fewer are kind 99.
InputKind ClassifyInput(const std::string& path);

// Extensions (lower case, no dot) of the other files the media engine
// decodes and the window lists: lossless and modern audio, and video with sound.
inline constexpr const char* kEngineExtensions[] = {
    "flac", "opus", "oga",  "spx", "m4a", "m4b", "aac", "mp4", "aif", "aiff", "aifc", "ape", "wv",  "mpc", "tta",
    "ac3",  "eac3", "dts",  "mp2", "mpa", "amr", "au",  "caf", "w64", "mka",  "webm", "mkv", "avi", "wmv", "asf",
    "mov",  "mpg",  "mpeg", "3gp", "flv", "ts",  "m2ts", "vob"};

// Why a source whose audio stream has not a single sample does not convert.
inline constexpr const char* kNoAudioInSource = "The source holds no audio";

// A file the window lists: one of the four kinds above, or an engine extension.
bool IsListedMedia(const std::string& path);

}  // namespace quaverly
