// The typing of expressions and calls.  While the current function is
// compiled with type checking (exact_types set) every operator checks its
// operands; conversions between int and float and constant folding happen
// whether or not it is.  After an error the expression usually becomes the
// constant 0 of type mixed, so that checking goes on without cascades.
#include "compiler/grammar_expr.h"

#include <cstdint>
#include <cstring>
#include <deque>

#include "bytecode/efun_defs.h"
#include "bytecode/instrs.h"
#include "bytecode/types.h"
#include "compiler/compiler.h"
#include "compiler/grammar_decl.h"
#include "compiler/grammar_error.h"
#include "compiler/grammar_lex.h"
#include "compiler/scratchpad.h"
#include "compiler/trees.h"
#include "values/stralloc.h"

// The hook decides whether an efun may be called past its override. While it is null,
// efun_override_call asks nobody; once it is set, an answer of 0 refuses the call and other
// answers let it through.
valid_override_function valid_override_hook = nullptr;
// Gives the return type of a simul_efun by index. simul_efun_call strips modifier bits from the
// answer and types the call as mixed while the hook is null.
int (*simul_efun_type_hook)(int index) = nullptr;

namespace {

bool checking() { return exact_types != 0; }

// Declared types carry modifier bits beside the type itself. They have to go before a type is put
// on a node, because the operators below compare node types with == and a leftover modifier would
// make two equal types differ.
int base_type(int t) { return t & ~DECL_MODIFIER_MASK; }

bool is_number(const parse_node *n) { return n && n->kind == NODE_NUMBER; }
bool is_real(const parse_node *n) { return n && n->kind == NODE_REAL; }
// True for the integer 0 but not for 0.0, which is a NODE_REAL. The placeholder made by
// constant_zero() is a NODE_NUMBER too, so it also counts as zero here.
bool is_zero(const parse_node *n) { return is_number(n) && n->value.number == 0; }

// The message text + ": \"" + type name + "\"".
void type_error(const char *text, int type) {
  yyerror(std::string(text) + ": \"" + get_type_name(type) + "\"");
}

// Operand of an integer-only operator: int or mixed, not an array or class.
bool int_or_mixed(int t) {
  if (type_is_array(t) || type_is_class(t)) return false;
  return t == TYPE_INT || t == TYPE_MIXED;
}

int32_t wrap_add(int32_t a, int32_t b) {
  // Signed overflow is undefined in C++, so folding goes through unsigned arithmetic and wraps:
  // 2147483647 + 1 folds to -2147483648. wrap_sub and wrap_mul work the same way.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

float real_of(const parse_node *n) {
  // The node must be a NODE_REAL or a NODE_NUMBER, since whatever is not real is read as an
  // integer. Large integers lose precision here: 16777217 becomes 16777216.0.
  return is_real(n) ? n->value.real : static_cast<float>(n->value.number);
}

// Wraps a value in a call of a one-argument efun.
parse_node *efun_call1(int instr, parse_node *arg, int type) {
  return make_efun_node(instr, list_append(new_list(), arg), type, false);
}

// A list's elements in order.
template <typename F>
void for_each_element(parse_node *list, F f) {
  // A list is a head node whose kind holds the element count and whose right points to the first
  // element. An element keeps its expression in value.expr, its spread flag in type and the next
  // element in right. The link is read after f has run, so f must not relink the element it is
  // given; a null or empty list calls f zero times.
  if (!list) return;
  for (parse_node *e = list->kind ? list->right.expr : nullptr; e; e = e->right.expr) f(e);
}

int list_count(const parse_node *list) { return list ? list->kind : 0; }

bool list_has_spread(parse_node *list) {
  bool spread = false;
  for_each_element(list, [&](parse_node *e) {
    if (e->type & ELEMENT_SPREAD) spread = true;
  });
  return spread;
}

parse_node *local_read(int slot) {
  // A slot with no recorded type reads as mixed, which keeps the lookup inside type_of_locals.
  int type = slot < static_cast<int>(type_of_locals.size()) ? type_of_locals[slot] : TYPE_MIXED;
  return make_instr_byte_node(F_LOCAL, slot, base_type(type));
}

const char *instr_text(int instr) {
  switch (instr) {
    case F_LT:
      return "<";
    case F_LE:
      return "<=";
    case F_GT:
      return ">";
    case F_GE:
      return ">=";
    default:
      return get_f_name(instr);
  }
}

// Elements of an array literal whose size and positions are known while
// compiling, or null when the node is not one: a spread element (c...)
// makes both depend on the run.
parse_node *array_literal_elements(parse_node *n) {
  // Constant indexing in index_value and the sizeof folding in validate_efun_call both rest on
  // this test. In ({ 1, x... }) the spread makes the count of elements differ from the run-time
  // size, so such a literal has to be left to the interpreter.
  if (n && n->kind == NODE_INSTR_WORD && n->value.number == F_AGGREGATE &&
      !list_has_spread(n->right.expr))
    return n->right.expr;
  return nullptr;
}

parse_node *efun_call(const char *name, parse_node *args) {
  // For efuns the compiler itself needs by name. If the name is not in the efun table the result
  // is the constant 0, and no error is reported here.
  int f = lookup_predef(name);
  if (f < 0) return constant_zero();
  return validate_efun_call(f, args);
}

}  // namespace

// --- constants ------------------------------------------------------------------

parse_node *constant_zero() {
  // The kind is still NODE_NUMBER, so constant folding treats this like a written 0: adding 5 to
  // it gives the number 5. Only the type differs, so that type checks let it pass.
  parse_node *n = make_number_node(0);
  n->type = TYPE_MIXED;
  return n;
}

parse_node *number_constant(int value) { return make_number_node(value); }

parse_node *real_constant(float value) { return make_real_node(value); }

parse_node *string_constant(char *text) {
  // The node holds an index into the program's string table, not the text. Code that folds such a
  // node away has to give the entry back with free_prog_string, as add_op does.
  int index = store_prog_string(make_shared_string(text));
  return make_string_node(index);
}

namespace {
// Joined string literals; the token texts themselves belong to the lexer.
std::deque<std::string> joined_texts;
}  // namespace

char *join_strings(char *a, char *b) {
  // A run of adjacent literals grows its last joined text in place, so a
  // long run is joined in linear time.
  if (!joined_texts.empty() && a == joined_texts.back().data()) {
    // Appending may move the text, so the pointer returned earlier is dead after this line and the
    // caller must go on with the new one. Starting another run does not disturb older texts,
    // because push_back on a deque leaves existing elements where they are.
    joined_texts.back() += b;
    return joined_texts.back().data();
  }
  joined_texts.push_back(std::string(a) + b);
  return joined_texts.back().data();
}

// Ends the life of every pointer join_strings has returned, so the texts must have been stored
// elsewhere, for instance by string_constant, before this runs.
void release_joined_strings() { joined_texts.clear(); }

parse_node *convert_to_type(parse_node *value, int target_type) {
  // Constants are converted at once and other int or float values get a to_float or to_int call
  // around them. A mixed value that is not a constant comes back unchanged, since its real type is
  // known only at run time.
  int target = base_type(target_type);
  if (target == TYPE_FLOAT) {
    if (is_number(value)) return make_real_node(static_cast<float>(value->value.number));
    if (value->type == TYPE_INT) return efun_call1(F_TO_FLOAT, value, TYPE_FLOAT);
  } else if (target == TYPE_INT && value->type == TYPE_FLOAT) {
    if (is_real(value)) {
      float f = value->value.real;
      // Truncation toward zero; values outside int32 saturate instead of
      // being undefined.
      int32_t i;
      // NaN is the one value that differs from itself. It has to be sorted out first because it
      // fails both range comparisons and would reach the cast, where the result is undefined.
      if (f != f)
        i = 0;
      else if (f >= 2147483648.0f)
        i = INT32_MAX;
      else if (f <= -2147483648.0f)
        i = INT32_MIN;
      else
        i = static_cast<int32_t>(f);
      return make_number_node(i);
    }
    return efun_call1(F_TO_INT, value, TYPE_INT);
  }
  return value;
}

// --- operators --------------------------------------------------------------------

parse_node *comma_expression(parse_node *left, parse_node *right) {
  // The left value is popped as soon as it is computed, so one value stays on the stack, the right
  // one, and it gives the expression its type.
  parse_node *n = make_pair_node(insert_pop_value(left), right);
  if (n) n->type = right->type;
  return n;
}

parse_node *assignment(int instr, parse_node *lvalue, parse_node *value) {
  int lt = lvalue->type, vt = value->type;
  if (checking() && !compatible_types(vt, lt)) {
    // A string variable may take a number through +=: string + int is a
    // string.  Nothing else is admitted.
    bool string_plus_number =
        instr == F_ADD_EQ && lt == TYPE_STRING && (vt == TYPE_INT || vt == TYPE_FLOAT);
    if (!string_plus_number) yyerror("Bad assignment " + get_two_types(lt, vt) + ".");
  }
  // Conversion is done even with type checking off, so that 1 assigned to a float variable is
  // stored as 1.0. For += on a string variable the target is neither int nor float, and the number
  // is passed on as it is.
  parse_node *converted = convert_to_type(value, lt);
  // The value goes on the left and the target on the right. convert_lvalue relies on this order
  // when it looks at the right child of an assignment.
  return make_binary_node(instr, converted, lvalue, vt);
}

parse_node *conditional(parse_node *cond, parse_node *a, parse_node *b) {
  // The comparison runs before the branches may be swapped below, so the warning names the types
  // in source order.
  if (checking() && !compatible_types2(a->type, b->type))
    yywarn("Types in ?: do not match " + get_two_types(a->type, b->type) + ".");
  int type = a->type == b->type ? a->type : TYPE_MIXED;
  // A negated condition is removed by exchanging the branches: !x ? a : b is built as x ? b : a,
  // which saves running the F_NOT. The result type is symmetric in a and b and is not affected.
  if (cond->kind == NODE_UNARY && cond->value.number == F_NOT) {
    parse_node *t = a;
    a = b;
    b = t;
    cond = cond->right.expr;
  }
  parse_node *n = make_if_node(cond, a, b);
  n->type = static_cast<uint8_t>(type);
  return n;
}

parse_node *logical_op(int instr, parse_node *a, parse_node *b) {
  // Either operand can end up as the result, so the expression has a definite type only when both
  // sides share it.
  int type = a->type == b->type ? a->type : TYPE_MIXED;
  parse_node *n = make_land_lor_node(instr, a, b);
  n->type = static_cast<uint8_t>(type);
  return n;
}

parse_node *bitwise_op(int instr, const char *op, parse_node *a, parse_node *b) {
  if (checking()) {
    if (!int_or_mixed(a->type))
      yyerror(std::string("Bad left argument to '") + op + "' : \"" + get_type_name(a->type) +
              "\"");
    if (!int_or_mixed(b->type))
      yyerror(std::string("Bad right argument to '") + op + "' : \"" + get_type_name(b->type) +
              "\"");
  }
  if (instr == F_OR && is_boolean(a) && is_boolean(b))
    yywarn("bitwise operation on boolean values.");
  parse_node *n = binary_int_op(a, b, instr, op);
  // binary_int_op may return a folded constant in place of an operator node. That one keeps the
  // type it was made with; an operator node yields an int whatever its operands were declared as.
  if (n->kind != NODE_NUMBER) n->type = TYPE_INT;
  return n;
}

parse_node *and_op(parse_node *a, parse_node *b) {
  // With an array on either side & is an array operation and skips the integer rules below. This
  // branch runs with type checking off too, and so does its error. An int array & a string array
  // is accepted and typed as an array of mixed, while an array & an int is reported.
  if (type_is_array(a->type) || type_is_array(b->type)) {
    bool ok = a->type == b->type || a->type == TYPE_MIXED || b->type == TYPE_MIXED ||
              (type_is_array(a->type) && type_is_array(b->type));
    if (!ok) yyerror("Incompatible types for & " + get_two_types(a->type, b->type) + ".");
    int type = a->type == b->type ? a->type : TYPE_MIXED_ARRAY;
    return make_binary_node(F_AND, a, b, type);
  }
  if (checking()) {
    if (!int_or_mixed(a->type))
      yyerror("Bad left argument to '&' : \"" + get_type_name(a->type) + "\"");
    if (!int_or_mixed(b->type))
      yyerror("Bad right argument to '&' : \"" + get_type_name(b->type) + "\"");
  }
  if (is_boolean(a) && is_boolean(b)) yywarn("bitwise operation on boolean values.");
  parse_node *n = binary_int_op(a, b, F_AND, "&");
  if (n->kind != NODE_NUMBER) n->type = TYPE_INT;
  return n;
}

parse_node *equality_op(int instr, parse_node *a, parse_node *b) {
  // The types must be compared here, before the rewrite below, because the F_NOT node that
  // replaces x == 0 no longer holds the second operand.
  if (checking() && !compatible_types2(a->type, b->type)) {
    if (instr == F_EQ)
      yyerror("== always false because of incompatible types " + get_two_types(a->type, b->type) +
              ".");
    else
      yyerror("!= always true because of incompatible types " + get_two_types(a->type, b->type) +
              ".");
  }
  // x == 0 and 0 == x become !x. When x is a constant, not_op folds on: 5 == 0 gives 0, and 0 == 0
  // gives 1. A comparison with 0.0 stays an F_EQ, since is_zero accepts integers only.
  if (instr == F_EQ) {
    if (is_zero(b)) return not_op(a);
    if (is_zero(a)) return not_op(b);
  }
  return make_binary_node(instr, a, b, TYPE_INT);
}

parse_node *order_op(int instr, parse_node *a, parse_node *b) {
  if (checking()) {
    const char *op = instr_text(instr);
    auto fits = [](int t) {
      if (type_is_array(t) || type_is_class(t)) return false;
      return compatible_types(t, TYPE_INT) || compatible_types(t, TYPE_STRING);
    };
    bool left_ok = fits(a->type), right_ok = fits(b->type);
    if (!left_ok)
      yyerror(std::string("Bad left argument to '") + op + "' : \"" + get_type_name(a->type) +
              "\"");
    if (!right_ok)
      yyerror(std::string("Bad right argument to '") + op + "' : \"" + get_type_name(b->type) +
              "\"");
    // An int compared with a string passes both single-operand tests above, so the pair needs a
    // test of its own. It is skipped after a bad operand to avoid a second message for the same
    // mistake.
    if (left_ok && right_ok && !compatible_types2(a->type, b->type))
      yyerror(std::string("Arguments to ") + op +
              " do not have compatible types : " + get_two_types(a->type, b->type));
  }
  return make_binary_node(instr, a, b, TYPE_INT);
}

parse_node *add_op(parse_node *a, parse_node *b) {
  // The integer case must come before the float case, which also accepts two integers and would
  // turn 1 + 2 into 3.0. With one real operand the other is widened: 1 + 0.5 folds to 1.5.
  if (is_number(a) && is_number(b))
    return make_number_node(wrap_add(a->value.number, b->value.number));
  if ((is_real(a) || is_number(a)) && (is_real(b) || is_number(b)))
    return make_real_node(real_of(a) + real_of(b));
  if (a->kind == NODE_STRING && b->kind == NODE_STRING) {
    // The joined text is a copy made before the two table entries are released, because
    // prog_string_at hands out text belonging to those entries. The operand nodes are dropped
    // here, so their references have to be given back.
    std::string joined =
        std::string(prog_string_at(a->value.number)) + prog_string_at(b->value.number);
    free_prog_string(a->value.number);
    free_prog_string(b->value.number);
    return make_string_node(store_prog_string(make_shared_string(joined.c_str())));
  }
  // Adding a literal 0 is dropped only when the other side is known to be int or float. A mixed
  // operand might hold a string at run time, and string + 0 is a string operation, not a no-op.
  if (is_zero(b) && (a->type == TYPE_INT || a->type == TYPE_FLOAT)) return a;
  if (is_zero(a) && (b->type == TYPE_INT || b->type == TYPE_FLOAT)) return b;

  int ta = a->type, tb = b->type, type = TYPE_MIXED;
  if (checking()) {
    if (ta == tb) {
      type = ta;
    } else if (ta == TYPE_MIXED && tb == TYPE_FUNCTION) {
      yyerror("Bad right argument to '+' (function)");
    } else if (tb == TYPE_MIXED && ta == TYPE_FUNCTION) {
      yyerror("Bad left argument to '+' (function)");
    } else if (ta == TYPE_MIXED) {
      type = tb;
    } else if (tb == TYPE_MIXED) {
      type = ta;
    } else if ((ta == TYPE_INT && tb == TYPE_FLOAT) || (ta == TYPE_FLOAT && tb == TYPE_INT)) {
      type = TYPE_FLOAT;
    } else if ((ta == TYPE_STRING && (tb == TYPE_INT || tb == TYPE_FLOAT)) ||
               (tb == TYPE_STRING && (ta == TYPE_INT || ta == TYPE_FLOAT))) {
      type = TYPE_STRING;
    } else if (type_is_array(ta) && type_is_array(tb)) {
      type = TYPE_MIXED_ARRAY;
    } else {
      yyerror("Invalid argument types to '+' " + get_two_types(ta, tb));
    }
  }
  // Without type checking, or after an error above, the sum is typed mixed and the operator node
  // is still built, so parsing goes on.
  return make_binary_node(F_ADD, a, b, type);
}

parse_node *subtract_op(parse_node *a, parse_node *b) {
  if (is_number(a) && is_number(b))
    return make_number_node(wrap_sub(a->value.number, b->value.number));
  if ((is_real(a) || is_number(a)) && (is_real(b) || is_number(b)))
    return make_real_node(real_of(a) - real_of(b));
  if (is_zero(b) && (a->type == TYPE_INT || a->type == TYPE_FLOAT)) return a;
  // 0 - x becomes a unary minus. Here x is not a constant, since constants were folded above, and
  // its type is known to be a number, so a mixed x keeps the real subtraction.
  if (is_zero(a) && (b->type == TYPE_INT || b->type == TYPE_FLOAT)) return negate_op(b);

  int ta = a->type, tb = b->type, type = TYPE_MIXED;
  if (checking()) {
    // Strings are missing from this list on purpose of the rule itself: '-' takes numbers, arrays
    // and mixed, so even two operands of the same type are refused when that type is a string or a
    // mapping.
    auto fits = [](int t) {
      return t == TYPE_MIXED || t == TYPE_INT || t == TYPE_FLOAT || type_is_array(t);
    };
    if (ta == tb) {
      if (fits(ta))
        type = ta;
      else
        type_error("Bad argument number 1 to '-'", ta);
    } else if (ta == TYPE_MIXED || tb == TYPE_MIXED) {
      int other = ta == TYPE_MIXED ? tb : ta;
      if (fits(other))
        type = other;
      else
        type_error(
            ta == TYPE_MIXED ? "Bad argument number 2 to '-'" : "Bad argument number 1 to '-'",
            other);
    } else if ((ta == TYPE_INT && tb == TYPE_FLOAT) || (ta == TYPE_FLOAT && tb == TYPE_INT)) {
      type = TYPE_FLOAT;
    } else if (type_is_array(ta) && type_is_array(tb)) {
      type = TYPE_MIXED_ARRAY;
    } else {
      yyerror("Invalid types to '-' " + get_two_types(ta, tb));
    }
  }
  return make_binary_node(F_SUBTRACT, a, b, type);
}

namespace {

// '*' and '/': equal types among the accepted ones, mixed with an accepted
// type, int with float.
int multiplicative_type(parse_node *a, parse_node *b, bool allow_mapping, const char *arg1,
                        const char *arg2, const char *invalid) {
  // Returns the type of the result and reports a mismatch itself, then falls through to mixed.
  // Mixed with a definite type takes the definite one, so mixed * float is a float. Only '*'
  // passes allow_mapping, so two mappings can be multiplied but not divided.
  int ta = a->type, tb = b->type;
  auto fits = [&](int t) {
    return t == TYPE_MIXED || t == TYPE_INT || t == TYPE_FLOAT ||
           (allow_mapping && t == TYPE_MAPPING);
  };
  if (ta == tb) {
    if (fits(ta)) return ta;
    type_error(arg1, ta);
  } else if (ta == TYPE_MIXED || tb == TYPE_MIXED) {
    int other = ta == TYPE_MIXED ? tb : ta;
    if (fits(other)) return other;
    // When one side is mixed the other one is at fault, so a mixed left operand means the message
    // has to name argument 2.
    type_error(ta == TYPE_MIXED ? arg2 : arg1, other);
  } else if ((ta == TYPE_INT && tb == TYPE_FLOAT) || (ta == TYPE_FLOAT && tb == TYPE_INT)) {
    return TYPE_FLOAT;
  } else {
    yyerror(std::string(invalid) + get_two_types(ta, tb));
  }
  return TYPE_MIXED;
}

}  // namespace

parse_node *multiply_op(parse_node *a, parse_node *b) {
  // Folding wraps at 32 bits: 65536 * 65536 gives 0. There is no shortcut for a factor of 0 or 1;
  // those stay ordinary multiplications unless both sides are constants.
  if (is_number(a) && is_number(b))
    return make_number_node(wrap_mul(a->value.number, b->value.number));
  if ((is_real(a) || is_number(a)) && (is_real(b) || is_number(b)))
    return make_real_node(real_of(a) * real_of(b));
  int type = TYPE_MIXED;
  if (checking())
    type = multiplicative_type(a, b, true, "Bad argument number 1 to '*'",
                               "Bad argument number 2 to '*'", "Invalid types to '*' ");
  return make_binary_node(F_MULTIPLY, a, b, type);
}

parse_node *divide_op(parse_node *a, parse_node *b) {
  // Two integer constants divide as integers, truncating toward zero: 1 / 2 is 0 and -7 / 2 is -3.
  // With one real operand the next branch is used, so 1 / 2.0 is 0.5. In both branches a zero
  // divisor is reported and the dividend stands in for the result.
  if (is_number(a) && is_number(b)) {
    if (b->value.number == 0) {
      yyerror("Divide by zero in constant");
      return a;
    }
    // INT_MIN / -1 wraps like the other folded operators.
    if (b->value.number == -1) return make_number_node(wrap_sub(0, a->value.number));
    return make_number_node(a->value.number / b->value.number);
  }
  if ((is_real(a) || is_number(a)) && (is_real(b) || is_number(b))) {
    // real_of covers an integer 0 under a real dividend as well as 0.0, so 1.5 / 0 is caught here.
    if (real_of(b) == 0.0f) {
      yyerror("Divide by zero in constant");
      return a;
    }
    return make_real_node(real_of(a) / real_of(b));
  }
  int type = TYPE_MIXED;
  if (checking())
    type = multiplicative_type(a, b, false, "Bad argument 1 to '/'", "Bad argument 2 to '/'",
                               "Invalid types to '/' ");
  return make_binary_node(F_DIVIDE, a, b, type);
}

parse_node *cast_op(int type, parse_node *e) {
  type = base_type(type);
  // A cast produces no code. It changes the type the compiler assumes for the node, which is
  // useful for mixed or unknown values; between two different definite types it is an error under
  // type checking. A cast to void is accepted from any type.
  if (checking() && e->type != type && e->type != TYPE_MIXED && e->type != TYPE_UNKNOWN &&
      type != TYPE_VOID)
    yyerror("Cannot cast " + get_type_name(e->type) + "to " + get_type_name(type));
  e->type = static_cast<uint8_t>(type);
  return e;
}

parse_node *incdec_op(int instr, parse_node *lvalue) {
  // The result has the operand's type when that is int, float or mixed. Without checking, or after
  // an error, it is mixed.
  int t = lvalue->type, type = TYPE_MIXED;
  if (checking()) {
    if (t == TYPE_MIXED || t == TYPE_INT || t == TYPE_FLOAT) {
      type = t;
    } else {
      const char *text = instr == F_PRE_INC    ? "Bad argument 1 to ++x"
                         : instr == F_PRE_DEC  ? "Bad argument 1 to --x"
                         : instr == F_POST_INC ? "Bad argument 1 to x++"
                                               : "Bad argument 1 to x--";
      type_error(text, t);
    }
  }
  return make_unary_node(instr, lvalue, type);
}

parse_node *not_op(parse_node *e) {
  // Integer constants fold to 0 or 1. A real constant is not folded and keeps its F_NOT node.
  if (is_number(e)) return make_number_node(!e->value.number);
  return make_unary_node(F_NOT, e, TYPE_INT);
}

parse_node *compl_op(parse_node *e) {
  if (checking() && !int_or_mixed(e->type)) type_error("Bad argument to ~", e->type);
  if (is_number(e)) return make_number_node(~e->value.number);
  return make_unary_node(F_COMPL, e, TYPE_INT);
}

parse_node *negate_op(parse_node *e) {
  // The lowest integer has no positive counterpart, so -(-2147483648) wraps back to itself.
  // subtract_op also comes here, for 0 - x.
  if (is_number(e)) return make_number_node(wrap_sub(0, e->value.number));
  if (is_real(e)) return make_real_node(-e->value.real);
  int type = TYPE_MIXED;
  if (checking()) {
    if (!type_is_array(e->type) && !type_is_class(e->type) && compatible_types(e->type, TYPE_INT))
      type = e->type;
    else
      type_error("Bad argument to unary '-'", e->type);
  }
  return make_unary_node(F_NEGATE, e, type);
}

// --- lvalues ----------------------------------------------------------------------

namespace {

bool is_range_instr(int instr) {
  // The first four forms have two bounds, the last two run to the end. The end forms are listed so
  // that convert_lvalue can name a range in its message instead of calling it a plain illegal
  // lvalue.
  return instr == F_NN_RANGE || instr == F_RN_RANGE || instr == F_RR_RANGE || instr == F_NR_RANGE ||
         instr == F_NE_RANGE || instr == F_RE_RANGE;
}

bool is_assign_instr(int instr) {
  return instr == F_ASSIGN || instr == F_ADD_EQ || instr == F_SUB_EQ || instr == F_AND_EQ ||
         instr == F_OR_EQ || instr == F_XOR_EQ || instr == F_LSH_EQ || instr == F_RSH_EQ ||
         instr == F_MULT_EQ || instr == F_DIV_EQ || instr == F_MOD_EQ;
}

int range_lvalue_instr(int instr) {
  switch (instr) {
    case F_NN_RANGE:
      return F_NN_RANGE_LVALUE;
    case F_RN_RANGE:
      return F_RN_RANGE_LVALUE;
    case F_RR_RANGE:
      return F_RR_RANGE_LVALUE;
    case F_NR_RANGE:
      return F_NR_RANGE_LVALUE;
    default:
      // Ranges to the end have no lvalue instruction and end up here. convert_lvalue turns them
      // away in its NODE_BINARY case before asking for one.
      return -1;
  }
}

bool is_range_lvalue_node(const parse_node *n) {
  // Recognises a range that convert_lvalue has already rewritten. This is how (x[a..b] = y)[c] is
  // told from (x = y)[c].
  if (n->kind != NODE_TERNARY) return false;
  int i = n->value.number;
  return i == F_NN_RANGE_LVALUE || i == F_RN_RANGE_LVALUE || i == F_RR_RANGE_LVALUE ||
         i == F_NR_RANGE_LVALUE;
}

// Says what surrounds the node being converted: nothing (it is the whole target), an index applied
// to it, or a range taken of it. Some forms are legal in one place and not in another.
enum class chain_use { top, index, range };

// Converts n into an lvalue in place; false after an error was reported.
bool convert_lvalue(parse_node *n, chain_use use) {
  // The walk goes from the outermost index or range down the right children to the variable at the
  // base. For a[i][j] it passes the outer index, then a[i], then a. Instructions are rewritten on
  // the way back, after the part below has succeeded, so a failure leaves the whole chain in its
  // original form.
  switch (n->kind) {
    case NODE_INSTR_BYTE:
      if (n->value.number == F_LOCAL) {
        n->value.number = F_LOCAL_LVALUE;
        return true;
      }
      if (n->value.number == F_GLOBAL) {
        n->value.number = F_GLOBAL_LVALUE;
        return true;
      }
      break;
    case NODE_PARAMETER:
      n->kind = NODE_PARAMETER_LVALUE;
      return true;
    case NODE_UNARY_BYTE:
      if (n->value.number == F_MEMBER) {
        n->value.number = F_MEMBER_LVALUE;
        return true;
      }
      break;
    case NODE_BINARY:
      if (n->value.number == F_INDEX || n->value.number == F_RINDEX) {
        if (!convert_lvalue(n->right.expr, chain_use::index)) return false;
        n->value.number = n->value.number == F_INDEX ? F_INDEX_LVALUE : F_RINDEX_LVALUE;
        return true;
      }
      if (is_range_instr(n->value.number)) {
        // A range to the end has no lvalue form.
        if (use != chain_use::top) {
          yyerror(use == chain_use::range ? "Can't do range lvalue of range lvalue."
                                          : "Can't do indexed lvalue of range lvalue.");
          return false;
        }
        // As the whole target, a range to the end gets the general message below; the two special
        // messages above are for a range that is indexed or ranged again.
        break;
      }
      if (is_assign_instr(n->value.number)) {
        if (use == chain_use::top) {
          yyerror("Illegal lvalue, a possible lvalue is (x <assign> y)[a]");
          return false;
        }
        // The right child is the assignment's own target, already converted to an lvalue. If that
        // target was a range, the assignment cannot serve as the start of a further chain.
        if (is_range_lvalue_node(n->right.expr)) {
          yyerror("Illegal to have (x[a..b] <assign> y) to be the beginning of an lvalue");
          return false;
        }
        return true;  // (x = y)[a]: the assigned value starts the chain
      }
      break;
    case NODE_TERNARY:
      if (is_range_instr(n->value.number)) {
        if (use != chain_use::top) {
          yyerror(use == chain_use::range ? "Can't do range lvalue of range lvalue."
                                          : "Can't do indexed lvalue of range lvalue.");
          return false;
        }
        // A two-bound range is built from two nodes: the outer one, and an inner one in its right
        // child whose own right child is the value being cut. The base is converted with
        // chain_use::range, which is what refuses a range of a range.
        parse_node *inner = n->right.expr;
        if (!convert_lvalue(inner->right.expr, chain_use::range)) return false;
        int lv = range_lvalue_instr(n->value.number);
        n->value.number = lv;
        // Both nodes carry the range instruction, so both have to change together.
        inner->value.number = lv;
        return true;
      }
      break;
    default:
      break;
  }
  yyerror("Illegal lvalue");
  return false;
}

}  // namespace

parse_node *make_lvalue(parse_node *e) {
  // A constant here stands for an expression already reported as wrong.
  if (e->kind == NODE_NUMBER && num_parse_error > 0) return e;
  // After an error the target takes anything, so nothing cascades.
  if (!convert_lvalue(e, chain_use::top)) e->type = TYPE_MIXED;
  return e;
}

parse_node *append_lvalue(parse_node *list, parse_node *lvalue) {
  return list_append(list ? list : new_list(), lvalue);
}

// --- names ------------------------------------------------------------------------

namespace {

// Greater than 0 while the parser is inside $(...). There a functional may name the enclosing
// function's locals, because the value is worked out by the enclosing function when the pointer is
// made.
int dollar_depth = 0;

parse_node *variable_by_name(const char *name, bool *found) {
  *found = true;
  // Locals are searched first and so hide globals of the same name. *found is false only when
  // neither table has the name; a forbidden use still returns a node, so the caller does not add
  // an undefined variable error to it.
  int slot = lookup_local(name);
  if (slot >= 0) {
    // A functional has its own local slots, filled with its $(...) values and its arguments. The
    // enclosing function's slot number would point at one of those, so a bare local is refused.
    if (in_functional_context() && dollar_depth == 0) {
      context_uses_local();
      yyerror("Illegal to use local variable in functional.");
    }
    return local_read(slot);
  }
  int g = lookup_global_variable(name);
  if (g >= 0) {
    const variable_entry *v = variable_entry_at(g);
    if (v->type & NAME_HIDDEN)
      yyerror(std::string("Illegal to use private variable '") + name + "'");
    // Global numbers belong to this object's variables. Noting the use makes functional_pointer
    // mark the pointer as not bindable to another object.
    if (in_any_function_context()) context_uses_globals();
    return make_instr_byte_node(F_GLOBAL, g, base_type(v->type));
  }
  *found = false;
  return nullptr;
}

parse_node *undefined_variable(const char *name) {
  yyerror(std::string("Undefined variable '") + name + "'");
  // The unknown name is added as a mixed local, so later uses of it in the function find a
  // variable and are not reported again. Outside a function body, or with the local slots used up,
  // the constant 0 stands in and the next use is reported once more.
  if (max_num_locals < MAX_LOCALS && in_function_body()) {
    int slot = add_local_name(name, TYPE_MIXED);
    if (slot >= 0) return local_read(slot);
  }
  return constant_zero();
}

}  // namespace

parse_node *name_value(ident_entry *ihe) {
  const char *name = ident_name(ihe);
  bool found;
  parse_node *n = variable_by_name(name, &found);
  return found ? n : undefined_variable(name);
}

// The lexer found no meaning for the name; the compilation's own tables
// may still know it.
parse_node *undefined_name_value(char *name) {
  bool found;
  parse_node *n = variable_by_name(name, &found);
  if (!found) n = undefined_variable(name);
  return n;
}

parse_node *parameter_value(int n) {
  parse_node *p = new_node();
  // A separate kind is used instead of a local read because $n parameters are placed after the
  // $(...) values, and more of those may still follow in the same functional.
  p->kind = NODE_PARAMETER;
  p->type = TYPE_MIXED;
  p->value.number = n;
  return p;
}

// Returns the depth from before the increment, and end_dollar_value puts it back. For nested
// $(...) the saved values are 0 and then 1, so leaving the inner one still leaves the depth at 1.
int begin_dollar_value() { return dollar_depth++; }

void end_dollar_value(int saved) { dollar_depth = saved; }

parse_node *dollar_value(parse_node *e) {
  if (!in_functional_context()) return constant_zero();
  // The expression is moved out of the functional into the context's list of values, and in its
  // place the functional reads the local slot that will receive the value. The read keeps the type
  // of the expression.
  int slot = context_add_value(e);
  return make_instr_byte_node(F_LOCAL, slot, e->type);
}

parse_node *member_value(parse_node *e, const char *member) {
  // An array of a class also carries the class bits, so the array test is needed to refuse -> on
  // the array as a whole.
  if (!type_is_class(e->type) || type_is_array(e->type)) {
    yyerror("Left argument of -> is not a class");
    return constant_zero();
  }
  int cls = e->type & TYPE_CLASS_INDEX_MASK;
  int mtype = TYPE_MIXED;
  int m = lookup_class_member(cls, member, &mtype);
  if (m < 0) {
    const char *cname = type_class_name ? type_class_name(cls) : nullptr;
    yyerror(std::string("Class '") + (cname ? cname : "?") + "' has no member '" + member + "'");
    return constant_zero();
  }
  parse_node *n = new_node();
  n->kind = NODE_UNARY_BYTE;
  // The member's index sits in left.number and the object in right.expr. convert_lvalue turns this
  // same node into a target by changing F_MEMBER to its lvalue form.
  n->value.number = F_MEMBER;
  n->left.number = m;
  n->right.expr = e;
  n->type = static_cast<uint8_t>(base_type(mtype));
  return n;
}

parse_node *index_value(parse_node *e, parse_node *index, bool from_end) {
  if (is_number(index)) {
    int i = index->value.number;
    if (!from_end && i < 0)
      yywarn("A negative constant in arr[x] no longer means indexing from the end.  Use arr[<x]");
    // A constant index into an array literal picks the element while compiling. In ({ 10, 20, 30
    // })[<1] the size is 3, pos is 3 - 1 = 2 and the result is 30. Counting from the end starts at
    // 1, so [<0] is as illegal as [3].
    if (parse_node *elements = array_literal_elements(e)) {
      int size = list_count(elements);
      int pos = from_end ? size - i : i;
      bool ok = from_end ? (i >= 1 && i <= size) : (i >= 0 && i < size);
      if (!ok) {
        yyerror("Illegal index to array constant.");
        return constant_zero();
      }
      parse_node *el = elements->right.expr;
      while (pos-- > 0) el = el->right.expr;
      return el->value.expr;
    }
  }
  int type = TYPE_MIXED;
  if (checking()) {
    int t = e->type;
    bool check_index = false;
    if (t == TYPE_MIXED) {
      type = TYPE_MIXED;
    } else if (t == TYPE_MAPPING) {
      // Mapping keys can have any type, so the index is not checked and the result stays mixed.
      // There is no counting from the end in a mapping.
      if (from_end) yyerror("Illegal index for mapping.");
    } else if (t == TYPE_STRING || t == TYPE_BUFFER) {
      type = TYPE_INT;
      check_index = true;
    } else if (type_is_array(t)) {
      // Removing the array bit leaves the type of one element, so indexing an int array gives an
      // int.
      type = t & ~TYPE_MOD_ARRAY;
      check_index = true;
    } else {
      type_error("Value indexed has a bad type ", t);
    }
    if (check_index && !int_or_mixed(index->type)) type_error("Bad type of index", index->type);
  }
  // The index is the left child and the indexed value the right one. convert_lvalue depends on
  // this when it follows right children down to the variable.
  return make_binary_node(from_end ? F_RINDEX : F_INDEX, index, e, type);
}

parse_node *range_value(parse_node *e, bool low_from_end, parse_node *low, bool high_from_end,
                        parse_node *high) {
  int type = TYPE_MIXED;
  if (checking()) {
    int t = e->type;
    if (t == TYPE_STRING || t == TYPE_BUFFER || t == TYPE_MIXED || type_is_array(t))
      type = t;
    else
      type_error("Bad type of argument used for range: ", t);
    // Both bounds are checked before the upper one may be dropped below, so a wrong type in it is
    // still reported.
    if (!int_or_mixed(low->type)) yyerror("Bad type of left index to range operator");
    if (high && !int_or_mixed(high->type)) yyerror("Bad type of right index to range operator");
  }
  if (high && !high_from_end && is_number(high) && high->value.number < 0)
    yywarn(
        "A negative constant as the second element of arr[x..y] no longer means indexing from "
        "the end.  Use arr[x..<y]");
  int instr;
  // x[a..<1] ends at the last element, which is the same as x[a..], so a constant of 1 or less
  // from the end turns into the cheaper range without an upper bound.
  if (high && high_from_end && is_number(high) && high->value.number <= 1) high = nullptr;
  // The first letter of the instruction stands for the lower bound and the second for the upper: N
  // counts from the start, R from the end, and E means there is no upper bound. x[<3..<2] becomes
  // F_RR_RANGE and x[2..<1] becomes F_NE_RANGE.
  if (!high)
    instr = low_from_end ? F_RE_RANGE : F_NE_RANGE;
  else if (low_from_end)
    instr = high_from_end ? F_RR_RANGE : F_RN_RANGE;
  else
    instr = high_from_end ? F_NR_RANGE : F_NN_RANGE;
  parse_node *n = make_range_node(instr, e, low, high);
  n->type = static_cast<uint8_t>(type);
  return n;
}

// --- guarded code, sscanf, literals ----------------------------------------------

parse_node *catch_expression(parse_node *guarded) {
  parse_node *n = new_node();
  n->kind = NODE_CATCH;
  n->type = TYPE_MIXED;
  n->right.expr = guarded;
  return n;
}

parse_node *time_expression(parse_node *guarded) {
  parse_node *n = new_node();
  n->kind = NODE_TIME_EXPRESSION;
  n->type = TYPE_MIXED;
  n->right.expr = guarded;
  return n;
}

parse_node *sscanf_call(parse_node *s, parse_node *fmt, parse_node *lvalues) {
  parse_node *call = make_binary_node(F_SSCANF, s, fmt, TYPE_INT);
  // In this inner node the type field holds the number of lvalues, not a type. That is why the
  // outer NODE_LVALUE_EFUN is the one typed as int for the surrounding expression.
  call->kind = NODE_BINARY_BYTE;
  call->type = static_cast<uint8_t>(list_count(lvalues));
  parse_node *n = new_node();
  n->kind = NODE_LVALUE_EFUN;
  n->type = TYPE_INT;
  n->left.expr = call;
  n->right.expr = lvalues;
  return n;
}

parse_node *parse_command_call(parse_node *s, parse_node *env, parse_node *fmt,
                               parse_node *lvalues) {
  // Three operands and a count need two nodes: the inner one keeps env, fmt and the number of
  // lvalues in its type field, the outer one adds s. As in sscanf_call, the type of the inner node
  // is not a type.
  parse_node *inner = make_binary_node(F_PARSE_COMMAND, env, fmt, TYPE_INT);
  inner->kind = NODE_BINARY_BYTE;
  inner->type = static_cast<uint8_t>(list_count(lvalues));
  parse_node *call = new_node();
  call->kind = NODE_TERNARY_BYTE;
  call->type = TYPE_INT;
  call->value.number = F_PARSE_COMMAND;
  call->left.expr = s;
  call->right.expr = inner;
  parse_node *n = new_node();
  n->kind = NODE_LVALUE_EFUN;
  n->type = TYPE_INT;
  n->left.expr = call;
  n->right.expr = lvalues;
  return n;
}

parse_node *mapping_literal(parse_node *pairs) {
  return make_aggregate_node(F_AGGREGATE_ASSOC, pairs, TYPE_MAPPING);
}

parse_node *array_literal(parse_node *args) {
  return make_aggregate_node(F_AGGREGATE, args, TYPE_MIXED_ARRAY);
}

parse_node *append_pair(parse_node *list, parse_node *pair) {
  // Key and value become two neighbouring elements, so the list of a mapping literal counts twice
  // its pairs: ([ "a": 1, "b": 2 ]) has 4 elements.
  list_append(list, pair->left.expr);
  return list_append(list, pair->right.expr);
}

parse_node *argument_holder(parse_node *e, bool spread) {
  parse_node *n = new_node_no_line();
  n->kind = NODE_PAIR;
  n->value.expr = e;
  n->type = spread ? ELEMENT_SPREAD : 0;
  return n;
}

// --- calls ------------------------------------------------------------------------

namespace {

// Argument types recorded for a function index, or null: this file's own
// functions when compiled with type checking, inherited ones when their
// program kept its argument types.
const uint16_t *argument_types_of(int index) {
  if (const function_def *def = own_function_def(index)) {
    // The function's position in the compiler's function area is also its position in
    // A_ARGUMENT_INDEX, which gives the start of its types in A_ARGUMENT_TYPES. Both steps are
    // checked against the size of the area, because functions compiled without type checking have
    // no entry to find.
    std::size_t d = static_cast<std::size_t>(def - area_at<function_def>(A_COMPILER_FUNCTIONS, 0));
    if (d >= area_count<uint16_t>(A_ARGUMENT_INDEX)) return nullptr;
    uint16_t at = *area_at<uint16_t>(A_ARGUMENT_INDEX, d);
    if (at == NO_ARGUMENT_TYPES || at >= area_count<uint16_t>(A_ARGUMENT_TYPES)) return nullptr;
    return area_at<uint16_t>(A_ARGUMENT_TYPES, at);
  }
  // The inherit whose indices hold this one.
  const inherit *from = nullptr;
  for (int i = 0; i < num_inherits_so_far(); i++) {
    const inherit *inh = inherit_at(i);
    // An inherit covers a half-open block of indices: offset 10 with 5 functions holds 10 to 14.
    if (inh->function_index_offset <= index &&
        index < inh->function_index_offset + inh->prog->num_functions)
      from = inh;
  }
  if (!from) return nullptr;
  const program *def_prog = nullptr;
  // The definition may lie in a program deeper in the inheritance tree. The position and the
  // argument tables must both be taken from def_prog, the program whose function_defs array def
  // points into; using from->prog would subtract pointers of different arrays.
  const function_def *def =
      find_function_definition(from->prog, index - from->function_index_offset, &def_prog);
  if (!def || !def_prog || !def_prog->argument_types || !def_prog->argument_type_index)
    return nullptr;
  uint16_t at = def_prog->argument_type_index[def - def_prog->function_defs];
  return at == NO_ARGUMENT_TYPES ? nullptr : def_prog->argument_types + at;
}

std::string current_file_without_extension() {
  std::string name = current_file ? current_file : "";
  // Cuts the last two characters without looking at them, taking them for the extension:
  // "obj/sword.c" becomes "/obj/sword".
  if (name.size() >= 2) name.resize(name.size() - 2);
  return "/" + name;
}

parse_node *simul_efun_call(int index, parse_node *args) {
  int type = simul_efun_type_hook ? simul_efun_type_hook(index) : TYPE_MIXED;
  return make_call_node(F_SIMUL_EFUN, index, args, base_type(type));
}

parse_node *call_undefined(const char *name, parse_node *args) {
  // The name is declared whether or not the error is shown, so with checking off the call is still
  // compiled against a function index. A negative index means no declaration could be made, and
  // the call becomes the constant 0.
  int index = declare_undefined_function(name);
  // The name is now a prototype of this file, so later calls of it find a
  // function and are not reported again.
  if (checking()) yyerror(std::string("Undefined function ") + name);
  if (index < 0) return constant_zero();
  context_uses_globals();
  return make_call_node(F_CALL, index, args, TYPE_UNKNOWN);
}

// Prepends values to an argument list.
parse_node *prepend_args(std::initializer_list<parse_node *> first, parse_node *args) {
  // Builds a new list instead of changing args, and carries the spread flags over so that f(x,
  // a...) still expands a at run time. A null args adds nothing.
  parse_node *list = new_list();
  for (parse_node *e : first) list_append(list, e);
  for_each_element(
      args, [&](parse_node *e) { list_append(list, e->value.expr, e->type & ELEMENT_SPREAD); });
  return list;
}

// Looks `name` up in P's own definitions and, for what P inherited, in its
// inherits from the last to the first.  Returns the function index in P.
int find_in_program(const program *p, const char *name) {
  int d = lookup_function_def(p, name);
  if (d >= 0) return p->function_defs[d].function_index;
  for (int i = p->num_inherits - 1; i >= 0; i--) {
    int sub = find_in_program(p->inherits[i].prog, name);
    // An index found in an inherited program counts from that program's own start and is shifted
    // once per level: function 3 of an inherit placed at 20 is function 23 here.
    if (sub >= 0) return p->inherits[i].function_index_offset + sub;
  }
  return -1;
}

bool inherit_matches(const program *p, const char *prefix) {
  std::string name = p->name;
  if (name.size() >= 2) name.resize(name.size() - 2);
  std::size_t len = std::strlen(prefix);
  if (name == prefix) return true;
  // A prefix may name the tail of the path, but only from a slash on: for "std/room", "room"
  // matches and "oom" does not. The size test guarantees that there is a character in front of the
  // tail to look at.
  return name.size() > len && name.compare(name.size() - len, len, prefix) == 0 &&
         name[name.size() - len - 1] == '/';
}

}  // namespace

parse_node *validate_function_call(int index, const char *name, parse_node *args) {
  // Errors found here do not stop the call from being built; the node is returned with the
  // function's type so that the rest of the expression is still checked.
  uint16_t flags = *function_flags_of(index);
  if (flags & NAME_HIDDEN) yyerror(std::string("Illegal to call private function '") + name + "'");
  // A function that is merely declared, or that comes from an inherit, is not undefined in this
  // sense, so those flags suppress the message.
  if (checking() && (flags & FUNC_UNDEFINED) &&
      !(flags & (FUNC_PROTOTYPE | FUNC_INHERITED | FUNC_DEF_BY_INHERIT)))
    yyerror(std::string("Function ") + name + " undefined");
  int given = list_count(args);
  bool spread = list_has_spread(args);
  if (checking() && (flags & FUNC_STRICT_TYPES) && !(flags & DECL_VARARGS)) {
    int expected = function_num_args_of(index);
    if (spread)
      yyerror(
          std::string("Illegal to pass a variable number of arguments to non-varargs function ") +
          name + "\n");
    else if (given != expected)
      yyerror(std::string("Wrong number of arguments to ") + name +
              "\n    Expected: " + std::to_string(expected) + "  Got: " + std::to_string(given));
  }
  if (checking()) {
    if (const uint16_t *types = argument_types_of(index)) {
      int declared = function_num_args_of(index);
      // The last parameter of a true varargs function collects the remaining arguments, so its
      // type says nothing about a single one of them. With 3 declared parameters the first 2
      // arguments are compared.
      if (flags & FUNC_TRUE_VARARGS) declared--;
      int n = 0;
      for (parse_node *e = args && args->kind ? args->right.expr : nullptr; e && n < declared;
           e = e->right.expr, n++) {
        // From a spread argument on, the position of the following values depends on the size of
        // the array, so they cannot be matched with parameters.
        if (e->type & ELEMENT_SPREAD) break;
        int at = e->value.expr->type;
        if (!compatible_types(at, types[n]))
          yyerror("Bad type for argument " + std::to_string(n + 1) + " of " + name + " " +
                  get_two_types(types[n], at));
      }
    }
  }
  // A function pointer whose code calls the object's functions cannot be
  // bound to another object.
  context_uses_globals();
  return make_call_node(F_CALL, index, args, function_type_of(index));
}

namespace {

// Each argument up to the first spread one must be compatible with a type
// of its group; an int standing for a float (or a float for an int) that
// the group does not accept later is converted.
void check_efun_arguments(const efun_def &def, parse_node *args) {
  // The accepted types are stored as one group per argument, each closed by a 0 and placed back to
  // back. args must not be null, and callers leave out efuns whose max_args is -1, for which the
  // loop would check nothing.
  const short *group = efun_arg_types + def.arg_index;
  int argn = 0;
  for (parse_node *e = args->kind ? args->right.expr : nullptr; e && argn < def.max_args;
       e = e->right.expr, argn++) {
    if (e->type & ELEMENT_SPREAD) break;
    int at = e->value.expr->type;
    bool ok = false;
    for (const short *g = group; *g; g++) {
      if (!compatible_types(at, *g)) continue;
      ok = true;
      // An int that first matches float is left alone when int follows later in the same group,
      // because the efun takes it as it is. If the group holds only float, 3 is passed as 3.0. The
      // float to int case mirrors this.
      bool later_int = false, later_float = false;
      for (const short *h = g + 1; *h; h++) {
        later_int |= *h == TYPE_INT;
        later_float |= *h == TYPE_FLOAT;
      }
      if (at == TYPE_INT && *g == TYPE_FLOAT && !later_int)
        e->value.expr = convert_to_type(e->value.expr, TYPE_FLOAT);
      else if (at == TYPE_FLOAT && *g == TYPE_INT && !later_float)
        e->value.expr = convert_to_type(e->value.expr, TYPE_INT);
      break;
    }
    if (!ok) yyerror("Bad argument " + std::to_string(argn + 1) + " to efun " + def.name + "()");
    while (*group) group++;
    // Step over the closing 0 to the next argument's group. The loop above is needed because the
    // search stops at the first match and may leave group in the middle.
    group++;
  }
}

}  // namespace

parse_node *validate_efun_call(int f, parse_node *args) {
  const efun_def &def = predefs[f];
  int instr = def.token & ~EFUN_ALIAS_BIT;
  if (!args) args = new_list();
  int n = list_count(args);
  bool spread = list_has_spread(args);
  int num_spread = 0;
  for_each_element(args, [&](parse_node *e) { num_spread += (e->type & ELEMENT_SPREAD) ? 1 : 0; });

  // sizeof of an array literal is known while compiling, but the elements may have side effects.
  // sizeof(({ f(), 2 })) therefore still calls f(), pops what it returns, and then yields the
  // constant 2.
  if (std::strcmp(def.name, "sizeof") == 0 && n == 1 && !spread) {
    parse_node *arg = args->right.expr->value.expr;
    if (parse_node *elements = array_literal_elements(arg)) {
      parse_node *effects = nullptr;
      for_each_element(elements, [&](parse_node *e) {
        effects = make_pair_node(effects, insert_pop_value(e->value.expr));
      });
      // The effects already leave nothing on the stack: no further pop.
      return make_pair_node(effects, make_number_node(list_count(elements)));
    }
    // array_literal_elements also returns null when a literal has no list at all, so an empty
    // literal needs this second test to fold to 0.
    if (arg->kind == NODE_INSTR_WORD && arg->value.number == F_AGGREGATE &&
        list_count(arg->right.expr) == 0)
      return make_number_node(0);
  }
  // The default fills in exactly one missing argument, the last required one: with min_args 1 and
  // a default of this_object, a call with no arguments gets this_object() appended. It has to
  // happen before the count checks, and n is raised to match the list.
  if (!spread && def.Default != DEF_NONE && n + 1 == def.min_args) {
    if (def.Default == DEF_THIS_OBJECT) {
      int t = lookup_predef("this_object");
      list_append(
          args, make_efun_node(predefs[t].token & ~EFUN_ALIAS_BIT, new_list(), TYPE_OBJECT, false));
    } else {
      list_append(args, make_number_node(def.Default));
    }
    n++;
  }
  if (spread && def.max_args != -1) {
    yyerror(std::string("Illegal to pass variable number of arguments to non-varargs efun ") +
            def.name);
    return constant_zero();
  }
  // A spread array may be empty, so it does not count toward the minimum: with min_args 2, a call
  // f(a, b...) is one short and is refused.
  if (n - num_spread < def.min_args) {
    yyerror(std::string("Too few arguments to ") + def.name);
    return constant_zero();
  }
  if (def.max_args != -1 && n > def.max_args) {
    yyerror(std::string("Too many arguments to ") + def.name);
    return constant_zero();
  }
  if (checking() && def.max_args != -1) check_efun_arguments(def, args);
  bool novalue = def.ret_type == TYPE_NOVALUE;
  return make_efun_node(instr, args, base_type(def.ret_type), novalue);
}

parse_node *defined_name_call(ident_entry *ihe, parse_node *args) {
  const char *name = ident_name(ihe);
  // The order decides what a name means: a function of this file or its inherits comes first, then
  // a simul_efun, then an efun. A local function thus hides an efun of the same name, which
  // efun_override_call can still reach.
  int index = lookup_function(name);
  if (index >= 0) return validate_function_call(index, name, args);
  int simul = ident_simul_index(ihe);
  if (simul >= 0) return simul_efun_call(simul, args);
  int f = ident_efun_index(ihe);
  if (f >= 0) return validate_efun_call(f, args);
  return call_undefined(name, args);
}

parse_node *identifier_call(char *name, parse_node *args) {
  int index = lookup_function(name);
  parse_node *n =
      index >= 0 ? validate_function_call(index, name, args) : call_undefined(name, args);
  return n;
}

parse_node *efun_override_call(const char *name, parse_node *args) {
  // A null name stands for clone_object. The override hook is asked only about names that are
  // known efuns.
  const char *efun = name ? name : "clone_object";
  int f = lookup_predef(efun);
  if (f < 0) {
    yyerror(std::string("Unknown efun: ") + efun);
    return constant_zero();
  }
  if (valid_override_hook) {
    std::string main_file = std::string("/") + (current_file ? current_file : "");
    int answer =
        valid_override_hook(current_file_without_extension().c_str(), efun, main_file.c_str());
    if (answer == 0) {
      yyerror("Invalid simulated efunction override");
      return constant_zero();
    }
  }
  return validate_efun_call(f, args);
}

parse_node *new_call(parse_node *args) { return efun_call("clone_object", args); }

parse_node *append_class_init(parse_node *inits, const char *member, parse_node *value) {
  if (!inits) inits = new_list();
  // The list alternates a member name, held as a string constant, and its value. new_class_call
  // walks it in these pairs and releases the strings.
  list_append(inits, make_string_node(store_prog_string(make_shared_string(member))));
  return list_append(inits, value);
}

parse_node *new_class_call(char *class_name, parse_node *inits) {
  std::string cname = class_name;
  int cls = lookup_class(cname.c_str());
  if (cls < 0) {
    yyerror("Undefined class '" + cname + "'");
    return constant_zero();
  }
  int type = TYPE_MOD_CLASS | cls;
  // With no initialisers there are no values to push, so a different instruction creates the
  // instance.
  if (!inits || inits->kind == 0) return make_instr_byte_node(F_NEW_EMPTY_CLASS, cls, type);
  int size = area_at<class_def>(A_CLASS_DEF, cls)->size;
  // Values are gathered by member position first, since they may be written in any order. A null
  // entry means the member was not named and will be filled with 0.
  std::vector<parse_node *> values(size, nullptr);
  for (parse_node *e = inits->right.expr; e && e->right.expr; e = e->right.expr->right.expr) {
    int name_index = e->value.expr->value.number;
    const char *member = prog_string_at(name_index);
    parse_node *value = e->right.expr->value.expr;
    int mtype;
    int m = lookup_class_member(cls, member, &mtype);
    if (m < 0) {
      yyerror(std::string("Class '") + cname + "' has no member '" + member + "'");
    } else {
      values[m] = value;
    }
    // The name served only to find the member, so its table entry is given back. This has to come
    // last, because member points at the text of that entry.
    free_prog_string(name_index);
  }
  parse_node *code = nullptr;
  // Values are pushed in member order, not in the order they were written. For three members with
  // only the second given, the code pushes 0, the value and 0 before F_NEW_CLASS runs.
  for (parse_node *v : values) code = make_pair_node(code, v ? v : constant_zero());
  return make_pair_node(code, make_instr_byte_node(F_NEW_CLASS, cls, type));
}

const char *type_keyword_text(int type) {
  int t = base_type(type);
  // Array and class types lie beyond the table of basic names, so the bound keeps them from
  // reading past its end.
  return t < NUM_BASE_TYPES ? compiler_type_names[t] : "unknown";
}

parse_node *inherited_call(const char *prefix, const char *name, parse_node *args) {
  int n = num_inherits_so_far();
  for (int i = 0; i < n; i++) {
    const inherit *inh = inherit_at(i);
    // Without a prefix every inherit is tried, from the first on, and the first one that has the
    // function decides. A private match ends the search with an error; later inherits are not
    // looked at.
    if (prefix && !inherit_matches(inh->prog, prefix)) continue;
    int index = find_in_program(inh->prog, name);
    if (index < 0) continue;
    uint16_t flags = inh->prog->function_flags[index];
    if ((flags & (DECL_PRIVATE | NAME_HIDDEN)) || (inh->type_mod & DECL_PRIVATE)) {
      yyerror("Called function is private.");
      return constant_zero();
    }
    const program *def_prog = nullptr;
    const function_def *def = find_function_definition(inh->prog, index, &def_prog);
    int type = def ? base_type(def->type) : TYPE_MIXED;
    context_uses_globals();
    // The index counts within the inherited program and goes together with the inherit number i.
    // It is not an index of the file being compiled, as F_CALL takes.
    return make_inherited_call_node(i, index, args, type);
  }
  std::string text = prefix ? std::string(prefix) + "::" + name : std::string("::") + name;
  yyerror("No such inherited function " + text);
  return constant_zero();
}

parse_node *call_other_call(parse_node *obj, const char *name, parse_node *args) {
  parse_node *fname = make_string_node(store_prog_string(make_shared_string(name)));
  // The object is known only at run time, so arguments are not checked here and the result is
  // mixed.
  return make_efun_node(F_CALL_OTHER, prepend_args({obj, fname}, args), TYPE_MIXED, false);
}

parse_node *evaluate_call(parse_node *f, parse_node *args) {
  return make_efun_node(F_EVALUATE, prepend_args({f}, args), TYPE_MIXED, false);
}

// --- function pointers ------------------------------------------------------------

namespace {

// These two share the low byte of kind_and_slot with FP_LOCAL, FP_SIMUL and FP_EFUN, so their
// values must differ from those.
constexpr int NAMED_KIND_GLOBAL = 6;
constexpr int NAMED_KIND_LOCAL = 7;
// A functional's $n parameters follow its $(...) values in local slots whose
// numbers, like its argument count, are one byte.
constexpr int MAX_FUNCTIONAL_ARGS = 255;  // in the message below

parse_node *function_constructor(int kind, int operand, parse_node *expr, parse_node *args) {
  parse_node *n = new_node();
  n->kind = NODE_FUNCTION_CONSTRUCTOR;
  n->type = TYPE_FUNCTION;
  // The kind and its flags sit in the low bits and the operand above them: a function index, an
  // instruction or a parameter count, depending on the kind.
  n->value.number = kind | (operand << FUNCTION_CONSTRUCTOR_SHIFT);
  n->left.expr = expr;
  n->right.expr = args;
  return n;
}

// What an anonymous function's body may change of the enclosing
// declaration and function.
struct anonymous_state {
  int exact_types;
  int context;
  int local_type;
};
// A stack, because anonymous functions can be nested. Begin pushes one entry and end pops it, so
// the two calls must be balanced.
std::vector<anonymous_state> anonymous_stack;

}  // namespace

parse_node *named_function_pointer(int kind_and_slot, parse_node *args) {
  // The low byte is the kind and the rest the slot: 0x306 is global number 3.
  int kind = kind_and_slot & 0xff;
  int slot = kind_and_slot >> 8;
  switch (kind) {
    case NAMED_KIND_LOCAL:
      yyerror("Illegal to use local variable in a functional.");
      return constant_zero();
    case NAMED_KIND_GLOBAL: {
      if (args) {
        yyerror("Can't give parameters to functional.");
        return constant_zero();
      }
      const variable_entry *v = variable_entry_at(slot);
      if (v && (v->type & NAME_HIDDEN))
        yyerror(std::string("Illegal to use private variable '") + v->name + "'");
      parse_node *read = make_instr_byte_node(F_GLOBAL, slot, v ? base_type(v->type) : TYPE_MIXED);
      // The pointer is a functional that does nothing but read the variable. The number means
      // something only in this object, so the pointer is marked as not bindable.
      return function_constructor(FP_FUNCTIONAL | FP_NOT_BINDABLE, 0, read, nullptr);
    }
    case FP_LOCAL:
      return function_constructor(FP_LOCAL, slot, nullptr, args);
    case FP_SIMUL:
      return function_constructor(FP_SIMUL, slot, nullptr, args);
    case FP_EFUN: {
      const efun_def &def = predefs[slot];
      int instr = def.token & ~EFUN_ALIAS_BIT;
      if (args) {
        // Too many arguments are certain to be wrong, but too few are not, because the remaining
        // ones can be supplied when the pointer is called. A spread leaves the number open, so no
        // count is checked then.
        if (def.max_args != -1 && !list_has_spread(args) && list_count(args) > def.max_args) {
          yyerror(std::string("Too many arguments to ") + def.name);
          return constant_zero();
        }
        if (checking() && def.max_args != -1) check_efun_arguments(def, args);
      }
      return function_constructor(FP_EFUN, instr, nullptr, args);
    }
    default:
      return constant_zero();
  }
}

parse_node *functional_pointer(parse_node *e) {
  if (e->kind == NODE_STRING)
    yywarn("Function pointer returning string constant is NOT a function call");
  // The parameter count, the values and the use of globals belong to the open function context.
  // They have to be read before close_function_context, which runs on the error path as well.
  int kind = FP_FUNCTIONAL | (context_refers_to_globals() ? FP_NOT_BINDABLE : 0);
  int params = context_num_parameters();
  if (params + list_count(context_values()) > MAX_FUNCTIONAL_ARGS) {
    yyerror("Too many parameters in functional: $n and $(...) values together at most 255.");
    params = 0;
  }
  parse_node *n = function_constructor(kind, params, e, context_values());
  close_function_context();
  return n;
}

parse_node *unclassified_function_pointer(const char *name, parse_node *args) {
  // The functional context opened for this pointer is not needed, since a plain name needs no code
  // of its own. It is closed before the errors below can return, so that no path leaves it open.
  close_function_context();
  if (lookup_local(name) >= 0) {
    yyerror(args ? "Illegal to use local variable in functional."
                 : "Illegal to use local variable in a functional.");
    return constant_zero();
  }
  int g = lookup_global_variable(name);
  if (g >= 0) {
    if (!args) return named_function_pointer(NAMED_KIND_GLOBAL | (g << 8), nullptr);
    // (: g, a, b :) is the functional "g, a, b".
    const variable_entry *v = variable_entry_at(g);
    if (v->type & NAME_HIDDEN)
      yyerror(std::string("Illegal to use private variable '") + name + "'");
    parse_node *e = make_instr_byte_node(F_GLOBAL, g, base_type(v->type));
    // The arguments are chained from left to right: g, then (g, a), then ((g, a), b). The
    // functional evaluates them in this order and returns the last.
    for_each_element(args, [&](parse_node *el) { e = comma_expression(e, el->value.expr); });
    return function_constructor(FP_FUNCTIONAL | FP_NOT_BINDABLE, 0, e, nullptr);
  }
  int f = lookup_function(name);
  if (f >= 0) return named_function_pointer(FP_LOCAL | (f << 8), args);
  yyerror(std::string("Undefined variable '") + name + "'");
  return constant_zero();
}

void reset_expression_state() {
  // A parse that stopped halfway can leave unfinished anonymous functions or an open $(...)
  // behind. Without the reset the next compilation would start with that state.
  anonymous_stack.clear();
  dollar_depth = 0;
}

void anonymous_function_begin(int type) {
  if (base_type(type) != TYPE_FUNCTION) yyerror("Reserved type name unexpected.");
  // Saved before the lines below overwrite them. The enclosing function's type checking, loop
  // state and local type come back in anonymous_function_end.
  anonymous_stack.push_back({exact_types, context, current_local_type});
  open_anonymous_context();
  anonymous_function_depth++;
  deactivate_current_locals();
  exact_types = TYPE_MIXED;
  // The body starts outside the loops and switches of the enclosing function, whose bits must not
  // apply to statements in here.
  context = 0;
  function_params_begin();
}

void anonymous_function_params(int params) {
  if (params & PARAMS_VARARGS) yyerror("Anonymous varargs functions aren't implemented");
  report_missing_parameter_names();
}

parse_node *anonymous_function_end(int params, parse_node *body) {
  int num_params = params & 0xffff;
  // A body whose end can be reached gets a return added, otherwise execution would run past the
  // end of its code.
  if (!ends_with_return(body)) body = make_pair_node(body, make_return_node(nullptr));
  // max_num_locals counts the parameters too, so 5 slots with 2 parameters leave 3 locals. It must
  // be read before reactivate_current_locals brings back the enclosing function's locals.
  int num_locals = max_num_locals - num_params;
  parse_node *n = new_node();
  n->kind = NODE_ANON_FUNC;
  n->type = TYPE_FUNCTION;
  // The low 16 bits are the parameter count, already freed of the PARAMS_VARARGS bit by the mask
  // above. The context answers the question about globals, so this comes before it is closed.
  n->value.number = num_params | (context_refers_to_globals() ? ANON_USES_GLOBALS : 0);
  n->left.number = num_locals < 0 ? 0 : num_locals;
  n->right.expr = body;
  close_function_context();
  anonymous_function_depth--;
  reactivate_current_locals();
  anonymous_state saved = anonymous_stack.back();
  anonymous_stack.pop_back();
  exact_types = saved.exact_types;
  context = saved.context;
  current_local_type = saved.local_type;
  function_params_end();
  return n;
}
