// Program assembly: the tables one compilation collects while the grammar
// parses (functions, variables, inherits, classes, strings, locals, line
// information), the declaration calls the grammar actions make, and
// compile_file with prolog/epilog, which turn the collected tables into one
// `program` block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/program.h"

struct parse_node;

// --- compilation areas --------------------------------------------------------
struct mem_block_area {
  unsigned char *block;
  std::size_t current_size;
  std::size_t max_size;
};

enum compilation_area {
  A_PROGRAM = 0,         // code
  A_RUNTIME_FUNCTIONS,   // runtime_function_u per function index
  A_COMPILER_FUNCTIONS,  // function_def per own definition
  A_FUNCTION_MAP,
  A_FUNCTION_FLAGS,  // uint16_t per function index
  A_STRINGS,         // char * per program string
  A_VAR_NAME,        // char * per own variable
  A_VAR_TYPE,        // uint16_t per own variable
  A_LINENUMBERS,     // address table: (bytes, line) byte triples
  A_FILE_INFO,       // file table: (lines, file id) word pairs
  A_INHERITS,        // inherit
  A_CLASS_DEF,       // class_def
  A_CLASS_MEMBER,    // class_member_entry
  A_ARGUMENT_TYPES,  // uint16_t
  A_ARGUMENT_INDEX,  // uint16_t per definition
  A_CASES,           // case labels of open switches
  A_STRING_NEXT,     // uint16_t chain links of the string table
  A_STRING_REFS,     // uint16_t use counts of the string table
  A_INCLUDES,        // names of included files, NUL-separated
  A_PATCH,           // uint16_t code offsets of string switches
  A_INITIALIZER,     // code of the variable initialisers
  A_FUNCTIONALS,     // used by the translation to C
  A_FUNCTION_DEFS,   // per function index: defining program, definition, count
  A_VAR_TEMP,        // every variable of an object (variable_entry)
  NUMAREAS
};
extern mem_block_area mem_block[NUMAREAS];
constexpr std::size_t START_BLOCK_SIZE = 4096;

// Appends n bytes to an area (growing it by doubling); returns where they went.
void *allocate_in_mem_block(int area, std::size_t n);
template <typename T>
inline T *area_at(int area, std::size_t index) {
  return reinterpret_cast<T *>(mem_block[area].block) + index;
}
template <typename T>
inline std::size_t area_count(int area) {
  return mem_block[area].current_size / sizeof(T);
}

// Per function index (area 22).
struct function_index_info {
  program *prog;  // program that defines it, null for this file's own
  int def_index;  // own: index into A_COMPILER_FUNCTIONS; inherited: def index in prog
  int count;      // how often the name was brought in
};

// Every variable of an object (area 23).
struct variable_entry {
  char *name;     // shared string
  uint16_t type;  // type with modifiers; NAME_HIDDEN for private inherited ones
};

// --- parser state shared with the grammar --------------------------------------
extern int num_parse_error;   // errors counted in this compilation
extern int exact_types;       // 0 unchecked, else the current function's type
extern int global_modifiers;  // from `modifiers :` sections
extern int var_defined;       // a global variable has been defined
extern char *current_file;    // shared string: name being compiled
extern char *inherit_file;    // set when an inherited file must be compiled first
extern int compilation_in_progress;

// Messages go through the grammar's yyerror/yywarn.
void compile_error(const char *message);
void compile_warning(const char *message);
// The same messages of the current compilation, kept for the tests.
extern std::vector<std::string> compile_messages;

// Pragma bits (the preprocessor owns `pragmas`; the grammar and the assembly
// read them).
constexpr int PRAGMA_STRICT_TYPES = 0x01;
constexpr int PRAGMA_WARNINGS = 0x02;
constexpr int PRAGMA_SAVE_TYPES = 0x04;
constexpr int PRAGMA_SAVE_BINARY = 0x08;
constexpr int PRAGMA_ERROR_CONTEXT = 0x20;
int current_pragmas();
// Pragma bits forced on top of the preprocessor's (tests and embedders).
extern int extra_pragmas;

// --- functions ---------------------------------------------------------------
// Returns the function index (or -1 when the declaration was refused).
int define_new_function(const char *name, int num_args, int num_locals, int flags, int type);
// Function index of a name in this compilation, or -1.
int lookup_function(const char *name);
uint16_t *function_flags_of(int index);
// The own definition behind an index (null when it is inherited).
function_def *own_function_def(int index);
// Type of a function index (own or inherited definition), modifiers removed.
int function_type_of(int index);
int function_num_args_of(int index);
int num_function_indices();
// Enters a name as an undefined, unknown-typed function (first call of an
// unknown name); returns its index.
int declare_undefined_function(const char *name);

// --- variables -----------------------------------------------------------------
void define_new_variable(const char *name, int type);
void define_variable(const char *name, int type, int hidden);
// Index of a global variable in the object's variable table, or -1.
int lookup_global_variable(const char *name);
const variable_entry *variable_entry_at(int index);
int num_variables();

// --- inheritance ---------------------------------------------------------------
// The whole `inherit` statement for a loaded program: inherit entry, copies of
// variables, classes and functions, and the call of its initialiser in this
// file's initialisation block.  Returns the inherit number.
int add_inherit(program *prog, int modifiers);
void copy_variables(program *prog, int modifiers);
void copy_structures(program *prog);
// Returns P's initialiser index in P when it has one, else -1.
int copy_functions(program *prog, int modifiers);
int num_inherits_so_far();
const inherit *inherit_at(int index);

// --- classes -----------------------------------------------------------------
// Returns the class number, or -1 after "Illegal to redefine class ".
int define_new_class(const char *name);
void add_class_member(int class_index, const char *name, int type);
int lookup_class(const char *name);
// Member number (and *type) of `name` in a class of this compilation, or -1.
int lookup_class_member(int class_index, const char *name, int *type);

// --- strings -----------------------------------------------------------------
// Takes over the reference of a shared string; returns its index.
int store_prog_string(char *shared);
void free_prog_string(int index);
char *prog_string_at(int index);
int num_prog_strings();

// --- locals ------------------------------------------------------------------
constexpr int MAX_LOCALS = 100;
extern int current_number_of_locals;
extern int max_num_locals;
extern std::vector<int> type_of_locals;  // per slot
// Returns the new slot, or -1 after "Too many local variables".
int add_local_name(const char *name, int type);
// Slot of a local in scope, or -1.
int lookup_local(const char *name);
void pop_n_locals(int n);
void free_all_local_names();
void deactivate_current_locals();
void reactivate_current_locals();
void reallocate_locals();

// --- line information --------------------------------------------------------
void save_file_info(int file_id, int lines);
int add_program_file(const char *name, int is_main);

// --- the whole compilation ---------------------------------------------------
program *compile_file(int fd, const char *name);
void prolog(int fd, const char *name);
program *epilog();

// What a compilation under the save_binary pragma leaves for the loader,
// which saves the program: the names of the included files (each followed by
// a NUL) and the code offsets of the string switches.
struct compiled_save_info {
  bool wanted = false;
  std::string includes;
  std::vector<uint16_t> patches;
};
extern compiled_save_info last_compile_save;
