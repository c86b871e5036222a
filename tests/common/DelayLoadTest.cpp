#include <gtest/gtest.h>

#include <cmath>

#include "common/DelayLoad.h"

namespace quaverly {
namespace {

int afterLoadCalls = 0;

TEST(DelayLoad, LoadsOnceAndResolvesTheRealFunction) {
  DelayLoadedLibraries<1, 1> libm({"libm.so.6"}, {DelayLoadedFunction{0, "cos"}},
                                  [](const DelayLoadedLibraries<1, 1>& l) {
                                    ++afterLoadCalls;
                                    EXPECT_NE(l.Loaded(0), nullptr);
                                  });
  std::string why;
  ASSERT_TRUE(libm.Load(&why)) << why;
  ASSERT_TRUE(libm.Load());
  EXPECT_EQ(afterLoadCalls, 1);
  const auto cosine = reinterpret_cast<double (*)(double)>(libm.At(0));
  EXPECT_EQ(cosine(0.5), std::cos(0.5));
}

// A library that is not installed, or one without a function the program
// calls, is a reported failure naming it, and no function of the set is
// handed out, not even one of a library that loaded.
TEST(DelayLoad, AMissingLibraryOrFunctionIsAFailureWithItsReason) {
  struct Case {
    std::array<const char*, 2> sonames;
    const char* missing;
  };
  for (const Case& c : {Case{{"libm.so.6", "libquaverly-not-installed.so.0"}, "libquaverly-not-installed.so.0"},
                        Case{{"libm.so.6", "libm.so.6"}, "libm.so.6 has no function quaverly_no_such_function"}}) {
    DelayLoadedLibraries<2, 2> set(c.sonames, {DelayLoadedFunction{0, "cos"}, {1, "quaverly_no_such_function"}});
    std::string why;
    EXPECT_FALSE(set.Load(&why));
    EXPECT_NE(why.find(c.missing), std::string::npos) << why;
    std::string again;
    EXPECT_FALSE(set.Load(&again));
    EXPECT_EQ(again, why);
    EXPECT_DEATH(set.At(0), "");
  }
}

}  // namespace
}  // namespace quaverly
