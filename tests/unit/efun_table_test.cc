// The efun table against the efun list kept as text in efun_table_rows.inc:
// every name, instruction, argument count, mask, type group, result type and
// default; the instruction table built from it; the names; the argument-type
// errors; and the run-time argument check and dispatch.
#include "efuns/efun_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bytecode/types.h"
#include "interpreter/errors.h"
#include "bytecode/instrs.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/svalue.h"

namespace {

// One row of the reference list. The fields stay text here; parse_listed works out the numbers
// without looking at predefs or instrs, so a wrong entry in those tables cannot slip into the
// expectation as well.
struct listed_efun {
  const char *name;
  const char *instr;      // "159", or "119 (as sizeof)" for an alias
  const char *arguments;  // "string, [int = 0]", "mixed *, string or function, ..."
  const char *result;
};

// The array takes its length from the included rows, and the first table test holds that length
// against NUM_PREDEFS.
const listed_efun listed[] = {
#include "efun_table_rows.inc"
};

// What one listed row says, worked out from its text alone.
struct expected_efun {
  std::string name;
  int instr = 0;
  std::string alias_of;
  // A max_args of -1 means any number of further arguments; min_args still counts those that must
  // be present.
  int min_args = 0, max_args = 0;
  int Default = DEF_NONE;
  int ret_type = 0;
  std::vector<int> masks;                // one per listed argument
  std::vector<std::vector<int>> groups;  // compile-time types per listed argument
};

// Strips spaces only. Text that is empty or all spaces gives "", because find_first_not_of then
// finds nothing.
std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Cuts s at every sep and keeps empty pieces. An empty s yields one empty piece, not an empty
// vector, which is why parse_listed tests for empty arguments before calling it.
std::vector<std::string> split(const std::string &s, const std::string &sep) {
  std::vector<std::string> out;
  size_t start = 0, at;
  while ((at = s.find(sep, start)) != std::string::npos) {
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

// Turns a type name into its compile-time code. A trailing " *" is cut off and becomes the 0x20
// bit, so "string *" gives 5 | 0x20 = 0x25. An unknown name fails the test and returns -1, which
// lets parsing go on to the next row.
int compile_type(const std::string &text) {
  static const struct {
    const char *name;
    int code;
  } base[] = {{"mixed", 1},   {"void", 2},     {"int", 4},   {"string", 5}, {"object", 6},
              {"mapping", 7}, {"function", 8}, {"float", 9}, {"buffer", 10}};
  std::string t = trim(text);
  int array = 0;
  if (t.size() > 2 && t.compare(t.size() - 2, 2, " *") == 0) {
    array = 0x20;
    t = t.substr(0, t.size() - 2);
  }
  for (const auto &b : base)
    if (t == b.name) return b.code | array;
  ADD_FAILURE() << "unknown type " << text;
  return -1;
}

// Turns a type name into its run-time bit. The run-time check sees only that a value is an array,
// so any "... *" gives 0x8 whatever its elements are. There is no "void" here because it occurs as
// a result, not as an argument; one listed as an argument would fail the test.
int runtime_mask(const std::string &text) {
  static const struct {
    const char *name;
    int bit;
  } base[] = {{"mixed", 0x3fe},  {"int", 0x2},       {"string", 0x4}, {"object", 0x10},
              {"mapping", 0x20}, {"function", 0x40}, {"float", 0x80}, {"buffer", 0x100}};
  std::string t = trim(text);
  if (t.size() > 2 && t.compare(t.size() - 2, 2, " *") == 0) return 0x8;
  for (const auto &b : base)
    if (t == b.name) return b.bit;
  ADD_FAILURE() << "unknown type " << text;
  return 0;
}

// Works through the row from left to right: instruction number and alias target, result type, then
// the arguments one at a time, each adding a type group and a mask and raising the counts.
expected_efun parse_listed(const listed_efun &row) {
  expected_efun e;
  e.name = row.name;
  std::istringstream in(row.instr);
  in >> e.instr;
  // What follows the number: for "119 (as sizeof)" the trimmed rest is "(as sizeof)", 11
  // characters, and substr(4, 6) leaves "sizeof".
  std::string rest;
  std::getline(in, rest);
  rest = trim(rest);
  if (!rest.empty()) {
    EXPECT_EQ(rest.rfind("(as ", 0), 0u) << row.name;
    e.alias_of = rest.substr(4, rest.size() - 5);
  }
  e.ret_type = compile_type(row.result);
  bool varargs = false;
  std::string args = trim(row.arguments);
  // Without the test for empty, split would hand over one empty piece and arg.front() below would
  // read from an empty string.
  for (std::string arg : args.empty() ? std::vector<std::string>{} : split(args, ", ")) {
    arg = trim(arg);
    if (arg == "...") {
      varargs = true;
      continue;
    }
    bool optional = false;
    // Brackets mark an argument that may be left out. "[int]" raises max_args alone, whereas "[int
    // = 0]" sets Default to 0, is cut down to "int" and raises both counts.
    if (arg.front() == '[') {
      EXPECT_EQ(arg.back(), ']') << row.name;
      arg = arg.substr(1, arg.size() - 2);
      optional = true;
      size_t eq = arg.find(" = ");
      if (eq != std::string::npos) {
        std::string d = arg.substr(eq + 3);
        e.Default = d == "this_object()" ? DEF_THIS_OBJECT : std::stoi(d);
        arg = arg.substr(0, eq);
        optional = false;  // the compiler supplies it, so it counts as passed
      }
    }
    std::vector<int> group;
    int mask = 0;
    // The alternatives feed both forms at once: "string or function" gives the group {5, 8} and
    // the mask 0x4 | 0x40 = 0x44.
    for (const std::string &alt : split(arg, " or ")) {
      group.push_back(compile_type(alt));
      mask |= runtime_mask(alt);
    }
    e.groups.push_back(group);
    e.masks.push_back(mask);
    e.max_args++;
    if (!optional) e.min_args++;
  }
  // Set after the loop, which has been counting the listed arguments in max_args.
  if (varargs) e.max_args = -1;
  return e;
}

std::vector<expected_efun> all_listed() {
  std::vector<expected_efun> out;
  for (const listed_efun &row : listed) out.push_back(parse_listed(row));
  return out;
}

// Tests share the global instruction table and evaluation stack, so the fixture rebuilds the first
// and remembers the level of the second.
class EfunTable : public ::testing::Test {
 protected:
  void SetUp() override {
    init_num_args();
    saved_sp = sp;
  }
  void TearDown() override {
    // A raised error leaves the pushed arguments where they were; popping back to the saved level
    // keeps them out of the next test.
    pop_n_elems(static_cast<int>(sp - saved_sp));
    num_varargs = 0;
  }
  static void push_int(int n) { push_number(n); }
  // The slot points at the caller's text itself, so that text has to outlive the slot; the tests
  // pass literals.
  static void push_text(const char *s) {
    ++sp;
    sp->type = SV_STRING;
    sp->subtype = STR_CONSTANT;
    sp->u.string = const_cast<char *>(s);
  }
  svalue *saved_sp = nullptr;
};

// Runs f, which must raise an LPC error, and returns the message.
template <class F>
std::string error_of(F f) {
  // Only the LPC error unwind is caught, so another kind of exception still fails the test. The
  // fixed text for a normal return lets callers compare success and failure as plain strings.
  try {
    f();
  } catch (const lpc_error_unwind &) {
    return last_error_text();
  }
  return "(no error)";
}

TEST_F(EfunTable, EveryListedEfunMatchesItsDefinition) {
  std::vector<expected_efun> rows = all_listed();
  // With equal counts, distinct names and a successful lookup for each, no table entry can be
  // missing from the list or the other way round.
  ASSERT_EQ(rows.size(), static_cast<size_t>(NUM_PREDEFS));
  std::set<std::string> names;
  for (const expected_efun &e : rows) {
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(names.insert(e.name).second) << "listed twice";
    int i = lookup_predef(e.name.c_str());
    ASSERT_GE(i, 0);
    const efun_def &d = predefs[i];
    EXPECT_STREQ(d.name, e.name.c_str());
    // An alias carries its target's instruction number with EFUN_ALIAS_BIT added, so the bit is
    // masked off here and checked separately on the next line.
    EXPECT_EQ(d.token & ~EFUN_ALIAS_BIT, e.instr);
    EXPECT_EQ(predef_is_alias(i), !e.alias_of.empty());
    EXPECT_EQ(d.min_args, e.min_args);
    EXPECT_EQ(d.max_args, e.max_args);
    EXPECT_EQ(d.ret_type, e.ret_type);
    EXPECT_EQ(d.Default, e.Default);
    // A definition stores four masks. Positions past the listed arguments must hold SV_ANY, and
    // listed arguments past the fourth have no mask to compare.
    for (int k = 0; k < 4; k++) {
      int want = k < static_cast<int>(e.masks.size()) ? e.masks[k] : SV_ANY;
      EXPECT_EQ(static_cast<unsigned short>(d.arg_type[k]), want) << "mask " << k + 1;
    }
    // The type groups follow one another from arg_index, each ended by 0.
    ASSERT_GE(d.arg_index, 0);
    // Walks the shared type array with one cursor. For "string or function, int" it must read 5,
    // 8, 0, 4, 0. The bound is asserted before each read, so a missing terminator stops the test
    // instead of running off the array.
    int at = d.arg_index;
    for (size_t g = 0; g < e.groups.size(); g++) {
      for (int t : e.groups[g]) {
        ASSERT_LT(at, num_efun_arg_types);
        EXPECT_EQ(efun_arg_types[at++], t) << "group " << g + 1;
      }
      ASSERT_LT(at, num_efun_arg_types);
      EXPECT_EQ(efun_arg_types[at++], 0) << "end of group " << g + 1;
    }
  }
}

TEST_F(EfunTable, AliasesShareTheirTargetsInstruction) {
  int aliases = 0;
  for (const expected_efun &e : all_listed()) {
    if (e.alias_of.empty()) continue;
    SCOPED_TRACE(e.name);
    aliases++;
    int target = lookup_predef(e.alias_of.c_str());
    ASSERT_GE(target, 0);
    EXPECT_FALSE(predef_is_alias(target));
    // The number comes from the alias's own row, so this ties the two rows together; the target's
    // token must equal it without the alias bit.
    EXPECT_EQ(predefs[target].token, e.instr);
    // Run-time messages name the target.
    EXPECT_STREQ(get_f_name(e.instr), e.alias_of.c_str());
  }
  // Each table entry either owns an instruction or is an alias, so the aliases make up the whole
  // difference.
  EXPECT_EQ(aliases, NUM_PREDEFS - NUM_EFUN_INSTRUCTIONS);
}

TEST_F(EfunTable, InstructionTableCarriesEachEfun) {
  std::set<int> seen;
  for (const expected_efun &e : all_listed()) {
    // An alias has no instruction of its own, and its number would make the uniqueness check below
    // fail.
    if (!e.alias_of.empty()) continue;
    SCOPED_TRACE(e.name);
    EXPECT_TRUE(seen.insert(e.instr).second);
    const instr_t &d = instrs[e.instr];
    EXPECT_STREQ(d.name, e.name.c_str());
    EXPECT_EQ(d.min_arg, e.min_args);
    EXPECT_EQ(d.max_arg, e.max_args);
    EXPECT_EQ(d.ret_type, e.ret_type);
    EXPECT_EQ(d.Default, e.Default);
    EXPECT_EQ(d.arg_index, predefs[lookup_predef(e.name.c_str())].arg_index);
    for (int k = 0; k < 4; k++) {
      int want = k < static_cast<int>(e.masks.size()) ? e.masks[k] : SV_ANY;
      EXPECT_EQ(static_cast<unsigned short>(d.type[k]), want);
    }
    // One-byte efuns are exactly those taking one argument once defaults
    // are supplied.
    EXPECT_EQ(is_one_arg_efun(e.instr), e.min_args == 1 && e.max_args == 1);
  }
  // Together with the unique inserts and the size check, this shows that the efun instructions
  // fill the range with no gap and no number outside it.
  for (int n = FIRST_EFUN; n <= LAST_EFUN; n++) EXPECT_TRUE(seen.count(n)) << n;
  EXPECT_EQ(seen.size(), static_cast<size_t>(NUM_EFUN_INSTRUCTIONS));
}

TEST_F(EfunTable, InitIsRepeatable) {
  // A copy of the whole table, since the second init writes over the original in place.
  std::vector<instr_t> first(instrs, instrs + MAX_INSTRS);
  init_num_args();
  for (int n = 0; n < MAX_INSTRS; n++) {
    SCOPED_TRACE(n);
    // Compares the pointers and not the text, so the second init must reuse the same name strings.
    EXPECT_EQ(instrs[n].name, first[n].name);
    EXPECT_EQ(instrs[n].min_arg, first[n].min_arg);
    EXPECT_EQ(instrs[n].max_arg, first[n].max_arg);
    EXPECT_EQ(instrs[n].ret_type, first[n].ret_type);
    EXPECT_EQ(instrs[n].Default, first[n].Default);
  }
}

// The two name functions differ for numbers without a name: get_f_name wraps the number as "<OTHER
// 3>", query_instr_name gives the bare "3". For named instructions both return the same text.
TEST_F(EfunTable, Names) {
  struct Case {
    int instr;
    const char *f_name, *instr_name;
  };
  const Case cases[] = {
      {0, "<OTHER 0>", "0"},
      {F_POP, "pop", "pop"},
      {F_PUSH, "<OTHER 2>", "2"},
      {F_EFUN_0_ARGS, "<OTHER 3>", "3"},
      {F_EFUN_N_ARGS, "<OTHER 7>", "7"},
      {F_NUMBER, "number", "number"},
      {F_NBYTE, "-byte", "-byte"},
      {F_LOR, "||", "||"},
      {F_INC, "inc(x)", "inc(x)"},
      {F_POST_DEC, "x--", "x--"},
      {F_VOID_ADD_EQ, "(void)+=", "(void)+="},
      {F_FUNCTION_CONSTRUCTOR, "(::)", "(::)"},
      {F_SUBTRACT, "subtract", "subtract"},
      {F_NEGATE, "-", "-"},
      {F_EXPAND_VARARGS, "expand_varargs", "expand_varargs"},
      {F_TO_INT, "to_int", "to_int"},
      {F_SIZEOF, "sizeof", "sizeof"},
      {F_CALL_OTHER, "call_other", "call_other"},
      {F_POW, "pow", "pow"},
      {LAST_EFUN + 1, "<OTHER 333>", "333"},
      {MAX_INSTRS - 1, "<OTHER 511>", "511"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(std::string(get_f_name(c.instr)), c.f_name);
    EXPECT_EQ(std::string(query_instr_name(c.instr)), c.instr_name);
  }
}

TEST_F(EfunTable, BaseInstructionDescriptors) {
  // Every number up to 113 but 0 and 2..7 is named; the unnamed ones keep the
  // placeholder text and no result type.
  for (int n = 0; n <= LAST_BASE_INSTRUCTION; n++) {
    SCOPED_TRACE(n);
    bool unnamed = n == 0 || (n >= F_PUSH && n <= F_EFUN_N_ARGS);
    EXPECT_EQ(instrs[n].name == nullptr, unnamed);
    // Even an unnamed instruction has routine text, so code that prints it needs no null test; the
    // assertion also guards the string comparison below.
    ASSERT_NE(instrs[n].routine, nullptr);
    if (unnamed) {
      EXPECT_STREQ(instrs[n].routine, "?\?\?();\n");
      EXPECT_EQ(instrs[n].ret_type, -1);
    }
  }
  EXPECT_STREQ(instrs[F_ADD].routine, "c_add();\n");
  EXPECT_STREQ(instrs[F_OR].routine, "f_or();\n");
  EXPECT_STREQ(instrs[F_NOT].routine, "c_not();\n");
  EXPECT_STREQ(instrs[F_GLOBAL].routine, "C_GLOBAL(%i);");
  // Having a name does not imply having a routine: F_BRANCH is named but keeps the placeholder.
  EXPECT_STREQ(instrs[F_BRANCH].routine, "?\?\?();\n");
  for (int n = LAST_EFUN + 1; n < MAX_INSTRS; n++) EXPECT_EQ(instrs[n].name, nullptr) << n;
}

// Encodes a call for each allowed argument count and expects the shortest of three forms: the efun
// number alone, a count opcode and the efun, or F_EFUN_N_ARGS with count and efun.
TEST_F(EfunTable, EfunCallsEncodeForEveryLegalCount) {
  for (const expected_efun &e : all_listed()) {
    if (!e.alias_of.empty()) continue;
    SCOPED_TRACE(e.name);
    // Varargs efuns have no upper limit, so five counts beyond the minimum stand in for the rest.
    int top = e.max_args == -1 ? e.min_args + 5 : e.max_args;
    for (int n = e.min_args; n <= top; n++) {
      unsigned char out[MAX_EFUN_CALL_SIZE];
      size_t len = encode_efun_call(out, e.instr, n, e.max_args);
      if (e.instr <= LAST_ONE_ARG_EFUN) {
        // These efuns take exactly one argument, so no count is stored and the efun number itself
        // is the opcode.
        ASSERT_EQ(len, 1u);
        EXPECT_EQ(out[0], e.instr);
      } else if (e.max_args != -1 && n <= 3) {
        ASSERT_EQ(len, 2u);
        // The count is folded into the opcode, F_EFUN_0_ARGS plus 0 to 3. Varargs efuns do not use
        // this form even for small counts.
        EXPECT_EQ(out[0], F_EFUN_0_ARGS + n);
        EXPECT_EQ(efun_from_byte(out[1]), e.instr);
      } else {
        ASSERT_EQ(len, 3u);
        EXPECT_EQ(out[0], F_EFUN_N_ARGS);
        EXPECT_EQ(out[1], n);
        // Efun numbers run up to 332, more than a byte holds, so the stored byte has to go back
        // through efun_from_byte before it is compared.
        EXPECT_EQ(efun_from_byte(out[2]), e.instr);
      }
    }
  }
}

// bad_arg puts "()" after any name, operators included, whereas bad_argument below writes "+" and
// "switch" without it.
TEST_F(EfunTable, BadArgMessage) {
  EXPECT_EQ(error_of([] { bad_arg(2, F_EXPLODE); }), "*Bad argument 2 to explode()\n");
  EXPECT_EQ(error_of([] { bad_arg(1, F_ADD); }), "*Bad argument 1 to +()\n");
}

TEST_F(EfunTable, BadArgumentMessages) {
  struct Case {
    svalue value;
    int mask, arg, instr;
    const char *message;
  };
  // The braces leave the value union zeroed; the member that matches each type is filled in
  // afterwards.
  svalue five{SV_INT, 0, {}}, half{SV_FLOAT, 0, {}}, text{SV_STRING, STR_CONSTANT, {}};
  five.u.number = 5;
  half.u.real = 0.5f;
  text.u.string = const_cast<char *>("x");
  // The expected types print in a fixed order, not the order of the mask expression: object,
  // string and array come out as "string or array or object".
  const Case cases[] = {
      {five, SV_STRING, 1, F_EXPLODE, "*Bad argument 1 to explode()\nExpected: string Got: 5.\n"},
      {text, SV_INT | SV_FLOAT, 2, F_ADD,
       "*Bad argument 2 to +\nExpected: int or float Got: \"x\".\n"},
      {half, SV_OBJECT | SV_STRING | SV_ARRAY, 1, F_CALL_OTHER,
       "*Bad argument 1 to call_other()\nExpected: string or array or object Got: 0.5.\n"},
      {five, SV_ANY, 4, F_MESSAGE,
       "*Bad argument 4 to message()\nExpected: int or string or array or object or mapping or "
       "function or float or buffer or class Got: 5.\n"},
      {five, SV_STRING, 1, F_SWITCH, "*Bad argument 1 to switch\nExpected: string Got: 5.\n"},
  };
  for (const Case &c : cases) {
    // bad_argument takes a pointer it could write through, so it gets a copy of the const row.
    svalue v = c.value;
    EXPECT_EQ(error_of([&] { bad_argument(&v, c.mask, c.arg, c.instr); }), c.message);
  }
}

TEST_F(EfunTable, OneArgEfunChecksMaskOne) {
  push_int(5);
  EXPECT_EQ(error_of([] { execute_one_arg_efun(F_CAPITALIZE); }),
            "*Bad argument 1 to capitalize()\nExpected: string Got: 5.\n");
  // The argument count must already be recorded when the check raises its error.
  EXPECT_EQ(st_num_arg, 1);
}

TEST_F(EfunTable, PrefixChecksEveryPassedArgument) {
  // find_object(string, int): argument 2 is checked too.
  push_text("a");
  push_text("b");
  // "a" is a valid first argument, so the error can come only from checking the second.
  EXPECT_EQ(error_of([] { execute_efun_prefix(F_FIND_OBJECT, 2); }),
            "*Bad argument 2 to find_object()\nExpected: int Got: \"b\".\n");
  EXPECT_EQ(st_num_arg, 2);
}

TEST_F(EfunTable, CountedCallAddsVarargsAndChecksOnlyTheMinimum) {
  // call_other(ob or string or array, string or array, ...): three values, of
  // which the encoded count says one and expand_varargs made two more.
  push_int(7);
  push_text("f");
  push_int(3);
  num_varargs = 2;
  // The encoded 1 plus num_varargs 2 gives the three values pushed. The 7 fails the first mask, so
  // the efun itself does not run.
  EXPECT_EQ(error_of([] { execute_efun_counted(F_CALL_OTHER, 1); }),
            "*Bad argument 1 to call_other()\nExpected: string or array or object Got: 7.\n");
  EXPECT_EQ(st_num_arg, 3);
  // The pending count must be used up even though the call failed, or the next counted call would
  // add it again.
  EXPECT_EQ(num_varargs, 0);
}

TEST_F(EfunTable, ArgumentCheckTable) {
  struct Case {
    int instr;
    std::vector<svalue> args;
    // How many leading arguments to check, which is separate from how many are on the stack.
    int checked;
    const char *message;  // null: the check passes
  };
  svalue i{SV_INT, 0, {}}, s{SV_STRING, STR_CONSTANT, {}}, f{SV_FLOAT, 0, {}};
  i.u.number = 1;
  s.u.string = const_cast<char *>("s");
  f.u.real = 2.0f;
  const Case cases[] = {
      {F_EXPLODE, {s, s}, 2, nullptr},
      {F_EXPLODE, {s, i}, 2, "*Bad argument 2 to explode()\nExpected: string Got: 1.\n"},
      {F_EXPLODE, {s, i}, 1, nullptr},  // only the first one asked for
      {F_CALL_OTHER, {s, s, i, f, i}, 2, nullptr},
      {F_POW, {f, i}, 2, "*Bad argument 2 to pow()\nExpected: float Got: 1.\n"},
      {F_TELL_ROOM, {s, f}, 2, nullptr},
      {F_WRITE_BUFFER,
       {s, i, f},
       3,
       "*Bad argument 3 to write_buffer()\nExpected: int or string or buffer Got: 2.\n"},
      {F_SOCKET_CONNECT,
       {i, s, s, i},
       4,
       "*Bad argument 4 to socket_connect()\nExpected: string or function Got: 1.\n"},
      {F_SOCKET_CONNECT,
       {i, s, s, i},
       9,  // never more than four are checked
       "*Bad argument 4 to socket_connect()\nExpected: string or function Got: 1.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(get_f_name(c.instr));
    // The values are copied straight into stack slots without taking references, which works
    // because integers, floats and constant strings own nothing.
    for (const svalue &v : c.args) *++sp = v;
    int n = static_cast<int>(c.args.size());
    std::string got = error_of([&] { check_efun_args(c.instr, n, c.checked); });
    EXPECT_EQ(got, c.message ? c.message : "(no error)");
    // Lowers the pointer by hand, relying on check_efun_args to leave the stack level alone
    // whether it passes or raises.
    sp -= n;
  }
}

TEST_F(EfunTable, EfunPointerCheckCounts) {
  EXPECT_EQ(efun_pointer_args_checked(F_EXPLODE, 2), 2);
  EXPECT_EQ(efun_pointer_args_checked(F_IMPLODE, 3), 3);
  EXPECT_EQ(efun_pointer_args_checked(F_IMPLODE, 2), 2);
  EXPECT_EQ(efun_pointer_args_checked(F_SOCKET_CONNECT, 4), 4);  // the minimum
  EXPECT_EQ(efun_pointer_args_checked(F_CALL_OTHER, 3), 2);      // varargs: minimum
}

TEST_F(EfunTable, EveryEfunHasItsHandler) {
  for (int n = FIRST_EFUN; n <= LAST_EFUN; n++) EXPECT_TRUE(efun_has_handler(n)) << get_f_name(n);
  // The first number past the range shows that the query can also answer no.
  EXPECT_FALSE(efun_has_handler(LAST_EFUN + 1));
}

// Positions count from 0 here, unlike the error messages, which count from 1. Positions before the
// first or after the last listed argument must give a null group.
TEST_F(EfunTable, ArgumentGroupsByPosition) {
  struct Case {
    const char *efun;
    int arg;
    std::vector<int> types;  // empty: no group
  };
  const Case cases[] = {
      {"explode", 0, {TYPE_STRING}},
      {"explode", 1, {TYPE_STRING}},
      {"explode", 2, {}},
      {"write_buffer", 2, {TYPE_STRING, TYPE_BUFFER, TYPE_INT}},
      {"message",
       2,
       {TYPE_STRING, TYPE_STRING | TYPE_MOD_ARRAY, TYPE_OBJECT, TYPE_OBJECT | TYPE_MOD_ARRAY}},
      {"call_other", 1, {TYPE_STRING, TYPE_MIXED_ARRAY}},
      {"call_other", 2, {}},  // varargs: only the checked arguments are listed
      {"this_object", 0, {}},
      {"strlen", 0, {TYPE_STRING}},
      {"sizeof", 0, {TYPE_MIXED}},
      {"ed", 3, {TYPE_INT}},
      {"ed", -1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.efun) + " " + std::to_string(c.arg));
    int i = lookup_predef(c.efun);
    ASSERT_GE(i, 0);
    const short *g = efun_arg_group(predefs[i], c.arg);
    if (c.types.empty()) {
      EXPECT_EQ(g, nullptr);
      continue;
    }
    // Must stop the test on null, since the loop below reads through the pointer until it meets
    // the terminating 0.
    ASSERT_NE(g, nullptr);
    std::vector<int> got;
    while (*g) got.push_back(*g++);
    EXPECT_EQ(got, c.types);
  }
  EXPECT_EQ(lookup_predef("no_such_efun"), -1);
}

TEST_F(EfunTable, BadArgumentPrintsAggregates) {
  array *empty = allocate_array(0);
  array *inner = allocate_array(2);
  // Element 0 is left as allocated and must print as 0, which shows that fresh elements start as
  // the integer zero.
  inner->item[1].u.number = 7;
  array *outer = allocate_array(2);
  outer->item[0].type = SV_STRING;
  outer->item[0].subtype = STR_CONSTANT;
  outer->item[0].u.string = const_cast<char *>("a");
  outer->item[1].type = SV_ARRAY;
  outer->item[1].u.arr = inner;  // outer now holds the only reference
  mapping *m = allocate_mapping(1);
  add_mapping_pair(m, "k", 3);
  class_value *c = allocate_class_by_size(1);
  buffer *b = allocate_buffer(4);

  // Pairs a value with the text expected after "Got: ". Nested arrays indent two columns per level
  // and show their size, while an empty one prints on one line as "({ })".
  struct Case {
    svalue value;
    const char *got;
  };
  const Case cases[] = {
      {{SV_ARRAY, 0, {.arr = empty}}, "({ })"},
      {{SV_ARRAY, 0, {.arr = outer}},
       "({ /* sizeof() == 2 */\n  \"a\",\n  ({ /* sizeof() == 2 */\n    0,\n    7\n  })\n})"},
      {{SV_MAPPING, 0, {.map = m}}, "([ /* sizeof() == 1 */\n  \"k\" : 3,\n])"},
      {{SV_CLASS, 0, {.cls = c}}, "CLASS( 1 element\n  0\n )"},
      {{SV_BUFFER, 0, {.buf = b}}, "<buffer>"},
      {{SV_INVALID, 0, {}}, "T_INVALID"},
  };
  for (const Case &k : cases) {
    svalue v = k.value;
    std::string want =
        std::string("*Bad argument 1 to explode()\nExpected: string Got: ") + k.got + ".\n";
    EXPECT_EQ(error_of([&] { bad_argument(&v, SV_STRING, 1, F_EXPLODE); }), want);
  }
  free_array(empty);
  // Frees inner as well, since outer holds its only reference; freeing inner separately would
  // release it twice.
  free_array(outer);
  free_mapping(m);
  free_class(c);
  free_buffer(b);
}

TEST_F(EfunTable, BadArgumentCutsDeepNesting) {
  // Twelve arrays deep: the printer stops with "..." at indent 22.
  array *a = allocate_array(0);
  // Each pass wraps the previous array in a new one and hands over its reference, so freeing the
  // outermost at the end releases the whole chain.
  for (int depth = 0; depth < 12; depth++) {
    array *outer = allocate_array(1);
    outer->item[0].type = SV_ARRAY;
    outer->item[0].u.arr = a;
    a = outer;
  }
  svalue v{SV_ARRAY, 0, {.arr = a}};
  std::string msg = error_of([&] { bad_argument(&v, SV_INT, 1, F_RANDOM); });
  // At two columns per level, the empty array twelve levels down would sit at indent 24, past the
  // cut.
  EXPECT_NE(msg.find("...\n"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("({ })"), std::string::npos) << msg;  // the innermost is never reached
  free_array(a);
}

}  // namespace
