// The run-time instruction table: filled at start-up from the efun
// definitions and the names of the base instructions, and the names that
// messages and the program dump print.
#include "bytecode/instrs.h"

#include <cstdio>

#include "bytecode/efun_defs.h"
#include "bytecode/types.h"
#include "bytecode/value_types.h"

// Storage for the table, zero until init_num_args runs. That function resets every slot, copies in
// the efun records of `predefs`, then sends the base rows below through int_add_instr_name.
// get_f_name and query_instr_name afterwards read only the names, so before the fill both give
// their numeric fallback for any number.
instr_t instrs[MAX_INSTRS];

namespace {

// Placeholder text for slots with no translator text of their own. The backslashes keep the
// question marks apart: where trigraphs are in force, the last two and the parenthesis would
// otherwise turn into "[".
constexpr const char *NO_ROUTINE = "?\?\?();\n";

// One row of the table below. The slot filled in `instrs` comes from `number`, not from the row's
// position, so reordering rows changes nothing in the result.
struct base_instr {
  const char *name;
  const char *routine;  // null: the translator handles it itself
  int number;
  // A TYPE_ code where the row fixes the result type, otherwise -1, the same value the reset in
  // init_num_args leaves.
  short type;
};

// The base instructions, in the order they are registered.
constexpr base_instr base_instrs[] = {
    {"<", "c_lt();\n", F_LT, TYPE_INT},
    {">", "c_gt();\n", F_GT, TYPE_INT},
    {"<=", "c_le();\n", F_LE, TYPE_INT},
    {">=", "c_ge();\n", F_GE, TYPE_INT},
    {"==", "c_eq();\n", F_EQ, TYPE_INT},
    {"+=", "c_add_eq(0);\n", F_ADD_EQ, -1},
    {"(void)+=", "c_add_eq(1);\n", F_VOID_ADD_EQ, -1},
    {"!", "c_not();\n", F_NOT, TYPE_INT},
    {"&", "f_and();\n", F_AND, -1},
    {"&=", "f_and_eq();\n", F_AND_EQ, -1},
    {"index", "c_index();\n", F_INDEX, -1},
    {"member", "c_member(%i);", F_MEMBER, -1},
    {"new_empty_class", "c_new_class(%i, 1);", F_NEW_EMPTY_CLASS, -1},
    {"new_class", "c_new_class(%i, 0);", F_NEW_CLASS, -1},
    {"rindex", "c_rindex();\n", F_RINDEX, -1},
    {"loop_cond_local", "C_LOOP_COND_LV(%i, %i); if (lpc_int)", F_LOOP_COND_LOCAL, -1},
    {"loop_cond_number", "C_LOOP_COND_NUM(%i, %i); if (lpc_int)", F_LOOP_COND_NUMBER, -1},
    {"loop_incr", "C_LOOP_INCR(%i);", F_LOOP_INCR, -1},
    {"foreach", nullptr, F_FOREACH, -1},
    {"exit_foreach", "c_exit_foreach();\n", F_EXIT_FOREACH, -1},
    {"expand_varargs", "c_expand_varargs(%i);\n", F_EXPAND_VARARGS, -1},
    {"next_foreach", nullptr, F_NEXT_FOREACH, -1},
    {"member_lvalue", "c_member_lvalue(%i);", F_MEMBER_LVALUE, -1},
    {"index_lvalue", "push_indexed_lvalue(0);", F_INDEX_LVALUE, -1},
    {"rindex_lvalue", "push_indexed_lvalue(1);", F_RINDEX_LVALUE, -1},
    {"nn_range_lvalue", "push_lvalue_range(0x00);", F_NN_RANGE_LVALUE, -1},
    {"nr_range_lvalue", "push_lvalue_range(0x01);", F_NR_RANGE_LVALUE, -1},
    {"rr_range_lvalue", "push_lvalue_range(0x11);", F_RR_RANGE_LVALUE, -1},
    {"rn_range_lvalue", "push_lvalue_range(0x10);", F_RN_RANGE_LVALUE, -1},
    {"nn_range", "f_range(0x00);", F_NN_RANGE, -1},
    {"rr_range", "f_range(0x11);", F_RR_RANGE, -1},
    {"nr_range", "f_range(0x01);", F_NR_RANGE, -1},
    {"rn_range", "f_range(0x10);", F_RN_RANGE, -1},
    {"re_range", "f_extract_range(1);", F_RE_RANGE, -1},
    {"ne_range", "f_extract_range(0);", F_NE_RANGE, -1},
    {"global", "C_GLOBAL(%i);", F_GLOBAL, -1},
    {"local", "C_LOCAL(%i);", F_LOCAL, -1},
    {"transfer_local", "c_transfer_local(%i);", F_TRANSFER_LOCAL, -1},
    {"number", nullptr, F_NUMBER, TYPE_INT},
    {"real", nullptr, F_REAL, TYPE_FLOAT},
    {"local_lvalue", "C_LVALUE(fp + %i);", F_LOCAL_LVALUE, -1},
    {"while_dec", "C_WHILE_DEC(%i); if (lpc_int)", F_WHILE_DEC, -1},
    {"const1", "push_number(1);", F_CONST1, TYPE_INT},
    {"subtract", "c_subtract();\n", F_SUBTRACT, -1},
    {"(void)assign", "c_void_assign();\n", F_VOID_ASSIGN, -1},
    {"(void)assign_local", "c_void_assign_local(fp + %i);", F_VOID_ASSIGN_LOCAL, -1},
    {"assign", "c_assign();\n", F_ASSIGN, -1},
    {"branch", nullptr, F_BRANCH, -1},
    {"bbranch", nullptr, F_BBRANCH, -1},
    {"byte", nullptr, F_BYTE, TYPE_INT},
    {"-byte", nullptr, F_NBYTE, TYPE_INT},
    {"branch_ne", nullptr, F_BRANCH_NE, -1},
    {"branch_ge", nullptr, F_BRANCH_GE, -1},
    {"branch_le", nullptr, F_BRANCH_LE, -1},
    {"branch_eq", nullptr, F_BRANCH_EQ, -1},
    {"bbranch_lt", nullptr, F_BBRANCH_LT, -1},
    {"bbranch_when_zero", nullptr, F_BBRANCH_WHEN_ZERO, -1},
    {"bbranch_when_non_zero", nullptr, F_BBRANCH_WHEN_NON_ZERO, -1},
    {"branch_when_zero", nullptr, F_BRANCH_WHEN_ZERO, -1},
    {"branch_when_non_zero", nullptr, F_BRANCH_WHEN_NON_ZERO, -1},
    {"pop", "pop_stack();", F_POP, -1},
    {"const0", "push_number(0);", F_CONST0, TYPE_INT},
    {"||", nullptr, F_LOR, -1},
    {"&&", nullptr, F_LAND, -1},
    {"-=", "f_sub_eq();\n", F_SUB_EQ, -1},
    {"return_zero", "c_return_zero();\nreturn;", F_RETURN_ZERO, -1},
    {"return", "c_return();\nreturn;", F_RETURN, -1},
    {"sscanf", "c_sscanf(%i);", F_SSCANF, TYPE_INT},
    {"parse_command", "c_parse_command(%i);", F_PARSE_COMMAND, TYPE_INT},
    {"string", nullptr, F_STRING, TYPE_STRING},
    {"short_string", nullptr, F_SHORT_STRING, TYPE_STRING},
    {"call", "c_call(%i, %i);", F_CALL, -1},
    {"call_inherited", "c_call_inherited(%i, %i, %i);", F_CALL_INHERITED, -1},
    {"aggregate_assoc", "C_AGGREGATE_ASSOC(%i);", F_AGGREGATE_ASSOC, TYPE_MAPPING},
    {"aggregate", "C_AGGREGATE(%i);", F_AGGREGATE, TYPE_MIXED_ARRAY},
    {"(::)", nullptr, F_FUNCTION_CONSTRUCTOR, TYPE_FUNCTION},
    {"simul_efun", "call_simul_efun(%i, (lpc_int = %i + num_varargs, num_varargs = 0, lpc_int));",
     F_SIMUL_EFUN, -1},
    {"global_lvalue", "C_LVALUE(&current_object->variables[variable_index_offset + %i]);",
     F_GLOBAL_LVALUE, -1},
    {"|", "f_or();\n", F_OR, -1},
    {"<<", "f_lsh();\n", F_LSH, TYPE_INT},
    {">>", "f_rsh();\n", F_RSH, TYPE_INT},
    {">>=", "f_rsh_eq();\n", F_RSH_EQ, TYPE_INT},
    {"<<=", "f_lsh_eq();\n", F_LSH_EQ, TYPE_INT},
    {"^", "f_xor();\n", F_XOR, TYPE_INT},
    {"^=", "f_xor_eq();\n", F_XOR_EQ, TYPE_INT},
    {"|=", "f_or_eq();\n", F_OR_EQ, -1},
    {"+", "c_add();\n", F_ADD, -1},
    {"!=", "c_ne();\n", F_NE, TYPE_INT},
    {"catch", nullptr, F_CATCH, -1},
    {"end_catch", nullptr, F_END_CATCH, -1},
    {"-", "c_negate();\n", F_NEGATE, -1},
    {"~", "c_compl();\n", F_COMPL, TYPE_INT},
    {"++x", "c_pre_inc();\n", F_PRE_INC, -1},
    {"--x", "c_pre_dec();\n", F_PRE_DEC, -1},
    {"*", "c_multiply();\n", F_MULTIPLY, -1},
    {"*=", "f_mult_eq();\n", F_MULT_EQ, -1},
    {"/", "c_divide();\n", F_DIVIDE, -1},
    {"/=", "f_div_eq();\n", F_DIV_EQ, -1},
    {"%", "c_mod();\n", F_MOD, TYPE_INT},
    {"%=", "f_mod_eq();\n", F_MOD_EQ, TYPE_INT},
    {"inc(x)", "c_inc();\n", F_INC, -1},
    {"dec(x)", "c_dec();\n", F_DEC, -1},
    {"x++", "c_post_inc();\n", F_POST_INC, -1},
    {"x--", "c_post_dec();\n", F_POST_DEC, -1},
    {"switch", nullptr, F_SWITCH, -1},
    {"time_expression", nullptr, F_TIME_EXPRESSION, -1},
    {"end_time_expression", nullptr, F_END_TIME_EXPRESSION, TYPE_INT},
};
// 107 is 1 for F_POP plus 106 for 8 to 113. Numbers 2 to 7, the multi-push and the efun-call
// prefixes, have no row and so no name. Only the row count is checked; a duplicated or mistyped
// number would still compile.
static_assert(std::size(base_instrs) == 107, "instructions 1 and 8..113 are named");

// Shared by both lookup functions below, so two unnamed numbers formatted in one print call would
// show the same text. The longest case, "<OTHER -2147483648>", needs 20 bytes with its terminator.
char unnamed_buf[32];

}  // namespace

// Sets three fields and leaves the rest of the slot as it was; a number outside the table is
// dropped silently. The pointers are stored, not copied, so the strings must live as long as the
// table. Names registered before init_num_args are wiped by its reset.
void int_add_instr_name(const char *name, const char *routine, int n, short type) {
  if (n < 0 || n >= MAX_INSTRS) return;
  instrs[n].name = name;
  // A null routine is replaced here, so "handled by the translator itself" shows up in the table
  // as the placeholder text, not as null.
  instrs[n].routine = routine ? routine : NO_ROUTINE;
  instrs[n].ret_type = type;
}

// Works in three steps: reset all slots, fill the efuns from their own records, name the base
// instructions. It also changes `predefs`, clearing the alias bit in place.
void init_num_args() {
  for (instr_t &d : instrs) {
    // Clears the name to null, which is what the lookup functions test for a slot without one. The
    // fields set next are those for which zero would carry a meaning.
    d = instr_t{};
    d.routine = NO_ROUTINE;
    d.ret_type = -1;
    // Zero would mean "supply the integer 0" for a missing last argument.
    d.Default = DEF_NONE;
    // Zero is a valid start in efun_arg_types, so -1 marks the absence of a list.
    d.arg_index = -1;
    for (short &t : d.type) t = SV_ANY;
  }
  for (int i = 0; i < NUM_PREDEFS; i++) {
    // Must be a reference: the cleared token has to land in `predefs` itself.
    efun_def &e = predefs[i];
    // Asks by index, not by the token's bit, because a second run finds that bit already cleared.
    // Testing the bit would then let an alias overwrite its target's slot, name included. For a
    // target numbered 114, the token goes from 0x472 to 0x72.
    if (predef_is_alias(i)) {
      // The record now names its target's instruction directly; the target's
      // own record fills the descriptor.
      e.token &= static_cast<unsigned short>(~EFUN_ALIAS_BIT);
      continue;
    }
    // Safe as an index only after the alias test, since a token still carrying 0x400 is at least
    // 1024 and the table has 512 slots. The routine is not set here, so efuns keep the
    // placeholder.
    instr_t &d = instrs[e.token];
    d.max_arg = e.max_args;
    d.min_arg = e.min_args;
    for (int k = 0; k < 4; k++) d.type[k] = e.arg_type[k];
    d.Default = e.Default;
    d.ret_type = e.ret_type;
    d.name = e.name;
    d.arg_index = e.arg_index;
  }
  // Runs after the reset, which would erase these names. Base slots keep the reset values
  // elsewhere: argument counts 0, masks SV_ANY, no default and no argument list.
  for (const base_instr &b : base_instrs) int_add_instr_name(b.name, b.routine, b.number, b.type);
}

const char *get_f_name(int n) {
  // The range tests come first so that an out-of-range number never indexes the table.
  if (n >= 0 && n < MAX_INSTRS && instrs[n].name) return instrs[n].name;
  std::snprintf(unnamed_buf, sizeof unnamed_buf, "<OTHER %d>", n);
  return unnamed_buf;
}

// Differs from get_f_name only in the fallback: for 3, an efun-call prefix without a name, this
// gives "3" and get_f_name gives "<OTHER 3>".
const char *query_instr_name(int n) {
  if (n >= 0 && n < MAX_INSTRS && instrs[n].name) return instrs[n].name;
  std::snprintf(unnamed_buf, sizeof unnamed_buf, "%d", n);
  return unnamed_buf;
}
