#include "ui/TagCommands.h"

namespace quaverly::ui {

void EditTags(CMainDialog&, const std::vector<int>&) {}

void BatchEditTags(CMainDialog&, const std::vector<int>&) {}

void RenameByTag(CMainDialog&, const std::vector<int>&, int) {}

}  // namespace quaverly::ui
