/*
 * Lists the encoder types a rip can use, as tabbed text or as JSON. Run reads the ripping settings
 * from Brondel.ini, has ListEncoders judge each type against them, and hands the listings to one
 * of two formatters. The formatters only build strings from the listings, so they need neither
 * files nor a context.
 */
#include "cli/EncodersCommand.h"

#include <ostream>

#include "cd/RipSettings.h"
#include "cli/InfoCommand.h"
#include "common/PrivateProfile.h"

namespace quaverly::cli {

// The `available` flag has no column here, only a key in the JSON. An external type outside the
// main window ends its line with "external", a tab and "-".
std::string FormatEncodersText(const std::vector<rip::EncoderListing>& listings) {
  std::string out;
  for (const rip::EncoderListing& e : listings) {
    out += std::to_string(e.type) + "\t" + e.name + "\t" + e.extension + "\t" +
           (e.inProcess ? "in-process" : "external") + "\t" + (e.selectable ? "main window" : "-") + "\n";
  }
  return out;
}

std::string FormatEncodersJson(const std::vector<rip::EncoderListing>& listings) {
  std::string out = "[";
  for (const rip::EncoderListing& e : listings) {
    // A length above 1 means something follows the opening bracket, so the first object gets no
    // comma and an empty list becomes "[]".
    if (out.size() > 1) out += ",\n ";
    out += "{\"type\": " + std::to_string(e.type) + ", \"name\": " + JsonString(e.name) +
           ", \"extension\": " + JsonString(e.extension) + ", \"inProcess\": " + (e.inProcess ? "true" : "false") +
           ", \"available\": " + (e.available ? "true" : "false") +
           ", \"mainWindow\": " + (e.selectable ? "true" : "false") + "}";
  }
  return out + "]\n";
}

void EncodersCommand::PrintHelp(std::ostream& out) const {
  out << "Usage: quaverly-cli encoders [--json]\n"
         "Lists the encoder types of the ripping settings, one per line: number, name\n"
         "(with the module's version, or \" (不可用)\" when its module is missing),\n"
         "extension, in-process or external, and \"main window\" for the types the\n"
         "main window selects (0 MP3, 7 WMA, 10 WAV, 12 Ogg Vorbis).\n"
         "  --json   the same as a JSON array of objects\n";
}

int EncodersCommand::Run(const std::vector<std::string>& args, CliContext& context) {
  bool json = false;
  // Arguments act in order: --help ends the run at once unless an unknown option came before it.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintHelp(context.out);
      return kExitOk;
    }
    if (arg != "--json") {
      context.err << "quaverly-cli encoders: unknown option '" << arg << "'\n";
      PrintHelp(context.err);
      return kExitUsage;
    }
    json = true;
  }
  const std::filesystem::path iniFile = context.paths.BrondelIni();
  cd::RipConfig config;
  config.Load(iniFile, context.paths);
  // The same file is read a second time as a raw profile, because the encoder environment is built
  // from both forms.
  const PrivateProfile settings = PrivateProfile::Load(iniFile);
  const auto listings = rip::ListEncoders(rip::EncoderEnvironmentFor(config, settings));
  context.out << (json ? FormatEncodersJson(listings) : FormatEncodersText(listings));
  return kExitOk;
}

}  // namespace quaverly::cli
