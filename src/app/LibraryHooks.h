#pragma once

namespace quaverly {

// Sets what the libraries keep for the whole process: TagLib's handlers for
// legacy 8-bit tag text (which decode with the code page the application
// holds). FFmpeg's log is quieted when its libraries load (ffmpeg/Libraries.h). Both front ends call it first thing in
// main, before any other thread runs; a second call changes nothing.
void InstallLibraryHooks();

}  // namespace quaverly
