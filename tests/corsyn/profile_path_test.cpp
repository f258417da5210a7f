// Where the profile is looked for, from the three environment values.
#include "corsyn/profile_path.h"

#include <gtest/gtest.h>

namespace {

// Checks how the profile's path is chosen from three strings and how the lock's path follows from
// it, without reading the environment or the disk. A non-empty profile value wins as it stands,
// then an absolute xdgConfigHome, then home.
struct PathCase {
  const char* profile;
  const char* xdgConfigHome;
  const char* home;
  const char* expected;
};

class ProfilePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProfilePathTest, FollowsTheEnvironmentInOrder) {
  const PathCase& c = GetParam();
  EXPECT_EQ(corsyn::ProfilePathFrom(c.profile, c.xdgConfigHome, c.home), c.expected);
}

// "relative" is passed over because it does not start at the root, so "/h" gives
// /h/.config/kestravon/kestravon.ini. With all three null the result is an empty path.
INSTANTIATE_TEST_SUITE_P(Cases, ProfilePathTest,
                         ::testing::Values(PathCase{"/tmp/p.ini", "/x", "/h", "/tmp/p.ini"},
                                           PathCase{"", "/x", "/h", "/x/kestravon/kestravon.ini"},
                                           PathCase{nullptr, "/x", "/h", "/x/kestravon/kestravon.ini"},
                                           PathCase{nullptr, "relative", "/h", "/h/.config/kestravon/kestravon.ini"},
                                           PathCase{nullptr, "", "/h", "/h/.config/kestravon/kestravon.ini"},
                                           PathCase{nullptr, nullptr, "/h", "/h/.config/kestravon/kestravon.ini"},
                                           PathCase{nullptr, nullptr, nullptr, ""}));

TEST(ProfileLockPath, IsASiblingOfTheProfile) {
  EXPECT_EQ(corsyn::ProfileLockPath("/h/.config/kestravon/kestravon.ini"), "/h/.config/kestravon/kestravon.ini.lock");
}

}  // namespace
