#pragma once
#include <QDialog>
#include <filesystem>
#include <vector>

#include "rip/TrackProof.h"

namespace quaverly::ui {

// What a finished rip came to: per track its file, proof and errors, the
// summary line, and buttons that open the tracks' folder and the rip log.
class CRipSummaryDialog : public QDialog {
  Q_OBJECT
 public:
  CRipSummaryDialog(const std::vector<rip::TrackRecord>& records, const std::filesystem::path& folder,
                    const std::filesystem::path& ripLog, QWidget* parent = nullptr);
};

// One line of the rip dialog and the summary: "音轨 2: 02-x.wav — proven by AccurateRip".
QString TrackProofLine(const rip::TrackRecord& record);

}  // namespace quaverly::ui
