// Operand encodings of the instruction set: each kind written and read back on
// its boundary values, at unaligned addresses, least significant byte first.
#include "bytecode/instrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace {

// The byte is written into the middle of a filled buffer, so a wider store would change the 0xaa
// next to it. The values cross the sign bit: read through a signed char, 255 would come back as
// -1.
TEST(InstrOperands, ByteRoundTrip) {
  unsigned char code[4] = {0xaa, 0xaa, 0xaa, 0xaa};
  for (unsigned v : {0u, 1u, 127u, 128u, 254u, 255u}) {
    put_byte(code + 1, v);
    EXPECT_EQ(get_byte(code + 1), v);
    EXPECT_EQ(code[0], 0xaa);
    EXPECT_EQ(code[2], 0xaa);
  }
}

TEST(InstrOperands, WordRoundTripAndByteOrder) {
  struct Case {
    unsigned value;
    unsigned char lo, hi;
  };
  // 0x1234 has two different bytes, so swapping them would fail: it must be stored as 0x34, then
  // 0x12. The other pairs sit on the carry into the high byte and on the sign bit.
  const Case cases[] = {
      {0, 0x00, 0x00},      {1, 0x01, 0x00},      {0xff, 0xff, 0x00},   {0x100, 0x00, 0x01},
      {0x1234, 0x34, 0x12}, {0x7fff, 0xff, 0x7f}, {0x8000, 0x00, 0x80}, {0xffff, 0xff, 0xff},
  };
  for (const Case &c : cases) {
    unsigned char code[5] = {0xee, 0xee, 0xee, 0xee, 0xee};
    put_word(code + 1, c.value);  // odd address: nothing may assume alignment
    EXPECT_EQ(code[1], c.lo) << c.value;
    EXPECT_EQ(code[2], c.hi) << c.value;
    EXPECT_EQ(code[0], 0xee);
    EXPECT_EQ(code[3], 0xee);
    EXPECT_EQ(get_word(code + 1), c.value);
    // The address goes to an even offset and overwrites code[2] and code[3], so the checks of the
    // word and of the guard byte at code[3] have to come first.
    put_address(code + 2, c.value);
    EXPECT_EQ(get_address(code + 2), c.value);
  }
}

TEST(InstrOperands, Int32RoundTripAndByteOrder) {
  struct Case {
    std::int32_t value;
    unsigned char bytes[4];
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {1, 0, 0, 0}},
      {-1, {0xff, 0xff, 0xff, 0xff}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {std::numeric_limits<std::int32_t>::max(), {0xff, 0xff, 0xff, 0x7f}},
      {std::numeric_limits<std::int32_t>::min(), {0x00, 0x00, 0x00, 0x80}},
      {-256, {0x00, 0xff, 0xff, 0xff}},
  };
  for (const Case &c : cases) {
    for (int offset = 0; offset < 4; offset++) {
      unsigned char code[8] = {};
      put_int32(code + offset, c.value);
      for (int i = 0; i < 4; i++) EXPECT_EQ(code[offset + i], c.bytes[i]) << c.value;
      EXPECT_EQ(get_int32(code + offset), c.value);
    }
  }
}

TEST(InstrOperands, Float32RoundTripKeepsBitPattern) {
  // NaN is missing from this list because it does not compare equal to itself; it is tested with
  // isnan at the end instead.
  const float cases[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.5f,
                         3.14159f,
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::infinity()};
  for (float f : cases) {
    unsigned char code[6] = {};
    put_float32(code + 1, f);
    float back = get_float32(code + 1);
    // -0.0f == 0.0f is true, so the equality check below could not tell the two zeros apart; the
    // sign bit has to be compared separately.
    EXPECT_EQ(std::signbit(back), std::signbit(f));
    EXPECT_EQ(back, f);
  }
  unsigned char code[4];
  put_float32(code, 1.0f);  // IEEE single 1.0 is 0x3f800000
  EXPECT_EQ(code[0], 0x00);
  EXPECT_EQ(code[1], 0x00);
  EXPECT_EQ(code[2], 0x80);
  EXPECT_EQ(code[3], 0x3f);
  put_float32(code, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(get_float32(code)));
}

// Distances are counted from the position of the offset word, not from the end of the instruction,
// and are stored as an unsigned 16-bit number whose direction depends on the function used. From 2
// to 0x10001 the distance is 0x10001 - 2 = 0xffff and fits; one byte further it is 0x10000 and
// does not.
TEST(InstrOperands, BranchOffsetsAreRelativeToTheOffsetItself) {
  std::vector<unsigned char> code(0x10000 + 8);
  unsigned char *base = code.data();
  struct Case {
    std::size_t at, target;
    bool forward_ok, backward_ok;
  };
  const Case cases[] = {
      {10, 10, true, true},        // distance 0 both ways
      {10, 12, true, false},       // the smallest real forward branch
      {2, 0x10001, true, false},   // exactly 0xffff ahead
      {2, 0x10002, false, false},  // one too far
      {0x10001, 2, false, true},   // exactly 0xffff back
      {0x10002, 2, false, false},  // one too far back
      {12, 10, false, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(forward_offset_fits(c.at, c.target), c.forward_ok) << c.at << "->" << c.target;
    EXPECT_EQ(backward_offset_fits(c.at, c.target), c.backward_ok) << c.at << "->" << c.target;
    EXPECT_EQ(put_forward_offset(base + c.at, base + c.target), c.forward_ok);
    if (c.forward_ok) {
      EXPECT_EQ(forward_target(base + c.at), base + c.target);
    }
    // The backward offset goes to the same place as the forward one, so the forward target has to
    // be read before this write. The case 10->10 stores both in turn.
    EXPECT_EQ(put_backward_offset(base + c.at, base + c.target), c.backward_ok);
    if (c.backward_ok) {
      EXPECT_EQ(backward_target(base + c.at), base + c.target);
    }
  }
}

TEST(InstrOperands, MultiPushItems) {
  struct Case {
    unsigned kind, operand;
    unsigned char byte;
  };
  // The kind fills the top two bits and the operand the low six, so 63 is the largest operand an
  // item can hold. Local 17 gives 0xc0 + 0x11 = 0xd1.
  const Case cases[] = {
      {PUSH_STRING, 0, 0x00},  {PUSH_STRING, 63, 0x3f}, {PUSH_NUMBER, 0, 0x40},
      {PUSH_NUMBER, 63, 0x7f}, {PUSH_GLOBAL, 0, 0x80},  {PUSH_GLOBAL, 63, 0xbf},
      {PUSH_LOCAL, 0, 0xc0},   {PUSH_LOCAL, 63, 0xff},  {PUSH_LOCAL, 17, 0xd1},
  };
  for (const Case &c : cases) {
    unsigned char item = make_push_item(c.kind, c.operand);
    EXPECT_EQ(item, c.byte);
    EXPECT_EQ(push_item_kind(item), c.kind);
    EXPECT_EQ(push_item_operand(item), c.operand);
  }
}

// A one-byte efun is its own opcode. The others are numbered from 218 to 332, more than a byte can
// hold, and are written as a call opcode followed by the number less 218. Zero to three arguments
// choose an opcode that implies the count; four arguments, or a max_args of -1, choose the form
// with a count byte before the efun byte.
TEST(InstrEfunCalls, EncodingByEfunKindAndArgumentCount) {
  struct Case {
    // nargs is the count at this call and decides the form: F_MESSAGE allows 4, yet a call with 3
    // uses the three-argument opcode. A max_args of -1 overrides that, so even 0 or 2 arguments
    // are counted explicitly.
    int instr, nargs, max_args;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {F_TO_INT, 1, 1, {114}},  // first one-byte efun
      {F_CEIL, 1, 1, {217}},    // last one-byte efun
      {F_THIS_OBJECT, 0, 0, {F_EFUN_0_ARGS, 2}},
      {F_CALL_OTHER, 2, -1, {F_EFUN_N_ARGS, 2, 0}},  // varargs: always counted
      {F_CALL_OTHER, 0, -1, {F_EFUN_N_ARGS, 0, 0}},
      {F_EXPLODE, 2, 2, {F_EFUN_2_ARGS, 5}},
      {F_IMPLODE, 3, 3, {F_EFUN_3_ARGS, 6}},
      {F_ENVIRONMENT, 1, 1, {F_EFUN_1_ARG, 10}},
      {F_SOCKET_CONNECT, 4, 4, {F_EFUN_N_ARGS, 4, 107}},  // four arguments: counted
      {F_MESSAGE, 3, 4, {F_EFUN_3_ARGS, 28}},
      {F_MESSAGE, 4, 4, {F_EFUN_N_ARGS, 4, 28}},
      {F_POW, 2, 2, {F_EFUN_2_ARGS, 114}},  // last efun: byte 332 - 218
  };
  for (const Case &c : cases) {
    // The extra zero byte past the largest encoding is a guard: out[n] shows whether the encoder
    // wrote more than the n bytes it reported.
    unsigned char out[MAX_EFUN_CALL_SIZE + 1] = {};
    std::size_t n = encode_efun_call(out, c.instr, c.nargs, c.max_args);
    ASSERT_EQ(n, c.bytes.size()) << c.instr;
    for (std::size_t i = 0; i < n; i++) EXPECT_EQ(out[i], c.bytes[i]) << c.instr << " byte " << i;
    EXPECT_EQ(out[n], 0);
    if (n > 1) {
      EXPECT_EQ(efun_from_byte(out[n - 1]), c.instr);
    }
  }
}

// The efun numbers follow one another without a gap: 114 to 217 are the one-byte efuns, 218 to 332
// those reached through a call opcode. That makes 104 + 115 = 219, and moving a boundary changes
// the encodings tested above.
TEST(InstrEfunCalls, InstructionRanges) {
  EXPECT_FALSE(is_efun_instruction(LAST_BASE_INSTRUCTION));
  EXPECT_TRUE(is_efun_instruction(FIRST_EFUN));
  EXPECT_TRUE(is_efun_instruction(LAST_EFUN));
  EXPECT_FALSE(is_efun_instruction(LAST_EFUN + 1));
  EXPECT_TRUE(is_one_arg_efun(LAST_ONE_ARG_EFUN));
  EXPECT_FALSE(is_one_arg_efun(EFUN_CALL_BASE));
  EXPECT_EQ(NUM_EFUN_INSTRUCTIONS, 219);
  EXPECT_EQ(F_POW, LAST_EFUN);
  EXPECT_EQ(F_CALL_OTHER, EFUN_CALL_BASE);
}

TEST(InstrSwitch, SearchDepth) {
  struct Case {
    int entries, depth;
  };
  // The depth is the base-2 logarithm rounded down: 7 entries give 2, 8 give 3, 16383 give 13. An
  // empty table, a negative count and 16384 entries, which would need depth 14, are answered with
  // -1.
  const Case cases[] = {{0, -1}, {1, 0},     {2, 1},     {3, 1},      {4, 2},      {7, 2},
                        {8, 3},  {8191, 12}, {8192, 13}, {16383, 13}, {16384, -1}, {-1, -1}};
  for (const Case &c : cases) EXPECT_EQ(switch_search_depth(c.entries), c.depth) << c.entries;
}

TEST(InstrSwitch, KindBytes) {
  // An int kind has 0xf in its high nibble; a string kind has 0xf in its low nibble and the depth
  // above it, so string depth 13 is 0xdf. The depth must stay below 15, or a string kind would
  // also look like an int kind.
  for (int d = 0; d <= SWITCH_MAX_DEPTH; d++) {
    unsigned ik = switch_kind_int(d), sk = switch_kind_string(d);
    EXPECT_TRUE(switch_is_int(ik));
    EXPECT_FALSE(switch_is_direct(ik));
    EXPECT_EQ(switch_kind_depth(ik), d);
    EXPECT_FALSE(switch_is_int(sk));
    EXPECT_EQ(sk & 0x0f, 0x0fu);
    EXPECT_EQ(switch_kind_depth(sk), d);
  }
  EXPECT_EQ(switch_kind_int(0), 0xf0u);
  EXPECT_EQ(switch_kind_string(13), 0xdfu);
  EXPECT_TRUE(switch_is_int(SWITCH_DIRECT));
  EXPECT_TRUE(switch_is_direct(SWITCH_DIRECT));
  EXPECT_EQ(SWITCH_ENTRY_SIZE, 6u);
}

TEST(InstrSwitch, SortedEntryLayout) {
  // One range entry pair and one plain entry, as the code generator lays
  // them out: int32 key then word address, six bytes each.
  unsigned char table[3 * SWITCH_ENTRY_SIZE];
  // The keys rise, as a sorted table needs. A range takes two entries: the low bound carries the
  // mark in place of an address, and the next entry holds the high bound and the real address.
  // Here -5 to 5 leads to 0x1234, and the plain key 100 to 0xfffe.
  const std::int32_t keys[] = {-5, 5, 100};
  const unsigned addrs[] = {SWITCH_RANGE_MARK, 0x1234, 0xfffe};
  for (int i = 0; i < 3; i++) {
    put_int32(table + i * SWITCH_ENTRY_SIZE, keys[i]);
    put_address(table + i * SWITCH_ENTRY_SIZE + INT32_SIZE, addrs[i]);
  }
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(get_int32(table + i * SWITCH_ENTRY_SIZE), keys[i]);
    EXPECT_EQ(get_address(table + i * SWITCH_ENTRY_SIZE + INT32_SIZE), addrs[i]);
  }
  EXPECT_EQ(table[4], 0x01);
  EXPECT_EQ(table[5], 0x00);
}

TEST(InstrSwitch, OperandsRoundTrip) {
  const switch_operands cases[] = {
      {SWITCH_DIRECT, 0, 0, 0},
      {switch_kind_int(13), 0x0102, 0xfffe, 0xffff},
      {switch_kind_string(0), 7, 13, 2},
  };
  for (const switch_operands &c : cases) {
    unsigned char code[1 + SWITCH_OPERANDS_SIZE + 1] = {};
    code[0] = F_SWITCH;
    put_switch_operands(code + 1, c);
    switch_operands back = get_switch_operands(code + 1);
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.table_start, c.table_start);
    EXPECT_EQ(back.table_end, c.table_end);
    EXPECT_EQ(back.default_addr, c.default_addr);
    EXPECT_EQ(code[1 + SWITCH_OPERANDS_SIZE], 0);
    // One byte of opcode, one of kind and three words make 8, whatever table_start and table_end
    // say. The table itself is not part of the instruction's length.
    EXPECT_EQ(instruction_length(code), 8u);
  }
}

TEST(InstrFunctionConstructor, OperandFormsRoundTrip) {
  struct Case {
    funp_operands f;
    // size counts the operand bytes without the opcode: 3 is the kind and a word index, 4 the
    // kind, an argument count and a word body length, 5 the same with one more byte for the number
    // of locals.
    std::size_t size;  // 0: not a constructor kind
  };
  const Case cases[] = {
      {{FP_LOCAL, 0, 0, 0, 0, 0}, 3},
      {{FP_LOCAL, 0xffff, 0, 0, 0, 0}, 3},
      {{FP_EFUN, F_POW, 0, 0, 0, 0}, 3},
      {{FP_SIMUL, 300, 0, 0, 0, 0}, 3},
      {{FP_FUNCTIONAL, 0, 0, 0, 0, 0}, 4},
      {{FP_FUNCTIONAL | FP_NOT_BINDABLE, 0, 255, 0, 0xffff, 0}, 4},
      {{FP_ANONYMOUS, 0, 3, 255, 1, 0}, 5},
      {{FP_ANONYMOUS | FP_NOT_BINDABLE, 0, 255, 0, 0xffff, 0}, 5},
      {{0, 0, 0, 0, 0, 0}, 0},
      {{1, 0, 0, 0, 0, 0}, 0},
      {{6, 0, 0, 0, 0, 0}, 0},
      {{FP_LOCAL | FP_NOT_BINDABLE, 5, 0, 0, 0, 0}, 0},  // only functionals carry the bit
      {{0x40, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.f.kind);
    unsigned char code[8] = {};
    code[0] = F_FUNCTION_CONSTRUCTOR;
    EXPECT_EQ(put_funp_operands(code + 1, c.f), c.size);
    funp_operands back = get_funp_operands(code + 1);
    // The kind byte is read back even for a refused form, where put_funp_operands returned 0; the
    // size of 0 is what marks the operands as unusable.
    EXPECT_EQ(back.kind, c.f.kind);
    EXPECT_EQ(back.size, c.size);
    EXPECT_EQ(instruction_length(code), c.size ? c.size + 1 : 0);
    if (c.size == 0) continue;
    EXPECT_EQ(back.index, c.f.index);
    EXPECT_EQ(back.num_args, c.f.num_args);
    EXPECT_EQ(back.num_locals, c.f.num_locals);
    EXPECT_EQ(back.body_length, c.f.body_length);
  }
}

TEST(InstrLength, EveryOperandShape) {
  struct Case {
    std::vector<unsigned char> code;
    std::size_t length;
  };
  // Length 0 stands for an opcode that is no instruction. Two forms here depend on an operand:
  // F_PUSH has a count byte and then that many items, so a count of 3 gives 1 + 1 + 3 = 5, and
  // F_FOREACH takes one more variable byte when its flags contain FOREACH_MAPPING.
  const Case cases[] = {
      {{0}, 0},
      {{F_POP}, 1},
      {{F_PUSH, 0}, 2},
      {{F_PUSH, 3, 0x41, 0x82, 0xc3}, 5},
      {{F_EFUN_0_ARGS, 2}, 2},
      {{F_EFUN_3_ARGS, 6}, 2},
      {{F_EFUN_N_ARGS, 4, 107}, 3},
      {{F_NUMBER, 1, 2, 3, 4}, 5},
      {{F_REAL, 0, 0, 0x80, 0x3f}, 5},
      {{F_BYTE, 255}, 2},
      {{F_NBYTE, 1}, 2},
      {{F_STRING, 0, 1}, 3},
      {{F_SHORT_STRING, 9}, 2},
      {{F_AGGREGATE, 2, 0}, 3},
      {{F_AGGREGATE_ASSOC, 4, 0}, 3},
      {{F_BRANCH_WHEN_ZERO, 5, 0}, 3},
      {{F_BBRANCH_LT, 5, 0}, 3},
      {{F_FOREACH, 0, 1}, 3},
      {{F_FOREACH, FOREACH_MAPPING | FOREACH_LEFT_GLOBAL, 1, 2}, 4},
      {{F_NEXT_FOREACH, 9, 0}, 3},
      {{F_EXIT_FOREACH}, 1},
      {{F_LOOP_COND_LOCAL, 0, 1, 9, 0}, 5},
      {{F_LOOP_COND_NUMBER, 0, 10, 0, 0, 0, 9, 0}, 8},
      {{F_LOOP_INCR, 0}, 2},
      {{F_WHILE_DEC, 0, 9, 0}, 4},
      {{F_LOR, 4, 0}, 3},
      {{F_CATCH, 4, 0}, 3},
      {{F_CALL, 1, 0, 2}, 4},
      {{F_CALL_INHERITED, 0, 1, 0, 2}, 5},
      {{F_RETURN}, 1},
      {{F_LOCAL, 3}, 2},
      {{F_GLOBAL_LVALUE, 3}, 2},
      {{F_MEMBER_LVALUE, 3}, 2},
      {{F_INDEX}, 1},
      {{F_RE_RANGE}, 1},
      {{F_VOID_ASSIGN_LOCAL, 1}, 2},
      {{F_COMPL}, 1},
      {{F_SIMUL_EFUN, 1, 0, 2}, 4},
      {{F_SSCANF, 2}, 2},
      {{F_PARSE_COMMAND, 2}, 2},
      {{F_NEW_CLASS, 0}, 2},
      {{F_NEW_EMPTY_CLASS, 0}, 2},
      {{F_EXPAND_VARARGS, 0}, 2},
      {{F_TO_INT}, 1},
      {{F_CEIL}, 1},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> code = c.code;
    code.resize(code.size() + 8);  // room past the operands, as in a code block
    EXPECT_EQ(instruction_length(code.data()), c.length) << int(c.code[0]);
  }
}

TEST(InstrLength, FixedOperandWidthsOfAllBaseInstructions) {
  // Operand bytes of every base instruction with a fixed operand list;
  // the ones not listed take none.  Variable forms (push, foreach, the
  // constructor) are covered above.
  std::map<int, std::size_t> operands = {
      {F_EFUN_0_ARGS, 1},
      {F_EFUN_1_ARG, 1},
      {F_EFUN_2_ARGS, 1},
      {F_EFUN_3_ARGS, 1},
      {F_EFUN_N_ARGS, 2},
      {F_NUMBER, 4},
      {F_REAL, 4},
      {F_BYTE, 1},
      {F_NBYTE, 1},
      {F_STRING, 2},
      {F_SHORT_STRING, 1},
      {F_AGGREGATE, 2},
      {F_AGGREGATE_ASSOC, 2},
      {F_BRANCH_WHEN_ZERO, 2},
      {F_BRANCH_WHEN_NON_ZERO, 2},
      {F_BRANCH, 2},
      {F_BBRANCH_WHEN_ZERO, 2},
      {F_BBRANCH_WHEN_NON_ZERO, 2},
      {F_BBRANCH, 2},
      {F_BRANCH_NE, 2},
      {F_BRANCH_GE, 2},
      {F_BRANCH_LE, 2},
      {F_BRANCH_EQ, 2},
      {F_BBRANCH_LT, 2},
      {F_NEXT_FOREACH, 2},
      {F_LOOP_COND_LOCAL, 4},
      {F_LOOP_COND_NUMBER, 7},
      {F_LOOP_INCR, 1},
      {F_WHILE_DEC, 3},
      {F_LOR, 2},
      {F_LAND, 2},
      {F_CATCH, 2},
      {F_SWITCH, 7},
      {F_CALL, 3},
      {F_CALL_INHERITED, 4},
      {F_TRANSFER_LOCAL, 1},
      {F_LOCAL, 1},
      {F_LOCAL_LVALUE, 1},
      {F_GLOBAL, 1},
      {F_GLOBAL_LVALUE, 1},
      {F_MEMBER, 1},
      {F_MEMBER_LVALUE, 1},
      {F_VOID_ASSIGN_LOCAL, 1},
      {F_SIMUL_EFUN, 3},
      {F_SSCANF, 1},
      {F_PARSE_COMMAND, 1},
      {F_NEW_CLASS, 1},
      {F_NEW_EMPTY_CLASS, 1},
      {F_EXPAND_VARARGS, 1},
  };
  // Opcode 0 is left out, being no instruction. An opcode missing from the map is expected to be
  // one byte long, so a new base instruction with operands needs an entry there.
  for (int op = 1; op <= LAST_BASE_INSTRUCTION; op++) {
    if (op == F_PUSH || op == F_FOREACH || op == F_FUNCTION_CONSTRUCTOR) continue;
    unsigned char code[16] = {};
    code[0] = static_cast<unsigned char>(op);
    auto it = operands.find(op);
    std::size_t want = 1 + (it == operands.end() ? 0 : it->second);
    EXPECT_EQ(instruction_length(code), want) << op;
  }
}

}  // namespace
