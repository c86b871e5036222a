#pragma once
#include <gtest/gtest.h>

#include "common/Result.h"

namespace quaverly::test {

// A success, or a failure message carrying the result's error text.
inline testing::AssertionResult Succeeded(const Result& result) {
  if (result) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "failed: " << result.text();
}

}  // namespace quaverly::test
