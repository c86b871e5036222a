/*
 * Notes the prompt even when no answer is left, and hands out scripted answers in queue order.
 */
#include "support/RecordingDialog.h"

namespace quaverly::test {

ExistingFileAnswer RecordingDialog::AskExistingFile(const std::string& message) {
  std::lock_guard lock(mutex);
  prompts.push_back(message);
  if (answers.empty()) return {};
  const ExistingFileAnswer a = answers.front();
  answers.pop_front();
  return a;
}

}  // namespace quaverly::test
