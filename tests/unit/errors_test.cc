/*
 * Checks that error() puts a star before its formatted text, unwinds by throwing lpc_error_unwind,
 * and leaves the text, cut to 2048 characters, in last_error_text().
 */
#include "interpreter/errors.h"

#include <gtest/gtest.h>

#include <string>

TEST(Errors, ErrorFormatsWithLeadingStarAndUnwinds) {
  bool caught = false;
  try {
    error("Bad argument %d to %s()\n", 1, "explode");
  } catch (const lpc_error_unwind &) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_STREQ(last_error_text(), "*Bad argument 1 to explode()\n");
}

TEST(Errors, LongTextIsCut) {
  std::string big(5000, 'x');
  try {
    error("%s", big.c_str());
  } catch (const lpc_error_unwind &) {
  }
  EXPECT_EQ(std::string(last_error_text()).size(), 2048u);
}
