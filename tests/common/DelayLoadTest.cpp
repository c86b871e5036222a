#include <gtest/gtest.h>

#include <cmath>

#include "common/DelayLoad.h"

namespace quaverly {
namespace {

int afterLoadCalls = 0;

TEST(DelayLoad, LoadsOnceAndResolvesTheRealFunction) {
  DelayLoadedLibraries<1> libm({"libm.so.6"}, [](const DelayLoadedLibraries<1>& l) {
    ++afterLoadCalls;
    EXPECT_NE(l.LoadedSymbol(0, "cos"), nullptr);
  });
  std::string why;
  ASSERT_TRUE(libm.Load(&why)) << why;
  ASSERT_TRUE(libm.Load());
  EXPECT_EQ(afterLoadCalls, 1);
  const auto cosine = reinterpret_cast<double (*)(double)>(libm.Resolve(0, "cos"));
  EXPECT_EQ(cosine(0.5), std::cos(0.5));
}

// A library that is not installed is a reported failure naming it, and no
// function of the set is handed out, not even one of a library that loaded.
TEST(DelayLoad, AMissingLibraryIsAFailureWithTheLoadersReason) {
  DelayLoadedLibraries<2> set({"libm.so.6", "libquaverly-not-installed.so.0"});
  std::string why;
  EXPECT_FALSE(set.Load(&why));
  EXPECT_NE(why.find("libquaverly-not-installed.so.0"), std::string::npos) << why;
  std::string again;
  EXPECT_FALSE(set.Load(&again));
  EXPECT_EQ(again, why);
  EXPECT_DEATH(set.Resolve(0, "cos"), "function cos is not available");
}

}  // namespace
}  // namespace quaverly
