#pragma once

class QWidget;

namespace quaverly {
class CConverterApp;
}

namespace quaverly::ui {

// Control ids of the output options' "同时转换" label and box.
inline constexpr int kJobsLabelId = 1098;
inline constexpr int kJobsBoxId = 1099;

// The box for how many files a job converts at once (1..32). It shows the
// Jobs setting, one per core while the user has not chosen; a choice is
// saved to Config.ini at once, like the bit rate.
QWidget* CreateJobsBox(QWidget* parent, CConverterApp& app);

}  // namespace quaverly::ui
