#include "common/ConversionDialog.h"
#include "engine/App.h"
#include "pipeline/FileConverter.h"

namespace quaverly {

// Inputs the pipeline has no routine for go to the media engine, which
// picks the output from the target's extension.
Result CFileConverter::ConvertThroughEngine(const std::string& source, const std::string& target) {
  engine::ConverterApp app;
  app.progressDialog = dialog;
  app.fileIndex = fileIndex;
  app.stop = stop;
  app.programDir = programDir;
  app.log = &Log();
  if (dialog) dialog->SetBusy(fileIndex, true);
  const bool ok = engine::Convert(app, source, target);
  if (dialog) dialog->SetBusy(fileIndex, false);
  if (ok) return Result::Ok();
  if (StopRequested()) return Stopped();
  return Result::Error(app.failure.empty() ? "The media engine could not convert the file" : app.failure);
}

}  // namespace quaverly
