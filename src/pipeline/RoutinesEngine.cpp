#include "common/ConversionDialog.h"
#include "engine/App.h"
#include "pipeline/FileConverter.h"

namespace quaverly {

// Inputs the pipeline has no routine for go to the media engine, which
// picks the output from the target's extension. Its failures leave the
// error text empty.
int CFileConverter::ConvertThroughEngine(const std::string& source, const std::string& target) {
  engine::ConverterApp app;
  app.progressDialog = dialog;
  app.stop = stop;
  app.programDir = programDir;
  if (dialog) dialog->SetBusy(true);
  const bool ok = engine::Convert(app, source, target);
  if (dialog) dialog->SetBusy(false);
  return ok ? 1 : 0;
}

}  // namespace quaverly
