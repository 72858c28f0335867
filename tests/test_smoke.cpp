/*
 * Pins the version header's exact text, so changing the version means updating this too.
 */
#include <gtest/gtest.h>

#include "vtlk40_version.h"

TEST(Build, VersionIsFourPart) { EXPECT_STREQ(VTLK40_FILE_VERSION, "1.2.3.0"); }
