/*
 * Forwards the start-up hook to the legacy tag text installer.
 */
#include "app/LibraryHooks.h"

#include "wmformat/LegacyText.h"

namespace quaverly {

void InstallLibraryHooks() {
  wm::InstallLegacyTextHandlers();
}

}  // namespace quaverly
