// FFmpeg's libraries, mapped on first use.
#pragma once
#include <string>

namespace quaverly::ffmpeg {

// libavformat and libavcodec bring well over a hundred shared libraries with
// them; most runs (WAV to FLAC, tagging, listing, --help) never decode through
// FFmpeg, so the process maps them only when something does, as a delay-loaded
// library would be. Every FFmpeg function this code calls resolves through
// here; a first call loads all four libraries and quiets FFmpeg's own log,
// which would otherwise write to standard error from any thread.
//
// Entry points that open a file or a codec call this first, so a missing
// library becomes their failure rather than a stop. Thread-safe; loads once.
bool LoadLibraries(std::string* why = nullptr);

}  // namespace quaverly::ffmpeg
