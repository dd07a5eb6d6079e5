// Layout facts of the program record and parse nodes that other modules and
// saved binaries rely on.
#include <gtest/gtest.h>

#include "compiler/compiler.h"
#include "compiler/generate.h"
#include "compiler/icode.h"
#include "compiler/program.h"
#include "compiler/scratchpad.h"
#include "compiler/trees.h"
#include "interpreter/disassembler.h"

TEST(ProgramLayout, RecordSizes) {
  EXPECT_EQ(sizeof(runtime_function_u), 4u);
  EXPECT_EQ(sizeof(function_map_header), 8u);
  EXPECT_EQ(sizeof(class_def), 8u);
  EXPECT_EQ(sizeof(class_member_entry), 4u);
}

TEST(ProgramLayout, NodeKindNumbers) {
  // The kinds are numbered as the tree format fixes them.
  struct {
    int kind, number;
  } table[] = {
      {NODE_RETURN, 0},
      {NODE_PAIR, 1},
      {NODE_INSTR_TWO, 4},
      {NODE_JUMP, 11},
      {NODE_LOOP, 12},
      {NODE_CALL_INHERITED, 15},
      {NODE_SWITCH_RANGES, 19},
      {NODE_SWITCH_NUMBERS, 22},
      {NODE_DEFAULT, 25},
      {NODE_BRANCH_LINK, 27},
      {NODE_EFUN, 30},
      {NODE_NUMBER, 33},
      {NODE_TIME_EXPRESSION, 37},
  };
  for (auto &c : table) EXPECT_EQ(c.kind, c.number);
}
