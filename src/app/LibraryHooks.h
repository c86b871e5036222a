#pragma once

namespace quaverly {

// Sets what the libraries keep for the whole process: FFmpeg's log and
// TagLib's handlers for legacy 8-bit tag text (which decode with the code
// page the application holds). Both front ends call it first thing in
// main, before any other thread runs; a second call changes nothing.
void InstallLibraryHooks();

}  // namespace quaverly
