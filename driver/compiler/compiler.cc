// Program assembly: the tables one compilation collects while it parses
// (function indices and definitions, variables, inherits, classes, program
// strings, locals, line information), the rules of overloading and
// visibility between inherited and own definitions, and epilog, which copies
// everything once into a single `program` block.
#include "compiler/compiler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/debug.h"
#include "base/error.h"
#include "base/fatal.h"
#include "base/xalloc.h"
#include "bytecode/types.h"
#include "compiler/generate.h"
#include "compiler/icode.h"
#include "compiler/scratchpad.h"
#include "compiler/trees.h"
#include "values/stralloc.h"

#include "compiler/lex.h"
#include "compiler/lex_cpp.h"

#include "compiler/grammar_decl.h"
#include "compiler/grammar_error.h"

// Runs one compilation from start to end: compile_file calls prolog, then the parser, then epilog,
// in that order and never nested. In between, the define_, declare_ and add_ functions append
// records to the byte areas in mem_block, while T keeps the lookups by name and the data per
// function index. Functions, variables and classes are numbered by their position in an area, so
// the order of the calls fixes the numbers. Inherited programs are copied in through add_inherit
// under the same numbering. At the end assemble settles aliases, sorts the definitions and moves
// the string references into the finished program. Epilog then releases whatever is left, whether
// or not a program came out.
int yyparse();

// Growable byte arrays whose records are counted by dividing the used size by the record size. A
// pointer into an area holds only until the next allocation there, because growing may move the
// block; keep indices across such calls.
mem_block_area mem_block[NUMAREAS];

// Anything but zero at the end of parsing, or after the final code generation, makes epilog return
// no program.
int num_parse_error = 0;
// While nonzero, new functions are flagged FUNC_STRICT_TYPES and their argument types are
// recorded; definitions are also checked against an earlier prototype.
int exact_types = 0;
int global_modifiers = 0;
int var_defined = 0;
char *current_file = nullptr;
// If this is set when parsing ends, epilog builds nothing and returns null. The name outlives
// epilog so that the caller can read it; the next prolog frees it.
char *inherit_file = nullptr;
int compilation_in_progress = 0;
std::vector<std::string> compile_messages;

int current_number_of_locals = 0;
// Counts the slots handed out in the current function, and popping does not lower it. With two
// locals declared, one popped and one added, the new one gets slot 2, while
// current_number_of_locals is 2 and this is 3.
int max_num_locals = 0;
// Indexed by slot, not by position in scope, so the type of a popped local stays until the whole
// function's locals are freed.
std::vector<int> type_of_locals;

namespace {

struct local_name {
  std::string name;
  int slot;
};
// Everything needed to resume an outer set of locals after an inner set with slots of its own.
struct saved_locals {
  std::vector<local_name> names;
  std::vector<int> types;
  int current, max;
};

// The tables of one compilation, emptied in one place (reset) before and
// after each.
struct compilation_tables {
  // Name -> meaning.
  std::unordered_map<std::string, int> function_names;
  std::unordered_map<std::string, int> global_names;
  std::unordered_map<std::string, int> class_names;
  std::vector<local_name> locals_in_scope;
  std::vector<saved_locals> deactivated_locals;
  // Program strings: identity -> index, use counts, free slots.
  std::unordered_map<const char *, int> string_index_of;
  // Parallel to the A_STRINGS area: entry i counts the uses of string i and is 0 for a freed slot.
  std::vector<int> string_uses;
  // Holds just the freed slots below the end of the table, as free_prog_string cuts off those at
  // the end. Being ordered, it gives the lowest slot out first.
  std::set<int> free_string_slots;
  // Per function index.
  std::vector<function_index_info> index_info;
  std::vector<int> alias_of;  // -1, or the index an alias stands for
  // "inherited from both" warnings by function name.
  std::vector<std::pair<std::string, std::string>> overload_warnings;

  // The locals must have given their meanings back first
  // (free_all_local_names).
  void reset() {
    function_names.clear();
    global_names.clear();
    class_names.clear();
    locals_in_scope.clear();
    deactivated_locals.clear();
    string_index_of.clear();
    string_uses.clear();
    free_string_slots.clear();
    index_info.clear();
    alias_of.clear();
    overload_warnings.clear();
  }
};
compilation_tables T;

bool areas_allocated = false;
// True only when prolog was given a descriptor of zero or more. It decides whether epilog records
// the last lines of the file and whether the lexer's file is closed.
bool parsing_source = false;
char *compiled_name = nullptr;  // the main file's name (includes move current_file)

// Names get their meanings in the identifier table too, so that the lexer
// sees them as defined names.
void give_meaning(const char *name, int16_t ident_entry::*slot, int value,
                  int flags = FOA_GLOBAL_SCOPE) {
  ident_entry *p = find_or_add_ident(name, flags);
  // A slot of -1 means no meaning of this kind, and sem_value counts the kinds in use. Changing a
  // global from index 3 to 7 must therefore leave the count alone, or take_meaning could not bring
  // it back to zero.
  if (p->*slot == -1) p->sem_value++;
  p->*slot = static_cast<int16_t>(value);
}

// Undoes give_meaning for one kind of meaning. An unknown name or a slot already at -1 is left
// alone, so the count drops once at most.
void take_meaning(const char *name, int16_t ident_entry::*slot) {
  ident_entry *p = lookup_ident(name);
  if (p && p->*slot != -1) {
    p->*slot = -1;
    p->sem_value--;
  }
}

// Blocks that already exist are kept and only marked empty, so calling this again does not leak
// them.
void allocate_areas() {
  for (auto &a : mem_block) {
    if (!a.block) {
      a.block = static_cast<unsigned char *>(xalloc(START_BLOCK_SIZE));
      a.max_size = START_BLOCK_SIZE;
    }
    a.current_size = 0;
  }
  areas_allocated = true;
}

// Frees the raw bytes only. References to strings held in the areas must have been released or
// moved out before.
void free_areas() {
  for (auto &a : mem_block) {
    std::free(a.block);
    a.block = nullptr;
    a.current_size = a.max_size = 0;
  }
  areas_allocated = false;
}

// These return the start of an area as it is now; fetch it again after anything that may add a
// record to the same area.
uint16_t *flags_area() { return area_at<uint16_t>(A_FUNCTION_FLAGS, 0); }
runtime_function_u *entries_area() { return area_at<runtime_function_u>(A_RUNTIME_FUNCTIONS, 0); }
function_def *defs_area() { return area_at<function_def>(A_COMPILER_FUNCTIONS, 0); }
int num_defs() { return static_cast<int>(area_count<function_def>(A_COMPILER_FUNCTIONS)); }

// Extends four tables by one entry each: flags, run-time entries, index_info and alias_of. They
// must stay the same length, since one function index addresses them all. A null name gives an
// index that lookup_function cannot find, as overload_function needs for its aliases.
int new_function_index(const char *name) {
  int index = num_function_indices();
  auto *f = static_cast<uint16_t *>(allocate_in_mem_block(A_FUNCTION_FLAGS, sizeof(uint16_t)));
  *f = 0;
  auto *e = static_cast<runtime_function_u *>(
      allocate_in_mem_block(A_RUNTIME_FUNCTIONS, sizeof(runtime_function_u)));
  std::memset(e, 0, sizeof *e);
  // No inherited program, no definition yet, and a count of 1 for the index itself.
  T.index_info.push_back({nullptr, -1, 1});
  T.alias_of.push_back(-1);
  if (name) {
    T.function_names[name] = index;
    give_meaning(name, &ident_entry::function_slot, index);
  }
  return index;
}

// Appends a definition together with its A_ARGUMENT_INDEX entry, so both areas share one
// numbering. Modifiers are stripped from the type because they belong in the function's flags. The
// result is the definition's position, which is not its function index.
int new_definition(const char *name, int type, int index) {
  auto *d = static_cast<function_def *>(
      allocate_in_mem_block(A_COMPILER_FUNCTIONS, sizeof(function_def)));
  // The definition owns this reference until assemble moves it into the program or
  // release_area_contents frees it.
  d->name = make_shared_string(name);
  d->type = static_cast<uint16_t>(type & ~DECL_MODIFIER_MASK);
  d->function_index = static_cast<uint16_t>(index);
  d->address = 0;
  auto *a = static_cast<uint16_t *>(allocate_in_mem_block(A_ARGUMENT_INDEX, sizeof(uint16_t)));
  *a = NO_ARGUMENT_TYPES;
  return num_defs() - 1;
}

// Stores where the function's types start in A_ARGUMENT_TYPES and then appends them. With 5 types
// already recorded and 2 arguments, the index is 5 and the types go to 5 and 6. They are read from
// slots 0 upwards of type_of_locals, so the parameters must hold the first slots at this moment; a
// slot without a type counts as mixed.
void record_argument_types(int def, int num_args) {
  uint16_t *idx = area_at<uint16_t>(A_ARGUMENT_INDEX, static_cast<std::size_t>(def));
  if (!exact_types || num_args <= 0) {
    *idx = NO_ARGUMENT_TYPES;
    return;
  }
  *idx = static_cast<uint16_t>(area_count<uint16_t>(A_ARGUMENT_TYPES));
  for (int i = 0; i < num_args; ++i) {
    auto *t = static_cast<uint16_t *>(allocate_in_mem_block(A_ARGUMENT_TYPES, sizeof(uint16_t)));
    *t = static_cast<uint16_t>(i < static_cast<int>(type_of_locals.size()) ? type_of_locals[i]
                                                                           : TYPE_MIXED);
  }
}

std::string prog_display_name(const program *p) {
  return std::string("/") + (p && p->name ? p->name : "?");
}

// Serves as type_class_name during a compilation, so that messages can name classes still being
// collected. A null result is printed as "?".
const char *class_name_for_types(int class_index) {
  if (class_index < 0 ||
      static_cast<std::size_t>(class_index) >= area_count<class_def>(A_CLASS_DEF))
    return nullptr;
  return prog_string_at(
      area_at<class_def>(A_CLASS_DEF, static_cast<std::size_t>(class_index))->name);
}

}  // namespace

// --- areas and messages -----------------------------------------------------------

void *allocate_in_mem_block(int area, std::size_t n) {
  // Appends n uninitialised bytes to the area and returns their address; the caller has to fill
  // them in.
  mem_block_area &a = mem_block[area];
  if (!a.block) {
    a.max_size = START_BLOCK_SIZE;
    a.block = static_cast<unsigned char *>(xalloc(a.max_size));
    a.current_size = 0;
  }
  // The size doubles until the request fits. A block of 4096 bytes with 4000 in use that is asked
  // for 5000 more needs 9000, so it passes 8192 and grows to 16384.
  if (a.current_size + n > a.max_size) {
    std::size_t size = a.max_size;
    while (a.current_size + n > size) size *= 2;
    auto *p = static_cast<unsigned char *>(std::realloc(a.block, size));
    if (!p) fatal("Out of memory in allocate_in_mem_block.\n");
    a.block = p;
    a.max_size = size;
  }
  void *where = a.block + a.current_size;
  a.current_size += n;
  return where;
}

void compile_error(const char *message) {
  // Past the limit a message is no longer kept, but yyerror still hears of the error.
  if (num_parse_error < MAX_LOGGED_PARSE_ERRORS) compile_messages.emplace_back(message);
  yyerror(message);
}

void compile_warning(const char *message) {
  if (current_pragmas() & PRAGMA_WARNINGS)
    compile_messages.emplace_back(std::string("Warning: ") + message);
  yywarn(message);
}

int extra_pragmas = 0;
int current_pragmas() { return pragmas | extra_pragmas; }

// --- functions --------------------------------------------------------------------

int lookup_function(const char *name) {
  auto it = T.function_names.find(name);
  return it == T.function_names.end() ? -1 : it->second;
}

// No range check is made, and the pointer is good only until the next function index is created.
uint16_t *function_flags_of(int index) { return flags_area() + index; }
int num_function_indices() { return static_cast<int>(area_count<uint16_t>(A_FUNCTION_FLAGS)); }

// Null for an index out of range, for one without a definition and for one whose definition lies
// in an inherited program.
function_def *own_function_def(int index) {
  if (index < 0 || index >= num_function_indices() || T.index_info[index].prog) return nullptr;
  int d = T.index_info[index].def_index;
  return d >= 0 ? defs_area() + d : nullptr;
}

// For an inherited function def_index counts in the defining program's own table, not in
// A_COMPILER_FUNCTIONS, so the two cases must be kept apart.
int function_type_of(int index) {
  if (index < 0 || index >= num_function_indices()) return TYPE_UNKNOWN;
  const function_index_info &info = T.index_info[index];
  if (!info.prog) {
    function_def *d = own_function_def(index);
    return d ? d->type : TYPE_UNKNOWN;
  }
  return info.prog->function_defs[info.def_index].type;
}

int function_num_args_of(int index) {
  if (index < 0 || index >= num_function_indices()) return 0;
  if (!T.index_info[index].prog) return entries_area()[index].def.num_arg;
  const function_index_info &info = T.index_info[index];
  // The entry here holds an inherit number and an index instead of argument counts, so the count
  // has to come from the defining program, looked up under that program's own function index.
  int fi = info.prog->function_defs[info.def_index].function_index;
  runtime_function_u e = find_func_entry(info.prog, fi);
  return e.def.num_arg;
}

// Reserves an index for a name that has no definition yet. FUNC_UNDEFINED lets define_new_function
// or an inherited definition fill the same index later, and the unknown type keeps the prototype
// checks from comparing against it.
int declare_undefined_function(const char *name) {
  int index = new_function_index(name);
  flags_area()[index] = FUNC_UNDEFINED | FUNC_PROTOTYPE;
  int def = new_definition(name, TYPE_UNKNOWN, index);
  T.index_info[index].def_index = def;
  entries_area()[index].def.def_index = static_cast<uint16_t>(def);
  return index;
}

// Enters a definition or a prototype and returns its function index, or -1 if it is refused. A
// known name keeps its index, so uses already resolved to that index reach the new definition. Own
// definitions reuse their record; replacing an inherited function makes a new record under the old
// index.
int define_new_function(const char *name, int num_args, int num_locals, int flags, int type) {
  int index = lookup_function(name);
  int def = -1;
  bool is_prototype = (flags & FUNC_PROTOTYPE) != 0;
  if (index >= 0) {
    uint16_t old = flags_area()[index];
    bool own = T.index_info[index].prog == nullptr;
    // Inherited copies carry FUNC_UNDEFINED until assemble, which is what lets a program override
    // them. A prototype must be entered with that flag as well, or the definition that follows it
    // would be refused here.
    if (!(old & FUNC_UNDEFINED) && !is_prototype) {
      compile_error((std::string("Redeclaration of function ") + name + ".").c_str());
      return -1;
    }
    // Chiefly meets inherited nomask functions, which passed the test above because they are still
    // marked undefined. A nomask prototype may be completed.
    if ((old & DECL_NOMASK) && !(old & FUNC_PROTOTYPE) && !is_prototype) {
      compile_error(
          (std::string("Illegal to redefine 'nomask' function \"") + name + "\"").c_str());
      return -1;
    }
    // Mismatches are reported, but the definition is still entered below, so parsing can go on
    // with a usable index. Varargs in the prototype waives the argument count.
    if (exact_types && own && (old & FUNC_PROTOTYPE)) {
      function_def *d = own_function_def(index);
      if (d && d->type != TYPE_UNKNOWN && !is_prototype) {
        if (entries_area()[index].def.num_arg != num_args && !(old & DECL_VARARGS))
          compile_error("Number of arguments disagrees with previous definition.");
        if (!(old & FUNC_STRICT_TYPES))
          compile_error("Called function not compiled with type testing.");
        int new_type = type & ~DECL_MODIFIER_MASK;
        if (d->type != new_type)
          compile_warning(
              ("Return type doesn't match prototype " + get_two_types(new_type, d->type)).c_str());
      }
    }
    if (is_prototype) return index;  // a new prototype changes nothing
    // The program's own definition settles which inherited one would win, so the warnings held
    // back for this name are dropped.
    if (current_pragmas() & PRAGMA_WARNINGS) {
      T.overload_warnings.erase(
          std::remove_if(T.overload_warnings.begin(), T.overload_warnings.end(),
                         [&](const auto &w) { return w.first == name; }),
          T.overload_warnings.end());
    }
    // Reusing the record keeps one definition per own function, where a second would leave the
    // prototype's behind. An inherited function has no record here to reuse.
    if (own && T.index_info[index].def_index >= 0) {
      def = T.index_info[index].def_index;
      function_def *d = defs_area() + def;
      d->type = static_cast<uint16_t>(type & ~DECL_MODIFIER_MASK);
    } else {
      def = new_definition(name, type, index);
    }
  } else {
    index = new_function_index(name);
    def = new_definition(name, type, index);
  }
  // The modifiers stripped from the stored type end up here, beside the function flags.
  int f = flags | (type & DECL_MODIFIER_MASK);
  if (exact_types) f |= FUNC_STRICT_TYPES;
  flags_area()[index] = static_cast<uint16_t>(f);
  // Clearing the program makes the index our own. The count falls back to 1 even if aliases exist,
  // which does no harm: assemble follows an alias whenever its target is not inherited.
  T.index_info[index] = {nullptr, def, 1};
  // Writing the def half replaces any inherit data, as both halves share the same storage.
  runtime_function_u &e = entries_area()[index];
  e.def.num_arg = static_cast<uint8_t>(num_args);
  e.def.num_local = static_cast<uint8_t>(num_locals);
  e.def.def_index = static_cast<uint16_t>(def);
  function_def *d = defs_area() + def;
  d->function_index = static_cast<uint16_t>(index);
  d->address = 0;
  record_argument_types(def, num_args);
  return index;
}

// --- variables --------------------------------------------------------------------

int num_variables() { return static_cast<int>(area_count<variable_entry>(A_VAR_TEMP)); }

// Covers inherited and own variables under one numbering and returns null outside it. The pointer
// lasts until the next variable is defined.
const variable_entry *variable_entry_at(int index) {
  if (index < 0 || index >= num_variables()) return nullptr;
  return area_at<variable_entry>(A_VAR_TEMP, static_cast<std::size_t>(index));
}

int lookup_global_variable(const char *name) {
  auto it = T.global_names.find(name);
  return it == T.global_names.end() ? -1 : it->second;
}

// Gives the variable the next index even if the name exists, so that inherited numbering stays
// whole. If the earlier x at index 2 is not static, a second x at index 5 becomes static and only
// index 2 remains unmarked.
void define_variable(const char *name, int type, int hidden) {
  int index = num_variables();
  int earlier = lookup_global_variable(name);
  if (earlier >= 0) {
    int et = variable_entry_at(earlier)->type;
    if (et & DECL_NOMASK)
      compile_error(
          (std::string("Illegal to redefine 'nomask' variable \"") + name + "\"").c_str());
    // An object's saved state must never hold two variables of one name.
    if (!(et & DECL_STATIC)) type |= DECL_STATIC;
  }
  if (hidden) type |= NAME_HIDDEN;
  auto *v =
      static_cast<variable_entry *>(allocate_in_mem_block(A_VAR_TEMP, sizeof(variable_entry)));
  v->name = make_shared_string(name);
  v->type = static_cast<uint16_t>(type);
  // A hidden variable takes storage but does not take a name away from an earlier visible one. If
  // the name is new, it is entered even when hidden.
  if (earlier < 0 || !hidden) {
    T.global_names[name] = index;
    give_meaning(name, &ident_entry::global_slot, index);
  }
}

// Own variables are recorded twice: in A_VAR_TEMP, numbered along with the inherited ones, and in
// A_VAR_NAME and A_VAR_TYPE, which become the program's own tables. Each name entry holds a
// reference of its own.
void define_new_variable(const char *name, int type) {
  var_defined = 1;
  define_variable(name, type, 0);
  auto *n = static_cast<char **>(allocate_in_mem_block(A_VAR_NAME, sizeof(char *)));
  *n = make_shared_string(name);
  // Read back rather than taken from the argument, because define_variable may have added
  // DECL_STATIC.
  auto *t = static_cast<uint16_t *>(allocate_in_mem_block(A_VAR_TYPE, sizeof(uint16_t)));
  *t = static_cast<uint16_t>(variable_entry_at(num_variables() - 1)->type);
}

// --- inheritance ------------------------------------------------------------------

int num_inherits_so_far() { return static_cast<int>(area_count<inherit>(A_INHERITS)); }
const inherit *inherit_at(int index) {
  return area_at<inherit>(A_INHERITS, static_cast<std::size_t>(index));
}

// Walks the inherits depth first, adding their variables before those of prog itself. Only the
// start of the whole run is recorded, in variable_index_offset, so this order decides where each
// variable lies within it. Modifiers gather on the way down.
void copy_variables(program *prog, int modifiers) {
  for (int i = 0; i < prog->num_inherits; ++i)
    copy_variables(prog->inherits[i].prog, modifiers | prog->inherits[i].type_mod);
  for (int i = 0; i < prog->num_variables_defined; ++i) {
    int own = prog->variable_types[i];
    int t = own | modifiers;
    // Public wins over private from either side. Hiding depends only on the variable's own private
    // flag: a private inherit makes an open variable private here without hiding it, and a public
    // inherit does not unhide a private one.
    if ((own | modifiers) & DECL_PUBLIC) t &= ~DECL_PRIVATE;
    define_variable(prog->variable_names[i], t & ~NAME_HIDDEN, (own & DECL_PRIVATE) ? 1 : 0);
  }
}

// Appends the inherited classes and renumbers the class types among their members. The offset is
// taken before the first is added: with 3 classes present, inherited class 1 becomes 4, and a
// member type 0x41 becomes 0x44. Any array bit is kept.
void copy_structures(program *prog) {
  int class_offset = static_cast<int>(area_count<class_def>(A_CLASS_DEF));
  for (int c = 0; c < prog->num_classes; ++c) {
    const class_def &cd = prog->classes[c];
    const char *name = prog->strings[cd.name];
    if (lookup_class(name) >= 0) {
      compile_error((std::string("Illegal to redefine class ") + name).c_str());
      continue;
    }
    int ci = define_new_class(name);
    if (ci < 0) continue;
    for (int m = 0; m < cd.size; ++m) {
      const class_member_entry &me = prog->class_members[cd.index + m];
      int t = me.type;
      if (t & TYPE_MOD_CLASS)
        t = (t & ~TYPE_CLASS_INDEX_MASK) | ((t & TYPE_CLASS_INDEX_MASK) + class_offset);
      add_class_member(ci, prog->strings[me.name], t);
    }
  }
}

namespace {

// Set by add_inherit before it copies functions; the entries made meanwhile store it to say which
// inherit they came through.
int current_inherit_number = 0;

// Derives a copy's flags from the inherited ones. FUNC_UNDEFINED is a temporary mark that allows
// overriding, and assemble removes it from real functions. Hiding looks at the inherited private
// flag before the inherit's modifiers are applied, so it survives even when public clears the
// private bit.
void set_copy_flags(int index, uint16_t pflags, int modifiers) {
  int f = (pflags & 0x7f4e) | FUNC_DEF_BY_INHERIT | FUNC_UNDEFINED;
  if (pflags & DECL_PRIVATE) f |= NAME_HIDDEN;
  f |= modifiers;
  if ((modifiers | pflags) & DECL_PUBLIC) f &= ~DECL_PRIVATE;
  flags_area()[index] = static_cast<uint16_t>(f);
}

// Two different positions are stored. The entry holds the index within prog, the directly
// inherited program; index_info points at the program that holds the definition, which may lie
// deeper.
void copy_function(program *prog, int pi, const program *defprog, const function_def *def,
                   int modifiers) {
  int index = new_function_index(def->name);
  set_copy_flags(index, prog->function_flags[pi], modifiers);
  runtime_function_u &e = entries_area()[index];
  e.inh.inherit = static_cast<uint16_t>(current_inherit_number);
  e.inh.function_index = static_cast<uint16_t>(pi);
  T.index_info[index] = {const_cast<program *>(defprog),
                         static_cast<int>(def - defprog->function_defs), 1};
}

bool is_real_definition(uint16_t f) {
  return !(f & (FUNC_UNDEFINED | FUNC_ALIAS | FUNC_PROTOTYPE));
}

// Resolves an inherited function whose name is already taken at index b. Among inherited
// definitions the later one wins: b is redirected to it, and the incoming function's own index
// becomes an alias of b. A definition the program has already made itself is left in place.
void overload_function(int b, program *prog, int pi, const program *defprog,
                       const function_def *def, int modifiers) {
  // Copied by value, since new_function_index below may move the area and the old flags are needed
  // after b is rewritten.
  uint16_t fb = flags_area()[b];
  uint16_t pflags = prog->function_flags[pi];
  bool own_prototype = T.index_info[b].prog == nullptr && (fb & FUNC_PROTOTYPE);
  if ((fb & DECL_NOMASK) && !(fb & (FUNC_PROTOTYPE | FUNC_ALIAS)) && !own_prototype &&
      is_real_definition(pflags))
    compile_error(
        (std::string("Illegal to redefine 'nomask' function \"") + def->name + "\"").c_str());

  // The incoming index stays reachable as an alias of b.
  int a = new_function_index(nullptr);
  flags_area()[a] = FUNC_ALIAS | FUNC_INHERITED;
  entries_area()[a].inh.inherit = static_cast<uint16_t>(current_inherit_number);
  entries_area()[a].inh.function_index = static_cast<uint16_t>(pi);
  T.index_info[a] = {const_cast<program *>(defprog), static_cast<int>(def - defprog->function_defs),
                     1};
  T.alias_of[a] = b;
  // Tells assemble that another index stands for b.
  ++T.index_info[b].count;

  // The details of the earlier definition must be gathered before b is overwritten, or the warning
  // would name the new definition twice.
  program *earlier_def = T.index_info[b].prog;
  bool earlier_inherited_real = earlier_def && (fb & FUNC_DEF_BY_INHERIT) &&
                                !(fb & (FUNC_PROTOTYPE | FUNC_ALIAS)) &&
                                !(fb & (DECL_PRIVATE | NAME_HIDDEN));
  std::string via_earlier;
  if (earlier_inherited_real) {
    const inherit *bi = inherit_at(entries_area()[b].inh.inherit);
    if (bi->prog != earlier_def) via_earlier = " (via " + prog_display_name(bi->prog) + ")";
  }

  // Prototypes and undefined functions do not displace what b holds. When b was only a prototype
  // of this program, its record is marked dropped so that assemble leaves it out.
  if ((fb & FUNC_UNDEFINED) && is_real_definition(pflags)) {
    if (own_prototype && T.index_info[b].def_index >= 0)
      defs_area()[T.index_info[b].def_index].address = ADDRESS_DROPPED;
    set_copy_flags(b, pflags, modifiers);
    entries_area()[b].inh.inherit = static_cast<uint16_t>(current_inherit_number);
    entries_area()[b].inh.function_index = static_cast<uint16_t>(pi);
    T.index_info[b].prog = const_cast<program *>(defprog);
    T.index_info[b].def_index = static_cast<int>(def - defprog->function_defs);
  }

  // Held back rather than issued, because an own definition later in the source makes it
  // pointless. Private and hidden functions on either side raise no conflict.
  if ((current_pragmas() & PRAGMA_WARNINGS) && earlier_inherited_real &&
      is_real_definition(pflags) && !(pflags & (DECL_PRIVATE | NAME_HIDDEN))) {
    std::string w = std::string(def->name) + "() inherited from both " + prog_display_name(defprog);
    if (defprog != prog) w += " (via " + prog_display_name(prog) + ")";
    w += " and " + prog_display_name(earlier_def) + via_earlier;
    w += "; using the definition in " + prog_display_name(prog) + ".";
    T.overload_warnings.emplace_back(def->name, w);
  }
}

}  // namespace

// Gives every function of prog that has a definition an index here, and returns the index of its
// variable initialiser within prog, or -1. The initialiser is not copied: each program has its
// own, to be called rather than overridden.
int copy_functions(program *prog, int modifiers) {
  int init = -1;
  int n = prog->num_functions;
  // Looking at the last definition is enough, since assemble sorts names starting with '#' behind
  // all others.
  if (prog->num_function_defs > 0 &&
      std::strcmp(prog->function_defs[prog->num_function_defs - 1].name, "#global_init#") == 0) {
    init = prog->function_defs[prog->num_function_defs - 1].function_index;
  }
  for (int i = 0; i < n; ++i) {
    // A skipped function gets no index, so any after it would not lie at offset plus i;
    // is_plain_copy checks for this.
    if (i == init) continue;
    const program *defprog = nullptr;
    const function_def *def = find_function_definition(prog, i, &defprog);
    if (!def) continue;
    int b = lookup_function(def->name);
    if (b < 0)
      copy_function(prog, i, defprog, def, modifiers);
    else
      overload_function(b, prog, i, defprog, def, modifiers);
  }
  return init;
}

// Copies a program's variables, classes and functions into the current tables and returns the
// number of the inherit. No reference to prog is taken here; assemble takes one once the new
// program exists.
int add_inherit(program *prog, int modifiers) {
  auto *inh = static_cast<inherit *>(allocate_in_mem_block(A_INHERITS, sizeof(inherit)));
  inh->prog = prog;
  // Both offsets must be read before anything is copied, as they mark where this inherit's
  // functions and variables begin.
  inh->function_index_offset = static_cast<uint16_t>(num_function_indices());
  inh->variable_index_offset = static_cast<uint16_t>(num_variables());
  inh->type_mod = static_cast<uint16_t>(modifiers);
  int number = num_inherits_so_far() - 1;
  current_inherit_number = number;
  copy_variables(prog, modifiers);
  copy_structures(prog);
  int init = copy_functions(prog, modifiers);
  // The call is generated under prog's own index for the initialiser, together with the inherit
  // number, since the function has no index in this program.
  if (init >= 0) i_generate_inherited_init_call(number, init);
  return number;
}

// --- classes ----------------------------------------------------------------------

int lookup_class(const char *name) {
  auto it = T.class_names.find(name);
  return it == T.class_names.end() ? -1 : it->second;
}

// Returns the class's index, or -1 after an error. Indices 0 to 31 fit into a class type, so the
// test refuses the 33rd class.
int define_new_class(const char *name) {
  if (lookup_class(name) >= 0) {
    compile_error((std::string("Illegal to redefine class ") + name).c_str());
    return -1;
  }
  // A class type carries its class's index in the bits below the array bit.
  if (area_count<class_def>(A_CLASS_DEF) > static_cast<std::size_t>(TYPE_CLASS_INDEX_MASK)) {
    compile_error(
        (std::string("Too many classes: at most 32 in one program, inherited ones included (") +
         name + ")")
            .c_str());
    return -1;
  }
  auto *c = static_cast<class_def *>(allocate_in_mem_block(A_CLASS_DEF, sizeof(class_def)));
  c->name = static_cast<uint16_t>(store_prog_string(make_shared_string(name)));
  c->size = 0;
  // Marks where the members will start. They are stored as one run, so all members of a class must
  // be added before the next class is defined.
  c->index = static_cast<uint16_t>(area_count<class_member_entry>(A_CLASS_MEMBER));
  c->pad = 0;
  int index = static_cast<int>(area_count<class_def>(A_CLASS_DEF)) - 1;
  T.class_names[name] = index;
  give_meaning(name, &ident_entry::class_slot, index);
  return index;
}

// The member goes to the end of the common area, and only the size says whose it is, so
// class_index must be the class defined last.
void add_class_member(int class_index, const char *name, int type) {
  auto *m = static_cast<class_member_entry *>(
      allocate_in_mem_block(A_CLASS_MEMBER, sizeof(class_member_entry)));
  m->name = static_cast<uint16_t>(store_prog_string(make_shared_string(name)));
  m->type = static_cast<uint16_t>(type);
  ++area_at<class_def>(A_CLASS_DEF, static_cast<std::size_t>(class_index))->size;
}

// Returns the member's position within its class, not in the common area, or -1 if the class or
// the name is unknown. The type is stored only if a pointer is given.
int lookup_class_member(int class_index, const char *name, int *type) {
  if (class_index < 0 ||
      static_cast<std::size_t>(class_index) >= area_count<class_def>(A_CLASS_DEF))
    return -1;
  const class_def *c = area_at<class_def>(A_CLASS_DEF, static_cast<std::size_t>(class_index));
  for (int i = 0; i < c->size; ++i) {
    const class_member_entry *m =
        area_at<class_member_entry>(A_CLASS_MEMBER, c->index + static_cast<std::size_t>(i));
    if (std::strcmp(prog_string_at(m->name), name) == 0) {
      if (type) *type = m->type;
      return i;
    }
  }
  return -1;
}

// --- program strings --------------------------------------------------------------

int num_prog_strings() { return static_cast<int>(area_count<char *>(A_STRINGS)); }

char *prog_string_at(int index) {
  if (index < 0 || index >= num_prog_strings()) return nullptr;
  return *area_at<char *>(A_STRINGS, static_cast<std::size_t>(index));
}

// Takes over the caller's reference: it goes into the table, or is released if the string is there
// already. Strings are matched by address, which works because equal shared strings are the same
// pointer. Each call counts as one use, to be undone by one free_prog_string.
int store_prog_string(char *shared) {
  auto it = T.string_index_of.find(shared);
  if (it != T.string_index_of.end()) {
    ++T.string_uses[static_cast<std::size_t>(it->second)];
    free_string(shared);  // the table keeps one reference
    return it->second;
  }
  int index;
  // Filling a gap leaves the other indices as they are, which matters because types, classes and
  // code refer to strings by index.
  if (!T.free_string_slots.empty()) {
    index = *T.free_string_slots.begin();
    T.free_string_slots.erase(T.free_string_slots.begin());
    *area_at<char *>(A_STRINGS, static_cast<std::size_t>(index)) = shared;
    T.string_uses[static_cast<std::size_t>(index)] = 1;
  } else {
    auto *p = static_cast<char **>(allocate_in_mem_block(A_STRINGS, sizeof(char *)));
    *p = shared;
    index = num_prog_strings() - 1;
    T.string_uses.push_back(1);
  }
  T.string_index_of[shared] = index;
  return index;
}

// Takes back one use and removes the string with the last. Bad indices and slots already freed are
// reported and otherwise ignored.
void free_prog_string(int index) {
  if (index < 0 || index >= num_prog_strings()) {
    debug_message("free_prog_string: index out of range.\n");
    return;
  }
  char *s = prog_string_at(index);
  if (!s || T.string_uses[static_cast<std::size_t>(index)] <= 0) {
    debug_message("free_prog_string: string not in prog table.\n");
    return;
  }
  if (--T.string_uses[static_cast<std::size_t>(index)] > 0) return;
  // The address must leave the map along with the string, or a later string at the same address
  // would be mistaken for this one.
  T.string_index_of.erase(s);
  free_string(s);
  *area_at<char *>(A_STRINGS, static_cast<std::size_t>(index)) = nullptr;
  if (index == num_prog_strings() - 1) {
    // The table shrinks past every freed slot at its end.
    int n = index;
    while (n > 0 && prog_string_at(n - 1) == nullptr) {
      T.free_string_slots.erase(n - 1);
      // With five slots of which 2 and 3 are free, freeing slot 4 leaves n at 2. The slots cut off
      // must leave the free set too, or they would be handed out beyond the end of the table.
      --n;
    }
    mem_block[A_STRINGS].current_size = static_cast<std::size_t>(n) * sizeof(char *);
    T.string_uses.resize(static_cast<std::size_t>(n));
  } else {
    T.free_string_slots.insert(index);
  }
}

// --- locals -----------------------------------------------------------------------

int add_local_name(const char *name, int type) {
  if (max_num_locals >= MAX_LOCALS) {
    compile_error("Too many local variables");
    return -1;
  }
  int slot = max_num_locals++;
  if (static_cast<int>(type_of_locals.size()) <= slot)
    type_of_locals.resize(static_cast<std::size_t>(slot) + 1);
  type_of_locals[static_cast<std::size_t>(slot)] = type;
  T.locals_in_scope.push_back({name, slot});
  give_meaning(name, &ident_entry::local_slot, slot, FOA_NEEDS_MALLOC);
  ++current_number_of_locals;
  return slot;
}

int lookup_local(const char *name) {
  // Searched from the newest, so an inner local is found before an outer one of the same name.
  for (auto it = T.locals_in_scope.rbegin(); it != T.locals_in_scope.rend(); ++it)
    if (it->name == name) return it->slot;
  return -1;
}

// Ends the scope of the newest n locals, or of as many as there are. Their slots and types stay
// reserved.
void pop_n_locals(int n) {
  while (n-- > 0 && !T.locals_in_scope.empty()) {
    take_meaning(T.locals_in_scope.back().name.c_str(), &ident_entry::local_slot);
    T.locals_in_scope.pop_back();
    --current_number_of_locals;
  }
}

// Also starts the slots again at 0, so it belongs at the end of a function, after its argument
// types and slot count have been used.
void free_all_local_names() {
  pop_n_locals(static_cast<int>(T.locals_in_scope.size()));
  current_number_of_locals = 0;
  max_num_locals = 0;
  type_of_locals.clear();
}

// Sets the current locals aside and starts an empty set with slots from 0. The saved sets form a
// stack, so calls may nest if each is matched by reactivate_current_locals.
void deactivate_current_locals() {
  T.deactivated_locals.push_back(
      {T.locals_in_scope, type_of_locals, current_number_of_locals, max_num_locals});
  for (const local_name &l : T.locals_in_scope)
    take_meaning(l.name.c_str(), &ident_entry::local_slot);
  T.locals_in_scope.clear();
  type_of_locals.clear();
  current_number_of_locals = 0;
  max_num_locals = 0;
}

// Restores the set saved last and does nothing if there is none. The inner locals must have been
// freed before, because the list is overwritten without taking their meanings back.
void reactivate_current_locals() {
  if (T.deactivated_locals.empty()) return;
  saved_locals &s = T.deactivated_locals.back();
  T.locals_in_scope = std::move(s.names);
  for (const local_name &l : T.locals_in_scope)
    give_meaning(l.name.c_str(), &ident_entry::local_slot, l.slot, FOA_NEEDS_MALLOC);
  type_of_locals = std::move(s.types);
  current_number_of_locals = s.current;
  max_num_locals = s.max;
  T.deactivated_locals.pop_back();
}

// Reserves capacity only; the size, and with it the range of valid slots, does not change.
void reallocate_locals() { type_of_locals.reserve(type_of_locals.size() + MAX_LOCALS); }

// --- line information -------------------------------------------------------------

void save_file_info(int file_id, int lines) {
  auto *p = static_cast<uint16_t *>(allocate_in_mem_block(A_FILE_INFO, 2 * sizeof(uint16_t)));
  p[0] = static_cast<uint16_t>(lines);
  p[1] = static_cast<uint16_t>(file_id);
}

// Returns the string index plus one, so that 0 is never a file id. Included files are also listed
// in A_INCLUDES, each name followed by its zero byte; the main file is not.
int add_program_file(const char *name, int is_main) {
  if (!is_main) {
    std::size_t n = std::strlen(name) + 1;
    std::memcpy(allocate_in_mem_block(A_INCLUDES, n), name, n);
  }
  return store_prog_string(make_shared_string(name)) + 1;
}

// --- the whole compilation --------------------------------------------------------

namespace {

// The locals go first: taking their meanings back needs the list of those
// in scope.
void reset_compilation_state() {
  free_all_local_names();
  T.reset();
}

// Releases everything the areas hold references to.
void release_area_contents() {
  // After a successful assemble the areas whose references went into the program are empty, so
  // these loops find nothing there. After a failed compilation they free everything.
  for (int i = 0; i < num_defs(); ++i) free_string(defs_area()[i].name);
  for (int i = 0; i < num_prog_strings(); ++i)
    if (char *s = prog_string_at(i)) free_string(s);
  for (std::size_t i = 0; i < area_count<char *>(A_VAR_NAME); ++i)
    free_string(*area_at<char *>(A_VAR_NAME, i));
  // Freed even on success: the program takes the names in A_VAR_NAME, while these are separate
  // references.
  for (int i = 0; i < num_variables(); ++i) free_string(variable_entry_at(i)->name);
  mem_block[A_COMPILER_FUNCTIONS].current_size = 0;
  mem_block[A_STRINGS].current_size = 0;
  mem_block[A_VAR_NAME].current_size = 0;
  mem_block[A_VAR_TEMP].current_size = 0;
}

void end_compilation() {
  release_tree();
  scratch_destroy();
  free_all_local_names();
  // Comes after the locals' meanings are taken back, so that those names can count as unused.
  free_unused_identifiers();
  if (parsing_source) end_new_file();
  parsing_source = false;
  type_class_name = nullptr;
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
std::size_t align8(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

bool is_plain_copy(const std::vector<uint16_t> &flags,
                   const std::vector<runtime_function_u> &entries, const inherit *inhs, int num_inh,
                   int i) {
  if (!(flags[static_cast<std::size_t>(i)] & FUNC_INHERITED)) return false;
  const runtime_function_u &e = entries[static_cast<std::size_t>(i)];
  if (e.inh.inherit >= num_inh) return false;
  // True when the entry can be worked out from the index alone, so it need not be stored. Inherits
  // without functions share an offset with the next one: with offsets 0, 4 and 4, index 4 resolves
  // to inherit 2, so an entry naming inherit 1 must be stored.
  if (inhs[e.inh.inherit].function_index_offset + e.inh.function_index != i) return false;
  // find_func_entry locates a plain copy's inherit by binary search on the
  // offsets: the last inherit whose offset is not above i must be this one.
  int k = num_inh - 1;
  while (k > 0 && inhs[k].function_index_offset > i) --k;
  return k == e.inh.inherit;
}

// Builds the function map: returns the compact/direct entries and fills hdr and map.
std::vector<runtime_function_u> compress_function_tables(
    const std::vector<uint16_t> &flags, const std::vector<runtime_function_u> &entries,
    const inherit *inhs, int num_inh, function_map_header &hdr, std::vector<uint8_t> &map) {
  // Indices fall into plain ones that need no entry, a mapped stretch with one byte each, and a
  // direct part from bound on. Take plain, plain, other, plain, plain, other: bound is 5, first is
  // 2, the map is one byte holding 0, and the stored entries are those of 2 and 5.
  int n = static_cast<int>(flags.size());
  std::vector<bool> plain(static_cast<std::size_t>(n));
  int k = -1;
  for (int i = 0; i < n; ++i) {
    plain[static_cast<std::size_t>(i)] = is_plain_copy(flags, entries, inhs, num_inh, i);
    if (plain[static_cast<std::size_t>(i)]) k = i;
  }
  int bound = k + 1;
  int first = bound;
  for (int i = 0; i < bound; ++i)
    if (!plain[static_cast<std::size_t>(i)]) {
      first = i;
      break;
    }
  // Finds the last stored index below the final plain one, so that the plain run behind it needs
  // no map bytes.
  int last_np = first - 1;
  for (int i = first; i < k; ++i)
    if (!plain[static_cast<std::size_t>(i)]) last_np = i;
  std::vector<runtime_function_u> out;
  map.clear();
  int covered_end = last_np + 1;  // one past the last covered index
  for (int x = first; x < covered_end; ++x) {
    if (plain[static_cast<std::size_t>(x)]) {
      map.push_back(FUNCTION_MAP_PLAIN);
      continue;
    }
    // A map byte can number no more compact entries than this. From here on every index, plain or
    // not, gets a direct entry.
    if (static_cast<int>(out.size()) == MAX_COMPACT_ENTRIES) {
      bound = x;
      covered_end = x;
      break;
    }
    map.push_back(static_cast<uint8_t>(out.size()));
    out.push_back(entries[static_cast<std::size_t>(x)]);
  }
  if (covered_end < first) covered_end = first;
  map.resize(static_cast<std::size_t>(covered_end - first));
  int compact = static_cast<int>(out.size());
  for (int i = bound; i < n; ++i) out.push_back(entries[static_cast<std::size_t>(i)]);
  hdr.bound = static_cast<uint16_t>(bound);
  hdr.first = static_cast<uint16_t>(first > bound ? bound : first);
  // Counts the plain indices below bound that lie outside the map. In the example above this is 5
  // - 1 = 4.
  hdr.tail = static_cast<uint16_t>(bound - static_cast<int>(map.size()));
  // Subtracted from a direct index to find its place behind the compact entries: 5 - 4 = 1 in the
  // example.
  hdr.direct_bias = static_cast<uint16_t>(bound - compact);
  return out;
}

program *assemble() {
  if (!T.overload_warnings.empty() && (current_pragmas() & PRAGMA_WARNINGS))
    for (auto &w : T.overload_warnings) compile_warning(w.second.c_str());

  // Must come before the error check and the size calculations, because it still adds to the areas
  // and may report errors.
  i_generate_final_program(0);
  if (have_initializers()) {
    int address = i_generate___INIT();
    int saved_exact = exact_types;
    // Any nonzero value will do here; it gives the initialiser FUNC_STRICT_TYPES whatever the
    // source chose.
    exact_types = TYPE_VOID;
    int index = define_new_function("#global_init#", 0, 0, 0, TYPE_VOID | DECL_PRIVATE);
    exact_types = saved_exact;
    if (function_def *d = own_function_def(index)) d->address = static_cast<uint32_t>(address);
  }
  if (num_parse_error) return nullptr;  // the code or a table outgrew its limits

  int nf = num_function_indices();
  // The steps below rewrite flags and entries in these copies, leaving the areas alone.
  std::vector<uint16_t> flags(flags_area(), flags_area() + nf);
  std::vector<runtime_function_u> entries(entries_area(), entries_area() + nf);

  // Inherited copies become inherited indices; aliases follow their target.
  for (int i = 0; i < nf; ++i) {
    uint16_t &f = flags[static_cast<std::size_t>(i)];
    if ((f & FUNC_DEF_BY_INHERIT) && (f & FUNC_UNDEFINED)) {
      // An inherited prototype stays undefined, while a real function loses the mark that allowed
      // it to be overridden.
      if (!(f & (FUNC_PROTOTYPE | FUNC_ALIAS))) f &= ~FUNC_UNDEFINED;
      f |= FUNC_INHERITED;
    }
  }
  for (int i = 0; i < nf; ++i) {
    int b = T.alias_of[static_cast<std::size_t>(i)];
    if (b < 0) continue;
    // Needs the final flags of the target, hence the separate loop after the one above. The alias
    // takes over the target's whole entry, so calling either index reaches the same function.
    if (!(flags[static_cast<std::size_t>(b)] & FUNC_INHERITED) ||
        T.index_info[static_cast<std::size_t>(b)].count > 1) {
      entries[static_cast<std::size_t>(i)] = entries[static_cast<std::size_t>(b)];
      flags[static_cast<std::size_t>(i)] = flags[static_cast<std::size_t>(b)] | FUNC_ALIAS;
    }
  }

  // Sort the own definitions: by name identity, '#' names after all others,
  // dropped definitions at the end (and then removed).
  int nd = num_defs();
  std::vector<int> order(static_cast<std::size_t>(nd));
  for (int i = 0; i < nd; ++i) order[static_cast<std::size_t>(i)] = i;
  function_def *defs = defs_area();
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const function_def &x = defs[a], &y = defs[b];
    bool dx = x.address == ADDRESS_DROPPED, dy = y.address == ADDRESS_DROPPED;
    // Dropped definitions sort last, so the first `kept` places are exactly those that go into the
    // program.
    if (dx != dy) return dy;
    bool hx = x.name[0] == '#', hy = y.name[0] == '#';
    if (hx != hy) return hy;
    return reinterpret_cast<uintptr_t>(x.name) < reinterpret_cast<uintptr_t>(y.name);
  });
  std::vector<int> new_pos(static_cast<std::size_t>(nd));
  int kept = 0;
  for (int i = 0; i < nd; ++i) {
    // Turns the sorted order into old position to new position: order 2, 0, 1 gives new_pos 1, 2,
    // 0.
    new_pos[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])] = i;
    if (defs[order[static_cast<std::size_t>(i)]].address != ADDRESS_DROPPED) ++kept;
  }
  for (int i = 0; i < nf; ++i)
    if (!(flags[static_cast<std::size_t>(i)] & FUNC_INHERITED)) {
      // Own entries still hold positions from before the sort. This has to happen before the
      // tables are compressed, which copies the entries. Inherited ones are skipped, as their
      // storage holds an inherit number instead.
      uint16_t &d = entries[static_cast<std::size_t>(i)].def.def_index;
      if (d < nd) d = static_cast<uint16_t>(new_pos[d]);
    }

  bool keep_types = (current_pragmas() & PRAGMA_SAVE_TYPES) != 0;
  int num_inh = num_inherits_so_far();
  const inherit *inhs = num_inh ? inherit_at(0) : nullptr;
  function_map_header hdr{};
  std::vector<uint8_t> map;
  std::vector<runtime_function_u> stored =
      compress_function_tables(flags, entries, inhs, num_inh, hdr, map);

  std::size_t code_size = mem_block[A_PROGRAM].current_size;
  int ns = num_prog_strings();
  int nv = static_cast<int>(area_count<char *>(A_VAR_NAME));
  int nc = static_cast<int>(area_count<class_def>(A_CLASS_DEF));
  int nm = static_cast<int>(area_count<class_member_entry>(A_CLASS_MEMBER));
  std::size_t nat = area_count<uint16_t>(A_ARGUMENT_TYPES);

  // Tables are padded to 8 bytes so that every pointer table is aligned.
  std::size_t size = align8(sizeof(program));
  std::size_t off_code = size;
  size += align8(code_size);
  std::size_t off_defs = size;
  size += align8(sizeof(function_def) * static_cast<std::size_t>(kept));
  std::size_t off_at = size, off_ati = size;
  if (keep_types) {
    size += align8(sizeof(uint16_t) * nat);
    off_ati = size;
    size += align8(sizeof(uint16_t) * static_cast<std::size_t>(kept));
  }
  std::size_t off_entries = size;
  size += align8(sizeof(runtime_function_u) * stored.size());
  std::size_t off_map = size;
  size += align8(sizeof(function_map_header) + map.size());
  std::size_t off_flags = size;
  size += align8(sizeof(uint16_t) * static_cast<std::size_t>(nf));
  std::size_t off_classes = size;
  size += align8(sizeof(class_def) * static_cast<std::size_t>(nc));
  std::size_t off_members = size;
  size += align8(sizeof(class_member_entry) * static_cast<std::size_t>(nm));
  std::size_t off_strings = size;
  size += align8(sizeof(char *) * static_cast<std::size_t>(ns));
  std::size_t off_vnames = size;
  size += align8(sizeof(char *) * static_cast<std::size_t>(nv));
  std::size_t off_vtypes = size;
  size += align8(sizeof(uint16_t) * static_cast<std::size_t>(nv));
  std::size_t off_inherits = size;
  size += align8(sizeof(inherit) * static_cast<std::size_t>(num_inh));

  auto *block = static_cast<unsigned char *>(xalloc(size));
  // Leaves the pointers of tables that are not saved, such as the argument types, null.
  std::memset(block, 0, size);
  auto *p = reinterpret_cast<program *>(block);
  p->name = compiled_name;  // the reference moves into the program
  compiled_name = nullptr;
  p->code = block + off_code;
  std::memcpy(p->code, mem_block[A_PROGRAM].block, code_size);
  p->code_size = static_cast<uint16_t>(code_size);

  p->function_defs = reinterpret_cast<function_def *>(block + off_defs);
  uint16_t *old_ati = area_at<uint16_t>(A_ARGUMENT_INDEX, 0);
  if (keep_types) {
    p->argument_types = reinterpret_cast<uint16_t *>(block + off_at);
    if (nat)
      std::memcpy(p->argument_types, mem_block[A_ARGUMENT_TYPES].block, sizeof(uint16_t) * nat);
    p->argument_type_index = reinterpret_cast<uint16_t *>(block + off_ati);
  }
  for (int i = 0; i < nd; ++i) {
    int src = order[static_cast<std::size_t>(i)];
    if (i < kept) {
      p->function_defs[i] = defs[src];
      // The index entries follow their definitions into sorted order. The types themselves can
      // stay where they are, since an entry holds a starting position.
      if (keep_types) p->argument_type_index[i] = old_ati[src];
    } else {
      // Dropped definitions do not enter the program, so their names are released here.
      free_string(defs[src].name);
    }
  }
  mem_block[A_COMPILER_FUNCTIONS].current_size = 0;  // names moved or released
  p->num_function_defs = static_cast<uint16_t>(kept);

  p->function_entries = reinterpret_cast<runtime_function_u *>(block + off_entries);
  if (!stored.empty())
    std::memcpy(p->function_entries, stored.data(), sizeof(runtime_function_u) * stored.size());
  p->function_map = reinterpret_cast<function_map_header *>(block + off_map);
  *p->function_map = hdr;
  if (!map.empty())
    std::memcpy(reinterpret_cast<unsigned char *>(p->function_map + 1), map.data(), map.size());
  p->function_flags = reinterpret_cast<uint16_t *>(block + off_flags);
  if (nf)
    std::memcpy(p->function_flags, flags.data(), sizeof(uint16_t) * static_cast<std::size_t>(nf));
  p->num_functions = static_cast<uint16_t>(nf);

  p->classes = reinterpret_cast<class_def *>(block + off_classes);
  if (nc)
    std::memcpy(p->classes, mem_block[A_CLASS_DEF].block,
                sizeof(class_def) * static_cast<std::size_t>(nc));
  p->class_members = reinterpret_cast<class_member_entry *>(block + off_members);
  if (nm)
    std::memcpy(p->class_members, mem_block[A_CLASS_MEMBER].block,
                sizeof(class_member_entry) * static_cast<std::size_t>(nm));
  p->num_classes = static_cast<uint16_t>(nc);

  p->strings = reinterpret_cast<char **>(block + off_strings);
  for (int i = 0; i < ns; ++i) {
    char *s = prog_string_at(i);
    // A slot freed in the middle of the table holds the empty string.
    p->strings[i] = s ? s : make_shared_string("");
  }
  // The references now belong to the program; emptying the area keeps release_area_contents from
  // freeing them again.
  mem_block[A_STRINGS].current_size = 0;
  p->num_strings = static_cast<uint16_t>(ns);

  p->variable_names = reinterpret_cast<char **>(block + off_vnames);
  if (nv)
    std::memcpy(p->variable_names, mem_block[A_VAR_NAME].block,
                sizeof(char *) * static_cast<std::size_t>(nv));
  mem_block[A_VAR_NAME].current_size = 0;
  p->variable_types = reinterpret_cast<uint16_t *>(block + off_vtypes);
  if (nv)
    std::memcpy(p->variable_types, mem_block[A_VAR_TYPE].block,
                sizeof(uint16_t) * static_cast<std::size_t>(nv));
  p->num_variables_defined = static_cast<uint16_t>(nv);
  p->num_variables_total = static_cast<uint16_t>(num_variables());

  p->inherits = num_inh ? reinterpret_cast<inherit *>(block + off_inherits) : nullptr;
  if (num_inh) std::memcpy(p->inherits, inhs, sizeof(inherit) * static_cast<std::size_t>(num_inh));
  p->num_inherits = static_cast<uint16_t>(num_inh);
  p->total_size = static_cast<uint32_t>(size);

  // Holds -1 if the program has no such function.
  int hb = lookup_function("heart_beat");
  p->heart_beat = hb;
  p->id_number = get_id_number();
  p->line_swap_index = -1;

  // Line information: size, address-table offset, file table, address table.
  std::size_t fi_bytes = mem_block[A_FILE_INFO].current_size;
  std::size_t at_bytes = mem_block[A_LINENUMBERS].current_size;
  std::size_t li_size = 2 * sizeof(uint16_t) + fi_bytes + at_bytes;
  li_size = (li_size + 1) & ~static_cast<std::size_t>(1);
  auto *li = static_cast<uint16_t *>(xalloc(li_size));
  std::memset(li, 0, li_size);
  li[0] = static_cast<uint16_t>(li_size);
  // Counted in 16-bit units from the start: two file entries take 8 bytes, so the address table
  // begins at 2 + 4 = 6.
  li[1] = static_cast<uint16_t>(2 + fi_bytes / 2);
  if (fi_bytes) std::memcpy(li + 2, mem_block[A_FILE_INFO].block, fi_bytes);
  if (at_bytes) std::memcpy(li + li[1], mem_block[A_LINENUMBERS].block, at_bytes);
  p->line_info = li;
  p->line_table = li + li[1];

  p->ref = 0;
  reference_prog(p, "epilog");
  // Keeps the inherited programs alive as long as this one. Nothing above returns after the block
  // is allocated, so a failed compilation takes no such references.
  for (int i = 0; i < num_inh; ++i) reference_prog(p->inherits[i].prog, "inheritance");
  total_num_prog_blocks++;
  total_prog_block_size += static_cast<int>(size);
  return p;
}

}  // namespace

// Clears what an earlier compilation left and sets up the tables. A negative fd means there is no
// source file for the lexer to open.
void prolog(int fd, const char *name) {
  num_parse_error = 0;
  global_modifiers = 0;
  var_defined = 0;
  exact_types = 0;
  if (inherit_file) {
    free_string(inherit_file);
    inherit_file = nullptr;
  }
  // Cleared here rather than in epilog, so the messages can be read after a compilation until the
  // next one starts.
  compile_messages.clear();
  reset_compilation_state();
  allocate_areas();
  i_initialize_parser();
  grammar_reset();
  type_class_name = class_name_for_types;
  if (current_file) free_string(current_file);
  current_file = make_shared_string(name);
  if (compiled_name) free_string(compiled_name);
  compiled_name = make_shared_string(name);
  add_program_file(name, 1);
  parsing_source = fd >= 0;
  // Done last, when the tables that the lexer and parser write to are ready.
  if (parsing_source) start_new_file(fd);
}

// Filled by epilog and valid until the next one; it carries what is needed for saving the program
// after the areas are gone.
compiled_save_info last_compile_save;

// Returns the finished program, or null after errors or when inherit_file is set. The cleanup
// below runs in both cases.
program *epilog() {
  if (parsing_source) {
    // The rest of the main file closes the file table.
    int lines = current_line - current_line_saved;
    if (lines > 0) save_file_info(current_file_id, lines);
  }
  program *p = nullptr;
  if (num_parse_error == 0 && !inherit_file) p = assemble();
  // A program translated to C is always saved (with the letter 'B').
  last_compile_save.wanted = p && ((current_pragmas() & PRAGMA_SAVE_BINARY) || c_translator);
  last_compile_save.includes.clear();
  last_compile_save.patches.clear();
  if (last_compile_save.wanted) {
    // Must be copied before free_areas. The explicit length keeps the zero bytes between the
    // names.
    last_compile_save.includes.assign(reinterpret_cast<const char *>(mem_block[A_INCLUDES].block),
                                      mem_block[A_INCLUDES].current_size);
    const uint16_t *patch = area_at<uint16_t>(A_PATCH, 0);
    last_compile_save.patches.assign(patch, patch + area_count<uint16_t>(A_PATCH));
  }
  release_area_contents();
  if (compiled_name) {
    free_string(compiled_name);
    compiled_name = nullptr;
  }
  if (current_file) {
    free_string(current_file);
    current_file = nullptr;
  }
  // The local names are given back while the identifier table still holds them; end_compilation
  // then drops unused identifiers.
  reset_compilation_state();
  free_areas();
  end_compilation();
  return p;
}

program *compile_file(int fd, const char *name) {
  // The tables are global, so a second compilation would overwrite the first. The test comes
  // before the guard exists, so a refused call does not clear the flag of the one running.
  if (compilation_in_progress) error("Object cannot be loaded during compilation.\n");
  compilation_in_progress = 1;
  struct guard {
    // Clears the flag on the normal return and also when an exception leaves the function, so
    // later compilations are not locked out.
    ~guard() { compilation_in_progress = 0; }
  } g;
  prolog(fd, name);
  // The result is not looked at; epilog goes by num_parse_error and inherit_file.
  yyparse();
  return epilog();
}
