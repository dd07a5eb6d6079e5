// Decoding of a program's line information block: code offset -> absolute
// line -> (file, line), and the error location built from both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/program.h"
#include "interpreter/errors.h"

namespace {

char main_name[] = "main.c";
char empty_name[] = "";
char inc_name[] = "inc.h";
char *names[] = {main_name, empty_name, inc_name};
unsigned char code[16];

// A block with the given (lines, file id) pairs and (bytes, line) runs.
struct line_block {
  std::vector<uint16_t> words;
  program prog{};

  line_block(std::vector<std::pair<int, int>> pairs, std::vector<std::pair<int, int>> runs) {
    std::vector<unsigned char> triples;
    for (auto [bytes, line] : runs) {
      triples.push_back(static_cast<unsigned char>(bytes));
      triples.push_back(static_cast<unsigned char>(line));
      triples.push_back(static_cast<unsigned char>(line >> 8));
    }
    words.assign(2 + 2 * pairs.size() + (triples.size() + 1) / 2, 0);
    words[1] = static_cast<uint16_t>(2 + 2 * pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      words[2 + 2 * i] = static_cast<uint16_t>(pairs[i].first);
      words[3 + 2 * i] = static_cast<uint16_t>(pairs[i].second);
    }
    if (!triples.empty()) std::memcpy(&words[words[1]], triples.data(), triples.size());
    words[0] = static_cast<uint16_t>(2 * words[1] + triples.size());
    prog.name = main_name;
    prog.code = code;
    prog.code_size = sizeof code;
    prog.strings = names;
    prog.num_strings = 3;
    prog.line_info = words.data();
    prog.line_table = words.data() + words[1];
  }
};

}  // namespace

TEST(LineInfo, AbsoluteLineToFileAndLine) {
  // main.c for 3 lines, a file entry without a name for 2, inc.h for 4, then
  // main.c again for 5 (its count goes on from the first run).
  line_block b({{3, 1}, {2, 2}, {4, 3}, {5, 1}}, {});
  const struct {
    int abs;
    const char *file;
    int line;
  } cases[] = {
      {1, "main.c", 1},  {3, "main.c", 3}, {4, "main.c", 1},  // the unnamed entry is the program's
                                                              // own file
      {6, "inc.h", 1},   {9, "inc.h", 4},  {10, "main.c", 4}, {14, "main.c", 8},
      {20, "main.c", 9},  // past the end: the last entry
  };
  for (const auto &c : cases) {
    int line = -1;
    EXPECT_STREQ(translate_absolute_line(&b.prog, c.abs, &line), c.file) << c.abs;
    EXPECT_EQ(line, c.line) << c.abs;
  }
  line_block no_files({}, {});
  int line = -1;
  EXPECT_STREQ(translate_absolute_line(&no_files.prog, 7, &line), "main.c");
  EXPECT_EQ(line, 7);
  program bare{};
  EXPECT_EQ(translate_absolute_line(&bare, 1, &line), nullptr);
}

TEST(LineInfo, CodeOffsetToAbsoluteLine) {
  line_block b({{20, 1}}, {{4, 2}, {3, 7}, {255, 9}});
  const struct {
    int offset, line;
  } cases[] = {{0, 2}, {3, 2}, {4, 7}, {6, 7}, {7, 9}, {261, 9}, {262, 9}};
  for (const auto &c : cases) EXPECT_EQ(line_of_offset(&b.prog, c.offset), c.line) << c.offset;
  program bare{};
  EXPECT_EQ(line_of_offset(&bare, 0), 0);
}

TEST(LineInfo, ErrorLocationOfTheRunningInstruction) {
  // pc is one past the opcode: the instruction at offset 3 is on line 2,
  // the one at offset 4 on line 7 (line 2 of inc.h).
  line_block b({{3, 1}, {2, 2}, {4, 3}}, {{4, 2}, {3, 7}});
  EXPECT_STREQ(get_line_number(code + 4, &b.prog), "/main.c:2");
  EXPECT_STREQ(get_line_number(code + 5, &b.prog), "/inc.h:2");
  program bare{};
  EXPECT_STREQ(get_line_number(code, &bare), "(no line numbers)");
}
