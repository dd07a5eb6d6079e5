// The LPC lexer and the compiler's identifier table.  yylex pulls characters
// from the preprocessor (lex_cpp.h), which lives in the same stream, and turns
// them into grammar tokens; the identifier table decides for every word whether
// it is a reserved word, a name that already means something in this
// compilation, or a new identifier.
#pragma once

#include <cstdint>

#include "compiler/lex_cpp.h"

// ---------------------------------------------------------------------------
// Tokens as the scanner produces them.  Single characters are their own code;
// everything else is a lex_kind.  yylex maps these onto the grammar's numbers.
enum lex_kind : int {
  LEX_EOF = 0,
  LEX_STRING = 256,   // value.string
  LEX_NUMBER,         // value.number
  LEX_REAL,           // value.real
  LEX_BASIC_TYPE,     // value.number: compiler type code
  LEX_TYPE_MODIFIER,  // value.number: modifier bit
  LEX_DEFINED_NAME,   // value.ihe
  LEX_IDENTIFIER,     // value.string: copy of the name
  LEX_ASSIGN,         // value.number: an lex_assign_op
  LEX_ORDER,          // value.number: an lex_order_op
  LEX_PARAMETER,      // value.number: n - 1
  LEX_FUNCTION_OPEN,
  LEX_NAMED_FUNCTION_OPEN,  // value.number: slot * 256 + kind
  LEX_ARRAY_OPEN,
  LEX_MAPPING_OPEN,
  LEX_INC,          // ++
  LEX_DEC,          // --
  LEX_LAND,         // &&
  LEX_LOR,          // ||
  LEX_LSH,          // <<
  LEX_RSH,          // >>
  LEX_NOT,          // !
  LEX_EQ,           // ==
  LEX_NE,           // !=
  LEX_ARROW,        // ->
  LEX_COLON_COLON,  // ::
  LEX_RANGE,        // ..
  LEX_DOT_DOT_DOT,  // ...
  // keywords without a value
  LEX_IF,
  LEX_ELSE,
  LEX_SWITCH,
  LEX_CASE,
  LEX_DEFAULT,
  LEX_WHILE,
  LEX_DO,
  LEX_FOR,
  LEX_FOREACH,
  LEX_IN,
  LEX_BREAK,
  LEX_CONTINUE,
  LEX_RETURN,
  LEX_INHERIT,
  LEX_CLASS,
  LEX_NEW,
  LEX_EFUN,
  LEX_SSCANF,
  LEX_PARSE_COMMAND,
  LEX_CATCH,
  LEX_TIME_EXPRESSION,
  LEX_KIND_LIMIT
};

// The assignment operators, in the order of their instructions' names:
// "assign", "+=", "-=", "*=", "/=", "%=", "&=", "^=", "|=", "<<=", ">>=".
enum lex_assign_op : int {
  ASSIGN_PLAIN,
  ASSIGN_ADD,
  ASSIGN_SUB,
  ASSIGN_MULT,
  ASSIGN_DIV,
  ASSIGN_MOD,
  ASSIGN_AND,
  ASSIGN_XOR,
  ASSIGN_OR,
  ASSIGN_LSH,
  ASSIGN_RSH
};
// The ordering operators that are a token of their own ('<' alone is a char).
enum lex_order_op : int { ORDER_LE, ORDER_GE, ORDER_GT };

// Kinds carried by tok_named_function_open (low byte of its value): a function
// of this file, an efun and a simul_efun use the constructor kinds FP_LOCAL,
// FP_EFUN and FP_SIMUL of bytecode/instrs.h; variables have these.
constexpr int FP_G_VAR = 6;
constexpr int FP_L_VAR = 7;

struct ident_entry;

struct lex_value {
  int number;
  float real;
  char *string;
  ident_entry *ihe;
};

// The scanner itself; yylex is this plus the mapping onto grammar tokens.
int lex_next_token(lex_value *value);
// The next grammar token (0 at the end of input), its value in yylval.
int yylex();

// ---------------------------------------------------------------------------
// Identifier table.

constexpr uint16_t IHE_RESWORD = 0x8000;
constexpr uint16_t IHE_EFUN = 0x4000;
constexpr uint16_t IHE_SIMUL = 0x2000;
constexpr uint16_t IHE_PERMANENT = IHE_RESWORD | IHE_EFUN | IHE_SIMUL;
constexpr uint16_t IHE_TOKEN_MASK = 0x0fff;

struct ident_entry {
  const char *name;
  uint16_t token;           // IHE_* bits; low 12 bits: the lex_kind of a reserved word
  int16_t sem_value;        // reserved word: its value; otherwise: number of meanings
  ident_entry *next;        // circular list of the bucket
  ident_entry *next_dirty;  // permanent entries holding a per-file meaning
  int16_t local_slot;
  int16_t global_slot;
  int16_t efun_slot;
  int16_t function_slot;
  int16_t simul_slot;
  int16_t class_slot;
  bool dirty;  // on the dirty list already (guards against linking it twice)
};

constexpr int IDENT_HASH_SIZE = 1024;

// Find-or-add flags.
constexpr int FOA_GLOBAL_SCOPE = 1;  // about to get a per-compilation meaning
constexpr int FOA_NEEDS_MALLOC = 2;  // a local variable's name

void init_identifiers();
ident_entry *lookup_ident(const char *name);
ident_entry *find_or_add_ident(const char *name, int flags);
ident_entry *find_or_add_perm_ident(const char *name);
void free_unused_identifiers();
char *alloc_local_name(const char *name);

// ---------------------------------------------------------------------------
// Function-pointer contexts.

struct parse_node;

constexpr int MAX_FUNCTION_DEPTH = 10;
// num_parameters of an anonymous function's context: $n is not allowed there.
constexpr int16_t FUNCTION_CONTEXT_ANONYMOUS = -2;

struct function_context_t {
  parse_node *values_list;  // $(...) values; the grammar fills it
  int num_values;
  int16_t bindable;        // FP_NOT_BINDABLE once it refers to globals or functions
  int16_t num_parameters;  // highest $n used
  int16_t num_locals;      // uses of the enclosing function's locals
  function_context_t *parent;
};

extern function_context_t function_context_stack[MAX_FUNCTION_DEPTH];
extern function_context_t *current_function_context;
extern int last_function_context;  // index of the innermost open context, -1 = none

void push_function_context();
void pop_function_context();
// Forgets the function pointer contexts still open: a syntax error can leave
// one open past the end of the tree its values were in.
void drop_function_contexts();
