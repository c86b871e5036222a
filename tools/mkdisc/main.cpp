// quaverly-mkdisc: writes a CUE/BIN image for the virtual CD drive.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "mkdisc/DiscWriter.h"

namespace {

void Usage(std::ostream& out) {
  out << "Usage: quaverly-mkdisc --out DISC.cue --tracks N[,N...] [options]\n"
         "Writes a disc image of raw 2,352-byte sectors: DISC.cue, DISC.bin and,\n"
         "with a data track, DISC-data.bin.\n\n"
         "  --tracks N,N,...    sectors of each audio track (75 sectors a second)\n"
         "  --content noise|tone  pseudo-random audio (default) or a tone per track\n"
         "  --seed N            seed of the pseudo-random audio (default 1)\n"
         "  --pregap N          sectors of silence before track 1 starts (default 0)\n"
         "  --data-track N      add a data track of N sectors in a second session\n";
}

// Accepts a whole decimal number from 0 to 100,000,000. Text after the digits, as in "12x", is
// refused, and values too large for strtoll come back as its maximum and fail the range check. The
// upper limit also fits in 32 bits, so the casts to int32_t in main lose nothing.
std::optional<int64_t> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > 100'000'000) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  quaverly::mkdisc::DiscLayout layout;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Handled before the check for a value, since these are the only options without one.
    if (arg == "--help" || arg == "-h") {
      Usage(std::cout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::cerr << "quaverly-mkdisc: " << arg << " needs a value\n";
      return 2;
    }
    const std::string value = argv[++i];
    // Parsed for every option, though only the numeric ones look at it. A numeric option with a
    // bad value fails its own test and ends up in the "bad option" branch.
    std::optional<int64_t> n = Number(value);
    if (arg == "--out") {
      out = value;
    } else if (arg == "--tracks") {
      std::istringstream list(value);
      std::string item;
      // An empty item, as in "100,,5", is refused, but one trailing comma is accepted because
      // getline finds nothing after it. Repeating --tracks adds to the list instead of replacing
      // it.
      while (std::getline(list, item, ',')) {
        const auto len = Number(item);
        if (!len) {
          std::cerr << "quaverly-mkdisc: bad track length '" << item << "'\n";
          return 2;
        }
        layout.trackSectors.push_back(static_cast<int32_t>(*len));
      }
    } else if (arg == "--content" && (value == "noise" || value == "tone")) {
      layout.content = value == "tone" ? quaverly::mkdisc::Content::kTone : quaverly::mkdisc::Content::kNoise;
    } else if (arg == "--seed" && n) {
      layout.seed = static_cast<uint64_t>(*n);
    } else if (arg == "--pregap" && n) {
      layout.pregapSectors = static_cast<int32_t>(*n);
    } else if (arg == "--data-track" && n) {
      layout.dataTrackSectors = static_cast<int32_t>(*n);
    } else {
      std::cerr << "quaverly-mkdisc: bad option " << arg << " " << value << "\n";
      return 2;
    }
  }
  // An empty --tracks value gives no items and no error above, so it is caught here.
  if (out.empty() || layout.trackSectors.empty()) {
    Usage(std::cerr);
    return 2;
  }
  // WriteDisc returns an empty text on success. A failure there exits with 1, while mistakes on
  // the command line caught above exit with 2.
  const std::string error = quaverly::mkdisc::WriteDisc(out, layout);
  if (!error.empty()) {
    std::cerr << "quaverly-mkdisc: " << error << "\n";
    return 1;
  }
  return 0;
}
