// Golden files: expected texts kept under tests/unit/golden/.  With
// TESMO_WRITE_GOLDEN set in the environment a test writes the text it got
// instead, so that a deliberate change refreshes the files (review the diff).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace golden {

inline std::string dir() { return std::string(TESMO_SOURCE_DIR) + "/tests/unit/golden/"; }

inline std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares `actual` with golden/<name>.txt.
inline void expect_matches(const std::string &name, const std::string &actual) {
  std::string path = dir() + name + ".txt";
  if (std::getenv("TESMO_WRITE_GOLDEN")) std::ofstream(path) << actual;
  EXPECT_EQ(read_file(path), actual) << "golden file " << path;
}

}  // namespace golden
