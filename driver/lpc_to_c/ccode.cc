// The C code generator (see ccode.h).  One walk over each parse tree, in the
// same shape as the byte-code generator: loops, conditions and breaks become
// labels and gotos ("label%03i"), switches become C switches on the case
// number found by the support code, functionals and anonymous functions
// become helper functions, and every other instruction prints the
// translation text registered with it in the instruction table.
#include "lpc_to_c/ccode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "bytecode/instrs.h"
#include "bytecode/value_types.h"
#include "compiler/compiler.h"
#include "compiler/generate.h"
#include "compiler/program.h"
#include "compiler/trees.h"

// Kept in step with the installed hooks: c_begin_translation sets it and c_end_translation clears
// it, so it holds exactly while T is collecting a file.
bool compile_to_c = false;

const char *const C_FILE_HEADER =
    "#include \"std.h\"\n#include \"interface.h\"\n#include \"lpc_to_c.h\"\n\n";

namespace {

// A jump whose label is not known yet is written with a mark (JUMP_MARK and
// the jump's number in JUMP_DIGITS digits) that the final layout replaces by
// the label's number, so that patching never moves text already written.
using pending_jump = int;
// resolve_jumps searches the three code areas for this byte. LPC strings appear there as numbers,
// as in C_STRING(%i), and not as text, so they cannot bring the byte in.
constexpr char JUMP_MARK = '\x01';
// The width is fixed because resolve_jumps takes exactly this many characters after the mark. A
// jump number with more digits would be cut short there.
constexpr int JUMP_DIGITS = 8;

// Everything collected for one file. c_begin_translation and c_end_translation reset it as a
// whole, while translate_tree resets just the members that belong to a single tree. Labels, jumps,
// helpers and switch tables are numbered across the whole file, so their generated names do not
// clash between functions.
struct translation_state {
  std::string ident;
  std::string functions;     // area 0
  std::string initializers;  // area 20
  std::string functionals;   // area 21
  // The area being written to. It is null between trees, and into_helper points it at a local
  // buffer for the length of one helper function.
  std::string *out = nullptr;
  int labels = 0;
  int catch_number = 0;
  int num_functionals = 0;
  // True after a return has been written, until a place that control can reach again. Jumps are
  // then left out, which also keeps labels that nobody needs out of the text.
  bool unreachable = false;
  // How many foreach loops enclose the current node within the same function; a return has to
  // leave that many.
  int foreach_depth = 0;
  // How many bound values lie below the parameters in the frame of the functional being written;
  // it is added to parameter numbers.
  int current_num_values = 0;
  // Jumps of the innermost loop still waiting for their label. c_loop and c_anonymous_function put
  // the outer lists aside and restore them afterwards.
  std::vector<pending_jump> break_list, continue_list;
  std::vector<std::string> string_tables, range_tables;
  // Indexed by jump number: the label each jump goes to, or -1 until patch sets it.
  std::vector<int> jump_labels;
  // Filled by c_switch before it walks the body, where the case nodes look up their C case value.
  // The keys are node addresses, so the map is valid for one tree at most.
  std::unordered_map<const parse_node *, int> case_numbers;
};
translation_state T;

void emit(const char *text) { T.out->append(text); }

// Formats twice, first to measure and then to write. The first vsnprintf uses up ap, so the second
// one needs the copy taken beforehand. The extra byte is for the terminating zero and is dropped
// again by the resize. An empty or failed result gives an empty string.
std::string vformat(const char *fmt, va_list ap) {
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  std::string buf;
  if (n > 0) {
    buf.assign(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), fmt, again);
    buf.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return buf;
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vformat(fmt, ap);
  va_end(ap);
  return s;
}

void emitf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void emitf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  T.out->append(vformat(fmt, ap));
  va_end(ap);
}

// The registered text of an instruction with up to three operands, ended by
// a newline when the text itself has none.
void emit_instr(int instr, int a = 0, int b = 0, int c = 0) {
  const char *routine = instr >= 0 && instr < MAX_INSTRS ? instrs[instr].routine : nullptr;
  if (!routine) routine = "?\?\?();\n";
  // A registered text must fit in 511 characters once its operands are filled in, since snprintf
  // cuts off whatever is longer. Operands that the text does not use are ignored.
  char buf[512];
  std::snprintf(buf, sizeof buf, routine, a, b, c);
  T.out->append(buf);
  if (T.out->empty() || T.out->back() != '\n') T.out->push_back('\n');
}

// Writes "<prefix>goto label???;<suffix>" and remembers the digits.
void emit_jump(std::vector<pending_jump> &list, const char *prefix, const char *suffix) {
  // Nothing is added to the list either, so a later place() on an otherwise empty list writes no
  // label.
  if (T.unreachable) return;
  T.out->append(prefix);
  T.out->append("goto label");
  int id = static_cast<int>(T.jump_labels.size());
  T.jump_labels.push_back(-1);
  list.push_back(id);
  char mark[16];
  // Jump 12 is written as the mark followed by 00000012. If patch later gives it label 5, the
  // final text reads "goto label005;".
  std::snprintf(mark, sizeof mark, "%c%0*i", JUMP_MARK, JUMP_DIGITS, id);
  T.out->append(mark);
  T.out->append(";");
  T.out->append(suffix);
}

// The ";" after the colon is an empty statement, because a C label must be followed by one even
// when a closing brace comes next. Code after a label can be jumped to, so it counts as reachable
// again.
int new_label() {
  int n = T.labels++;
  emitf("label%03i:;\n", n);
  T.unreachable = false;
  return n;
}

// Only records the target; the text changes later in resolve_jumps. Clearing the list matters
// because c_if calls place() on the same list twice.
void patch(std::vector<pending_jump> &list, int label) {
  for (pending_jump j : list) T.jump_labels[static_cast<std::size_t>(j)] = label;
  list.clear();
}

// Replaces the jump marks by their labels' numbers.
std::string resolve_jumps(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A mark counts only when all its digits follow within the text; any other character is copied
    // unchanged.
    if (text[i] != JUMP_MARK || i + JUMP_DIGITS >= text.size()) {
      out += text[i];
      continue;
    }
    int id = std::atoi(text.substr(i + 1, JUMP_DIGITS).c_str());
    int label = id >= 0 && id < static_cast<int>(T.jump_labels.size())
                    ? T.jump_labels[static_cast<std::size_t>(id)]
                    : -1;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03i", label < 0 ? 0 : label);
    out += digits;
    // Skips the digits; the loop's own increment steps over the mark.
    i += JUMP_DIGITS;
  }
  return out;
}

// Places a label for the pending jumps when there are any.
void place(std::vector<pending_jump> &list) {
  if (list.empty()) return;
  patch(list, new_label());
}

void c_generate_node(parse_node *n);

// Writes the elements in order and returns how many there are. The list node itself is a head: its
// kind is the element count and its right link leads to the first element.
int c_generate_list(parse_node *list) {
  if (!list || list->kind == 0) return 0;
  std::vector<int> spread_positions;
  int count = 0;
  for (parse_node *e = list->right.expr; e; e = e->right.expr) {
    c_generate_node(e->value.expr);
    if (e->type & ELEMENT_SPREAD) spread_positions.push_back(count);
    ++count;
  }
  // Spread elements are expanded after the whole list is on the stack, and the operand is the
  // distance from the last element. With three elements and a spread on the first, it is 3 - 1 - 0
  // = 2.
  for (int at : spread_positions) emit_instr(F_EXPAND_VARARGS, count - 1 - at);
  return count;
}

bool is_number_node(const parse_node *n, int32_t value) {
  return n && n->kind == NODE_NUMBER && n->value.number == value;
}

// Jumps when the condition is false (true when inverted).
void c_branch(parse_node *cond, bool invert, std::vector<pending_jump> &list) {
  // Each leading "!" is dropped and flips the sense of the jump instead. For if (!x), x itself is
  // evaluated and the else jump becomes C_BRANCH_WHEN_NON_ZERO.
  while (cond->kind == NODE_UNARY && cond->value.number == F_NOT) {
    invert = !invert;
    cond = cond->right.expr;
  }
  c_generate_node(cond);
  emit_jump(list, invert ? "C_BRANCH_WHEN_NON_ZERO(" : "C_BRANCH_WHEN_ZERO(", ");\n");
}

// Writes the jump back to the top of the loop, taken while the test holds. The target label is
// already known, so its number is printed directly and no pending jump is needed.
void c_loop_test(parse_node *test, int start) {
  if (T.unreachable) return;
  if (!test) {
    emitf("goto label%03i;\n", start);
    return;
  }
  switch (test->kind) {
    // The goto follows the instruction's own text with no branch macro between, so that text has
    // to supply the condition. F_WHILE_DEC below works the same way.
    case NODE_INSTR_TWO:
      emit_instr(test->value.number, test->left.number, test->right.number);
      emitf("goto label%03i;\n", start);
      return;
    case NODE_INSTR:
      if (test->value.number == F_NEXT_FOREACH) {
        emitf("if (c_next_foreach())\ngoto label%03i;\n", start);
        return;
      }
      break;
    case NODE_INSTR_BYTE:
      if (test->value.number == F_WHILE_DEC) {
        emit_instr(F_WHILE_DEC, test->left.number);
        emitf("goto label%03i;\n", start);
        return;
      }
      break;
    default:
      break;
  }
  // "x != 0" has the same truth as x, so the comparison is dropped and x is tested. This comes
  // before the check for F_NOT so that "!y != 0" also gets the short form.
  if (test->kind == NODE_BINARY && test->value.number == F_NE) {
    if (is_number_node(test->right.expr, 0))
      test = test->left.expr;
    else if (is_number_node(test->left.expr, 0))
      test = test->right.expr;
  }
  if (test->kind == NODE_UNARY && test->value.number == F_NOT) {
    c_generate_node(test->right.expr);
    emitf("C_BRANCH_WHEN_ZERO(goto label%03i);\n", start);
  } else if (test->kind == NODE_NUMBER) {
    // A constant zero test writes nothing, and control simply falls out of the loop.
    if (test->value.number != 0) emitf("goto label%03i;\n", start);
  } else if (test->kind == NODE_BINARY && test->value.number == F_LT) {
    c_generate_node(test->left.expr);
    c_generate_node(test->right.expr);
    emitf("C_BBRANCH_LT(goto label%03i);\n", start);
  } else {
    c_generate_node(test);
    emitf("C_BRANCH_WHEN_NON_ZERO(goto label%03i);\n", start);
  }
}

// Lays a loop out with its test at the bottom. A plain for loop becomes: goto label001; label000:;
// body; step; label001:; test with a goto label000. The numbers shift when a continue adds a label
// before the step.
void c_loop(parse_node *n) {
  int kind = n->type;
  parse_node *body = n->value.expr, *step = n->left.expr, *test = n->right.expr;
  std::vector<pending_jump> saved_break, saved_continue, forward;
  saved_break.swap(T.break_list);
  saved_continue.swap(T.continue_list);
  int saved_depth = T.foreach_depth;
  if (kind == LOOP_FOREACH) ++T.foreach_depth;

  // The first pass must enter at the test, so it jumps over body and step. A do-while runs its
  // body first, and a constant non-zero test cannot fail, so neither needs this jump.
  if (kind != LOOP_TEST_LAST && !(test && test->kind == NODE_NUMBER && test->value.number != 0))
    emit_jump(forward, "", "\n");
  int start = new_label();
  c_generate_node(body);
  // The continue label stands before the step, so that continue still runs the step of a for loop.
  // The label for first entry stands after it, because no pass has finished yet.
  place(T.continue_list);
  c_generate_node(step);
  place(forward);
  c_loop_test(test, start);
  // Must come before the swaps below, which would otherwise hand this loop's breaks to the outer
  // loop.
  place(T.break_list);

  T.foreach_depth = saved_depth;
  T.break_list.swap(saved_break);
  T.continue_list.swap(saved_continue);
}

// A chain of && or || hangs from its left links. It is collected from the outside in and written
// from the inside out, with all its jumps sharing one end label. For a && b && c the output is a,
// C_LAND, b, BRANCH_LINK, c, and then the label.
void c_land_lor(parse_node *n) {
  std::vector<parse_node *> spine{n};
  while (spine.back()->kind == NODE_BRANCH_LINK) spine.push_back(spine.back()->left.expr);
  std::vector<pending_jump> pending;
  c_generate_node(spine.back()->left.expr);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    bool is_and = (*it)->value.number == F_LAND;
    if ((*it)->kind == NODE_BRANCH_LINK)
      emit_jump(pending, is_and ? "BRANCH_LINK(!, " : "BRANCH_LINK( , ", ");\n");
    else
      emit_jump(pending, is_and ? "C_LAND(" : "C_LOR(", ");\n");
    c_generate_node((*it)->right.expr);
  }
  place(pending);
}

void c_if(parse_node *n) {
  std::vector<pending_jump> to_else, to_end;
  c_branch(n->value.expr, false, to_else);
  c_generate_node(n->left.expr);
  // When the first branch ends in a return, no jump over the else part is written. If the else
  // part returns too, no end label follows and the code after the if stays unreachable.
  if (n->right.expr) {
    emit_jump(to_end, "", "\n");
    place(to_else);
    c_generate_node(n->right.expr);
  }
  place(to_else);
  place(to_end);
}

bool foreach_target_is_global(const parse_node *t) {
  return t && (t->value.number == F_GLOBAL_LVALUE || t->value.number == F_GLOBAL);
}

void c_foreach_head(parse_node *n) {
  c_generate_node(n->value.expr);
  parse_node *first = n->left.expr, *second = n->right.expr;
  int flags = 0;
  if (second) flags |= FOREACH_MAPPING;
  if (foreach_target_is_global(first)) flags |= FOREACH_LEFT_GLOBAL;
  if (second && foreach_target_is_global(second)) flags |= FOREACH_RIGHT_GLOBAL;
  // With one variable its index is the third argument and the second is 0, so a single variable
  // with index 4 gives c_foreach(flags, 0, 4). With two variables the first takes the second
  // argument.
  int a = first ? first->left.number : 0;
  if (second)
    emitf("c_foreach(%i, %i, %i);\n", flags, a, second->left.number);
  else
    emitf("c_foreach(%i, 0, %i);\n", flags, a);
}

// A label text as a C string literal body.
std::string c_escape(const char *s) {
  std::string out;
  for (; *s; ++s) {
    switch (*s) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\b':
        out += "\\b";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // Other control characters as octal escapes, so that the literal
        // stays one line of valid C.
        if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) {
          char esc[8];
          // Always three octal digits, so a digit that follows in the string cannot be read as
          // part of the escape.
          std::snprintf(esc, sizeof esc, "\\%03o", static_cast<unsigned char>(*s));
          out += esc;
        } else {
          out += *s;
        }
    }
  }
  return out;
}

// Evaluates the subject, turns it into lpc_int and writes the body inside a C switch on that
// number. String and range switches find the number through a generated table, while the other
// kinds use the subject's value itself.
void c_switch(parse_node *n) {
  c_generate_node(n->left.expr);
  std::vector<parse_node *> labels = switch_label_set(n->value.number);
  // The byte code sorts string labels by the address of their shared
  // string; the C table is written in text order so that the same source
  // always gives the same file (the table is sorted again at start-up).
  if (n->kind == NODE_SWITCH_STRINGS)
    std::stable_sort(labels.begin(), labels.end(), [](const parse_node *a, const parse_node *b) {
      const char *x = a->kind == NODE_CASE_STRING ? prog_string_at(a->right.number) : "";
      const char *y = b->kind == NODE_CASE_STRING ? prog_string_at(b->right.number) : "";
      return std::strcmp(x, y) < 0;
    });
  int case_no = 0, entries = 0;
  std::string table;
  char buf[256];
  for (parse_node *l : labels) {
    // The default label takes no case number, since the body writes it as a C "default:".
    if (l->kind == NODE_DEFAULT) continue;
    int number = case_no++;
    T.case_numbers[l] = number;
    if (n->kind == NODE_SWITCH_STRINGS) {
      // A `case 0:` of a string switch matches no string: it has no row.
      if (l->kind != NODE_CASE_STRING) continue;
      table += "{\"" + c_escape(prog_string_at(l->right.number)) + "\", ";
      std::snprintf(buf, sizeof buf, "%i },\n", number);
      table += buf;
      ++entries;
    } else if (n->kind == NODE_SWITCH_RANGES) {
      // A range takes two rows, its first bound marked with -1 and its second bound carrying the
      // case number. If "case 3..7" is case number 1, the rows are { 3, -1 } and { 7, 1 }.
      if (l->type & CASE_IS_RANGE) {
        std::snprintf(buf, sizeof buf, "{ %i, -1 },\n{ %i, %i },\n", l->right.number,
                      l->value.number, number);
        entries += 2;
      } else {
        std::snprintf(buf, sizeof buf, "{ %i, %i },\n", l->right.number, number);
        ++entries;
      }
      table += buf;
    } else {
      // Without a table, the C case value is the label's own value and replaces the running number
      // stored above.
      T.case_numbers[l] = l->right.number;
    }
  }
  if (n->kind == NODE_SWITCH_STRINGS) {
    // The table is kept apart from the code and named by its position here, because the final
    // layout writes the tables ahead of the functions that refer to them.
    int t = static_cast<int>(T.string_tables.size());
    std::snprintf(buf, sizeof buf, "%02i", t);
    T.string_tables.push_back("static string_switch_entry_t string_switch_table_" + T.ident + "_" +
                              buf + "[] = {\n" + table + "{ 0, 0 }\n};\n\n");
    emitf("lpc_int = c_string_switch_lookup(sp, string_switch_table_%s_%02i, %03i);\n",
          T.ident.c_str(), t, entries);
    // The lookup reads the string at sp, so the string is released and popped only afterwards.
    emit("free_string_svalue(sp--);\n");
  } else if (n->kind == NODE_SWITCH_RANGES) {
    int t = static_cast<int>(T.range_tables.size());
    std::snprintf(buf, sizeof buf, "%02i", t);
    T.range_tables.push_back("static range_switch_entry_t range_switch_table_" + T.ident + "_" +
                             buf + "[] = {\n" + table + "{ 0, -2 }\n};\n\n");
    emitf("lpc_int = c_range_switch_lookup((sp--)->u.number, range_switch_table_%s_%02i, %03i);\n",
          T.ident.c_str(), t, entries);
  } else {
    emit("lpc_int = (sp--)->u.number;\n");
  }
  emit("switch (lpc_int) {\n");
  c_generate_node(n->right.expr);
  emit("}\n");
  // A break or an unmatched value arrives after the closing brace, so what follows is reachable
  // even if the last case returned.
  T.unreachable = false;
}

void c_efun(parse_node *n) {
  // The flag is packed into the instruction number and must be masked off before the number
  // indexes instrs.
  int instr = n->value.number & ~NOVALUE_USED_FLAG;
  int written = c_generate_list(n->right.expr);
  int nargs = n->right.expr ? written : n->left.number;
  const instr_t &d = instrs[instr];
  for (int i = 0; i < nargs && i < 4; ++i)
    if (d.type[i] != static_cast<short>(SV_ANY))
      emitf("CHECK_TYPES(sp - %i, %i, %i, %i);\n", nargs - 1 - i, d.type[i], i + 1, instr);
  // An efun without an argument limit also counts what spread arguments added. num_varargs is
  // reset so that the extra count is not applied again to a later call.
  if (d.max_arg == -1)
    emitf("st_num_arg = %i + num_varargs;\nnum_varargs = 0;\n", nargs);
  else
    emitf("st_num_arg = %i;\n", nargs);
  emitf("f_%s();\n", d.name ? d.name : "unknown");
  // The flag asks for a value after the call, and a 0 is pushed to serve as one.
  if (n->value.number & NOVALUE_USED_FLAG) emit("push_number(0);\n");
}

// Runs body into a helper function of its own, appended to area 21.
template <typename F>
void into_helper(const char *open, const char *close, int number, F body) {
  std::string text;
  std::string *saved_out = T.out;
  bool saved_unreachable = T.unreachable;
  T.out = &text;
  T.unreachable = false;
  char buf[128];
  std::snprintf(buf, sizeof buf, open, number);
  text += buf;
  body();
  text += close;
  // The helper is appended after its body is complete, so a helper nested inside it is already in
  // the area. If 000 contains 001, the text of 001 comes first and is declared before 000 refers
  // to it.
  T.functionals += text;
  T.out = saved_out;
  T.unreachable = saved_unreachable;
}

void c_function_constructor(parse_node *n) {
  int kind = n->value.number & 0xff;
  int operand = n->value.number >> FUNCTION_CONSTRUCTOR_SHIFT;
  parse_node *args = n->right.expr;
  int nargs = args ? args->kind : 0;
  // The argument of emitf is evaluated before emitf writes, so the code of the elements lands in
  // front of the C_AGGREGATE line. Without bound arguments a 0 takes the place of the array.
  if (nargs)
    emitf("C_AGGREGATE(%i);\n", c_generate_list(args));
  else
    emit("push_number(0);\n");
  switch (kind & static_cast<int>(FP_MASK)) {
    case FP_LOCAL:
    case FP_SIMUL:
    case FP_EFUN:
      emitf("c_function_constructor(%i, %i);\n", kind, operand);
      break;
    case FP_FUNCTIONAL: {
      int number = T.num_functionals++;
      into_helper("static void LPCFUNCTIONAL_%03i PROT((void)) {\n", "c_return();\n}\n\n", number,
                  [&] {
                    int saved_values = T.current_num_values;
                    // The bound arguments come first in the frame, so with two of them parameter
                    // number 0 is read as C_LOCAL(2). The old value is restored because
                    // functionals can nest.
                    T.current_num_values = nargs;
                    c_generate_node(n->left.expr);
                    T.current_num_values = saved_values;
                  });
      emitf("c_functional(%i, %i, (POINTER_INT)LPCFUNCTIONAL_%03i);\n", operand, nargs, number);
      break;
    }
    default:
      fatal("Unknown node %i in c_generate_node.\n", n->kind);
  }
}

// The body is a function of its own inside another function's tree. Its returns must not leave the
// outer foreach loops, its breaks must not join the outer lists, and its parameters start at slot
// 0, so all of that state is set aside while it is written.
void c_anonymous_function(parse_node *n) {
  int params = n->value.number & 0xffff;
  int number = T.num_functionals++;
  into_helper("void LPCFUNCTIONAL_%03i PROT((void)) {\n", "\n}\n\n", number, [&] {
    int saved_depth = T.foreach_depth, saved_values = T.current_num_values;
    std::vector<pending_jump> saved_break, saved_continue;
    saved_break.swap(T.break_list);
    saved_continue.swap(T.continue_list);
    T.foreach_depth = 0;
    T.current_num_values = 0;
    c_generate_node(n->right.expr);
    T.foreach_depth = saved_depth;
    T.current_num_values = saved_values;
    T.break_list.swap(saved_break);
    T.continue_list.swap(saved_continue);
  });
  emitf("c_anonymous(%i, %i, (POINTER_INT)LPCFUNCTIONAL_%03i);\n", params, n->left.number, number);
}

// Opens a C block that is closed after the body, with the caught-error path and the body as the
// two arms of an if. The number in the econ name is never reused within the file.
void c_catch(parse_node *n) {
  int c = T.catch_number++;
  emitf(
      "{ error_context_t econ%02i;\nc_prepare_catch(&econ%02i);\nif (SETJMP(econ%02i.context)) {\n"
      "c_caught_error(&econ%02i);\n} else {\n",
      c, c, c, c);
  c_generate_node(n->right.expr);
  emitf("c_end_catch(&econ%02i);\n}\n}\n", c);
  // The caught-error arm runs on past the block, so the code after it is reachable even when the
  // body always returns.
  T.unreachable = false;
}

void c_generate_node(parse_node *n) {
  if (!n) return;
  switch (n->kind) {
    case NODE_RETURN:
      // One exit for each enclosing foreach, written ahead of the value so that the value is
      // pushed last, just before the return instruction.
      for (int i = 0; i < T.foreach_depth; ++i) emit("c_exit_foreach();\n");
      if (n->right.expr) {
        c_generate_node(n->right.expr);
        emit_instr(F_RETURN);
      } else {
        emit_instr(F_RETURN_ZERO);
      }
      T.unreachable = true;
      break;
    case NODE_PAIR: {
      // Long statement lists lean to the left, so that side is followed in a loop and the right
      // sides are written in reverse. Recursing instead would deepen the stack with every
      // statement.
      std::vector<parse_node *> rights;
      parse_node *p = n;
      while (p && p->kind == NODE_PAIR) {
        rights.push_back(p->right.expr);
        p = p->left.expr;
      }
      c_generate_node(p);
      for (auto it = rights.rbegin(); it != rights.rend(); ++it) c_generate_node(*it);
      break;
    }
    case NODE_INSTR:
      emit_instr(n->value.number);
      break;
    case NODE_INSTR_BYTE:
      emit_instr(n->value.number, n->left.number);
      break;
    case NODE_INSTR_TWO:
      emit_instr(n->value.number, n->left.number, n->right.number);
      break;
    case NODE_UNARY:
      c_generate_node(n->right.expr);
      emit_instr(n->value.number);
      break;
    case NODE_UNARY_BYTE:
      c_generate_node(n->right.expr);
      emit_instr(n->value.number, n->left.number);
      break;
    case NODE_BINARY:
      c_generate_node(n->left.expr);
      c_generate_node(n->right.expr);
      emit_instr(n->value.number);
      break;
    case NODE_BINARY_BYTE:
      c_generate_node(n->left.expr);
      c_generate_node(n->right.expr);
      emit_instr(n->value.number, n->type);
      break;
    case NODE_TERNARY:
      c_generate_node(n->left.expr);
      c_generate_node(n->right.expr->left.expr);
      c_generate_node(n->right.expr->right.expr);
      emit_instr(n->right.expr->value.number);
      break;
    // Writes no instruction of its own; the right child is a complete node and supplies it.
    case NODE_TERNARY_BYTE:
      c_generate_node(n->left.expr);
      c_generate_node(n->right.expr);
      break;
    case NODE_JUMP:
      // Loops are written as gotos, so a C "break;" in the output leaves the generated switch
      // around it. A break or continue of a loop has to be a goto, since it may stand inside such
      // a switch.
      if (n->value.number == JUMP_SWITCH_BREAK) {
        if (!T.unreachable) emit("break;\n");
      } else if (n->value.number == JUMP_BREAK) {
        emit_jump(T.break_list, "", "\n");
      } else {
        emit_jump(T.continue_list, "", "\n");
      }
      break;
    case NODE_LOOP:
      c_loop(n);
      break;
    case NODE_INSTR_WORD: {
      int written = c_generate_list(n->right.expr);
      emit_instr(n->value.number, n->right.expr ? written : n->left.number);
      break;
    }
    case NODE_CALL: {
      int written = c_generate_list(n->right.expr);
      emit_instr(n->value.number, n->left.number, written);
      break;
    }
    case NODE_CALL_INHERITED: {
      int written = c_generate_list(n->right.expr);
      // Two operands are packed into one number: 0x00020005 gives 2 and 5.
      emit_instr(F_CALL_INHERITED, n->left.number >> 16, n->left.number & 0xffff, written);
      break;
    }
    case NODE_LAND_LOR:
    case NODE_BRANCH_LINK:
      c_land_lor(n);
      break;
    case NODE_FOREACH:
      c_foreach_head(n);
      break;
    case NODE_LVALUE_EFUN:
      // The call is written first; then each target in the list is evaluated and assigned in turn.
      c_generate_node(n->left.expr);
      for (parse_node *e = n->right.expr && n->right.expr->kind ? n->right.expr->right.expr
                                                                : nullptr;
           e; e = e->right.expr) {
        c_generate_node(e->value.expr);
        emit_instr(F_VOID_ASSIGN);
      }
      break;
    case NODE_SWITCH_RANGES:
    case NODE_SWITCH_STRINGS:
    case NODE_SWITCH_DIRECT:
    case NODE_SWITCH_NUMBERS:
      c_switch(n);
      break;
    case NODE_CASE_NUMBER:
    case NODE_CASE_STRING: {
      auto it = T.case_numbers.find(n);
      emitf("case %i:;\n", it == T.case_numbers.end() ? -1 : it->second);
      T.unreachable = false;
      break;
    }
    case NODE_DEFAULT:
      emit("default:;\n");
      T.unreachable = false;
      break;
    case NODE_IF:
      c_if(n);
      break;
    case NODE_PARAMETER:
      emitf("C_LOCAL(%i);\n", T.current_num_values + n->value.number);
      break;
    case NODE_PARAMETER_LVALUE:
      emitf("C_LVALUE(fp + %i);\n", T.current_num_values + n->value.number);
      break;
    case NODE_EFUN:
      c_efun(n);
      break;
    case NODE_ANON_FUNC:
      c_anonymous_function(n);
      break;
    case NODE_REAL:
      emitf("push_real(%f);\n", static_cast<double>(n->value.real));
      break;
    case NODE_NUMBER:
      emitf("push_number(%i);\n", n->value.number);
      break;
    case NODE_STRING:
      emitf("C_STRING(%i);\n", n->value.number);
      break;
    case NODE_FUNCTION_CONSTRUCTOR:
      c_function_constructor(n);
      break;
    case NODE_CATCH:
      c_catch(n);
      break;
    case NODE_TIME_EXPRESSION:
      emit(
          "{ int "
          "start_sec,start_usec,end_sec,end_usec;\nget_usec_clock(&start_sec,&start_usec);\n");
      c_generate_node(n->right.expr);
      // The microsecond parts may differ either way, and the seconds make up for it. From 10 s
      // 900000 to 12 s 100000 the result is 2000000 + 100000 - 900000 = 1200000.
      emit(
          "get_usec_clock(&end_sec,&end_usec);\n"
          "end_usec = (end_sec - start_sec) * 1000000 + end_usec - start_usec;\n"
          "push_number(end_usec);\n}\n");
      break;
    default:
      fatal("Unknown node %i in c_generate_node.\n", n->kind);
  }
}

// One tree: the per-tree state starts afresh.
void translate_tree(std::string *area, parse_node *tree) {
  T.out = area;
  T.unreachable = false;
  T.foreach_depth = 0;
  T.current_num_values = 0;
  T.break_list.clear();
  T.continue_list.clear();
  c_generate_node(tree);
  T.case_numbers.clear();
  T.out = nullptr;
}

// The name built here must match the one c_generate_final_program writes into the functions table.
void hook_function(parse_node *tree, const char *name) {
  T.functions += "static void LPC_" + T.ident + "__" + name + "() {\n";
  translate_tree(&T.functions, tree);
  T.functions += "}\n\n";
}

void hook_initializer(parse_node *tree) { translate_tree(&T.initializers, tree); }

// These calls are appended to the same area as the global initialisers, in the order in which the
// hooks are called. The popped value is the unused result of the call.
void hook_inherited_init(int inherit, int function_index) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "c_call_inherited(%i, %i, 0);\npop_stack();\n", inherit,
                function_index);
  T.initializers += buf;
}

const c_translator_hooks hooks = {hook_function, hook_initializer, hook_inherited_init};

}  // namespace

// "std/room.c" becomes "std_room".
std::string generate_identifier(const char *name) {
  std::string s = name;
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".c") == 0) s.resize(s.size() - 2);
  for (char &c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = '_';
  return s;
}

// Must run before the file is compiled, because the compiler reaches this generator through the
// hooks installed here.
void c_begin_translation(const std::string &ident) {
  T = translation_state{};
  T.ident = ident;
  compile_to_c = true;
  c_translator = &hooks;
}

void c_end_translation() {
  compile_to_c = false;
  c_translator = nullptr;
  T = translation_state{};
}

// Must be called before c_end_translation, which drops the collected text. Tables and helpers come
// first because the functions refer to them, and the jump marks are replaced as each code area is
// added.
std::string c_generate_final_program(const program *prog) {
  std::string out;
  const char *id = T.ident.c_str();
  if (!T.string_tables.empty()) {
    for (const std::string &t : T.string_tables) out += t;
    out += "static string_switch_entry_t *string_switch_tables[] = {\n";
    for (std::size_t i = 0; i < T.string_tables.size(); ++i) {
      out += format("string_switch_table_%s_%02i,\n", id, static_cast<int>(i));
    }
    out += "0\n};\n\n";
  }
  if (!T.range_tables.empty()) {
    for (const std::string &t : T.range_tables) out += t;
    out += format("static range_switch_entry_t *range_switch_tables_%s[] = {\n", id);
    for (std::size_t i = 0; i < T.range_tables.size(); ++i) {
      out += format("range_switch_table_%s_%02i,\n", id, static_cast<int>(i));
    }
    out += "};\n\n";
  }
  out += resolve_jumps(T.functionals);
  bool has_init = !T.initializers.empty();
  if (has_init) {
    out += format("static void LPCINIT_%s() {\n", id);
    out += resolve_jumps(T.initializers);
    out += "c_return_zero();\nreturn;\n}\n";
  }
  out += resolve_jumps(T.functions);
  out += "\n\nstatic void (*functions[])() = {\n";
  for (int i = 0; i < prog->num_function_defs; ++i) {
    const function_def &d = prog->function_defs[i];
    // The flags are indexed by the definition's function_index, not by its position i. Undefined,
    // prototype, alias and inherited entries get no row.
    uint16_t flags = prog->function_flags[d.function_index];
    if (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_ALIAS | FUNC_INHERITED)) continue;
    if (std::strcmp(d.name, "#global_init#") == 0) {
      // Without initialiser text no LPCINIT function was written above, so the table must not name
      // one.
      if (!has_init) continue;
      out += format("LPCINIT_%s,\n", id);
    } else {
      out += "LPC_" + T.ident + "__" + d.name + ",\n";
    }
  }
  out += "0\n};\n";
  std::string name = prog->name;
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, ".c") == 0) name.resize(name.size() - 2);
  out += "\ninterface_t LPCINFO_" + T.ident + " = {\n    \"" + c_escape(name.c_str()) + "\",\n";
  out += "    functions,\n";
  // The array of string tables exists only when the file has string switches; otherwise the
  // interface entry holds 0.
  out += T.string_tables.empty() ? "    0\n};\n" : "    string_switch_tables\n};\n";
  return out;
}
