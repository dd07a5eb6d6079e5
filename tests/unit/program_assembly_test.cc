// Program assembly: definitions, overloading and visibility across inherits,
// the initialiser function, the function map, program strings, locals, the
// compile errors of the assembly and the code generator's limits, and the
// full program dump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "compiler/generate.h"
#include "compiler/program.h"
#include "compiler/scratchpad.h"
#include "compiler/trees.h"
#include "bytecode/types.h"
#include "interpreter/disassembler.h"
#include "interpreter/errors.h"
#include "bytecode/instrs.h"
#include "values/stralloc.h"
#include "golden.h"

namespace {

// These short builders keep the trees in the tests readable. The instruction nodes are typed
// TYPE_MIXED, so a test that needs an exact operand type calls make_instr_byte_node itself.
parse_node *num(int v) { return make_number_node(v); }
parse_node *global(int n) { return make_instr_byte_node(F_GLOBAL, n, TYPE_MIXED); }
parse_node *global_lv(int n) { return make_instr_byte_node(F_GLOBAL_LVALUE, n, TYPE_MIXED); }
parse_node *local(int n) { return make_instr_byte_node(F_LOCAL, n, TYPE_MIXED); }
parse_node *ret(parse_node *v = nullptr) { return make_return_node(v); }
// The operands swap places here: callers write target then value, while the F_ASSIGN node takes
// the value as its left operand and the lvalue as its right.
parse_node *assign(parse_node *lv, parse_node *v) {
  return make_binary_node(F_ASSIGN, v, lv, TYPE_MIXED);
}
// Turns an expression into a statement by discarding its value. Without it each expression
// statement would leave its result behind on the stack.
parse_node *stmt(parse_node *e) { return insert_pop_value(e); }

// Compiles small programs from hand-built trees, with no source text or parser involved. The
// fixture owns each program that build() returns. Tests that call prolog() and epilog() themselves
// must free their own result.
class Assembly : public ::testing::Test {
 protected:
  void SetUp() override {
    findstring("");
    init_num_args();
    tree_line_override = 0;
    extra_pragmas = 0;
  }
  void TearDown() override {
    // Frees in reverse order of building, so an inheriting program goes before the programs it
    // inherits from.
    for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) free_prog(*it, 1);
    extra_pragmas = 0;
    // Some bodies switch type checking on and clear it themselves. Clearing it again here keeps a
    // body that returned early from affecting the next test.
    exact_types = 0;
    tree_line_override = -1;
  }
  // Compiles a program from trees built by `body` between prolog and epilog.
  program *build(const char *name, const std::function<void()> &body) {
    // prolog() must come first because it opens the compilation that the define_, store_ and
    // generate_ calls in the body work on. epilog() closes it and yields null when an error was
    // reported.
    prolog(-1, name);
    body();
    program *p = epilog();
    // Copied after epilog() so that messages raised during final assembly are included. Each build
    // replaces the previous list, so a test must check messages_ before it builds again.
    messages_ = compile_messages;
    // A failed build returns null and leaves nothing to free.
    if (p) programs_.push_back(p);
    return p;
  }
  // Defines a function and generates its code in one step. The last two parameters are type then
  // flags, the reverse of define_new_function, which takes flags before type.
  static int function(const char *name, int nargs, int nlocals, parse_node *tree,
                      int type = TYPE_MIXED, int flags = 0) {
    int f = define_new_function(name, nargs, nlocals, flags, type);
    // The generator gets arguments and locals as one count because they share one slot numbering:
    // with nargs 1, local(0) is the argument.
    int address = generate_function(tree, nargs + nlocals);
    // The address is known after generation, so it is filled in afterwards. The test for null
    // covers a definition that was refused, where f is -1.
    if (function_def *d = own_function_def(f)) d->address = static_cast<uint32_t>(address);
    return f;
  }
  // Translates a name to a function index, or -1 if the program does not define it. The definition
  // table is sorted by name, so a position in it differs from the function index that calls and
  // flags use.
  static int index_in(const program *p, const char *name) {
    int d = lookup_function_def(p, name);
    return d < 0 ? -1 : p->function_defs[d].function_index;
  }
  // The program that holds the code of function index i.
  static const program *defining(const program *p, int i) {
    // find_function_definition reports the owning program through its last argument. The
    // definition it returns is not needed here.
    const program *dp = nullptr;
    find_function_definition(p, i, &dp);
    return dp;
  }
  std::vector<program *> programs_;
  std::vector<std::string> messages_;
};

// a.c: int v = 5; int f() { return v; } void g() { }
program *build_a(const std::function<program *(const char *, const std::function<void()> &)> &b) {
  // The builder arrives as a callback because build() is a protected member of the fixture, which
  // a free function cannot call.
  return b("a.c", [] {
    define_new_variable("v", TYPE_INT);
    // v is the first variable of the program, so it has global slot 0 both here and in the body of
    // f.
    generate_initializer(stmt(assign(global_lv(0), num(5))));
    int f = define_new_function("f", 0, 0, 0, TYPE_INT);
    own_function_def(f)->address = static_cast<uint32_t>(generate_function(ret(global(0)), 0));
    int g = define_new_function("g", 0, 0, 0, TYPE_VOID);
    own_function_def(g)->address = static_cast<uint32_t>(generate_function(ret(), 0));
  });
}

TEST_F(Assembly, InitialiserFunctionOnlyWithInitialisers) {
  // No variable has an initialiser, so the function count stays at 1: nothing is added beside f.
  program *plain = build("plain.c", [] { function("f", 0, 0, ret()); });
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(lookup_function_def(plain, "#global_init#"), -1);
  EXPECT_EQ(plain->num_functions, 1);

  program *a = build("a.c", [] {
    define_new_variable("v", TYPE_INT);
    generate_initializer(stmt(assign(global_lv(0), num(5))));
    function("f", 0, 0, ret(global(0)));
  });
  ASSERT_NE(a, nullptr);
  int d = lookup_function_def(a, "#global_init#");
  ASSERT_EQ(d, a->num_function_defs - 1);  // '#' names sort last
  int i = a->function_defs[d].function_index;
  // The mask checks that both bits are set and ignores the others, so further flags on the
  // function do not break the test.
  EXPECT_EQ(a->function_flags[i] & (DECL_PRIVATE | FUNC_STRICT_TYPES),
            DECL_PRIVATE | FUNC_STRICT_TYPES);
  EXPECT_EQ(a->function_defs[d].type, TYPE_VOID);
  EXPECT_EQ(a->num_variables_total, 1);
  EXPECT_STREQ(a->variable_names[0], "v");
}

TEST_F(Assembly, InheritedInitialiserIsCalledAndProgramDumps) {
  // Wraps the protected build() so that build_a can call it.
  auto b = [this](const char *n, const std::function<void()> &f) { return build(n, f); };
  program *a = build_a(b);
  ASSERT_NE(a, nullptr);
  program *p = build("b.c", [a] {
    // Inheriting comes first, which gives v global slot 0. The new variable w therefore gets slot
    // 1, the slot used by global_lv(1) and global(1) below.
    add_inherit(a, 0);
    define_new_variable("w", TYPE_INT);
    generate_initializer(stmt(assign(global_lv(1), num(1))));
    // This is an index into a's function table, as make_inherited_call_node expects, whereas
    // lookup_function("g") below gives an index in the program being compiled.
    int f_in_a = index_in(a, "f");
    // Different line numbers for the two statements give the line table in the dump something to
    // show.
    tree_line_override = 3;
    parse_node *s1 = stmt(make_call_node(F_CALL, lookup_function("g"), nullptr, TYPE_VOID));
    tree_line_override = 4;
    parse_node *inh = make_inherited_call_node(0, f_in_a, nullptr, TYPE_INT);
    function("h", 0, 0, make_pair_node(s1, ret(make_binary_node(F_ADD, inh, global(1), TYPE_INT))));
    // Ties the lines used above to a source file, so the dump can print file positions for them.
    save_file_info(1, 5);
  });
  ASSERT_NE(p, nullptr) << (messages_.empty() ? "" : messages_.front());
  EXPECT_EQ(a->ref, 2);  // this test's and the inheriting program's
  EXPECT_EQ(p->num_variables_total, 2);
  EXPECT_STREQ(variable_name(p, 0), "v");
  EXPECT_STREQ(variable_name(p, 1), "w");
  std::string dump = dump_prog_to_string(p, DUMP_DISASSEMBLE | DUMP_LINE_NUMBERS);
  // The whole text is compared with the stored golden copy, so an intended change to the dump
  // format or to the generated code also needs that copy updated.
  golden::expect_matches("dump_inherit", dump);
}

TEST_F(Assembly, InheritedFromBothWarningAndLastDefinitionWins) {
  program *x = build("x.c", [] { function("f", 0, 0, ret(num(1))); });
  program *y = build("y.c", [] { function("f", 0, 0, ret(num(2))); });
  ASSERT_TRUE(x && y);
  // Set after x and y are built and left on for the rest of the test. The build of w below runs
  // with warnings enabled too, so its empty message list means something.
  extra_pragmas = PRAGMA_WARNINGS;
  program *z = build("z.c", [x, y] {
    add_inherit(x, 0);
    add_inherit(y, 0);
  });
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "Warning: f() inherited from both /y.c and /x.c; using the definition in /y.c.");
  // z defines nothing itself, so its own definition table has no f to look up. Both inherited
  // versions have a function index, and the one that lost is marked FUNC_ALIAS, so the loop finds
  // the winner by the missing flag.
  int f = -1;
  for (int i = 0; i < z->num_functions; ++i)
    if (!(z->function_flags[i] & FUNC_ALIAS)) f = i;
  ASSERT_GE(f, 0);
  EXPECT_EQ(defining(z, f), y);
  EXPECT_TRUE(z->function_flags[f] & FUNC_INHERITED);

  // Defining f here settles the question: no warning.
  program *w = build("w.c", [x, y] {
    add_inherit(x, 0);
    add_inherit(y, 0);
    function("f", 0, 0, ret(num(3)));
  });
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(messages_.empty());
  // The function's own definition takes precedence over both inherited ones, so the code belongs
  // to w itself.
  EXPECT_EQ(defining(w, index_in(w, "f")), w);
}

// Each body makes one mistake, and the build must then yield no program. The first message alone
// is compared, so follow-up errors would not fail a case.
TEST_F(Assembly, DefinitionErrors) {
  struct error_case {
    const char *what;
    std::function<void()> body;
    const char *message;
  } table[] = {
      {"redeclaration",
       [] {
         function("f", 0, 0, ret(num(1)));
         EXPECT_EQ(define_new_function("f", 0, 0, 0, TYPE_MIXED), -1);
       },
       "Redeclaration of function f."},
      {"argument count against prototype",
       [] {
         // A nonzero exact_types turns type checking on, and its value is the return type of the
         // function being compiled. The argument counts are compared under this setting.
         exact_types = TYPE_INT;
         define_new_function("f", 1, 0, FUNC_PROTOTYPE | FUNC_UNDEFINED, TYPE_INT);
         define_new_function("f", 2, 0, 0, TYPE_INT);
         // Cleared inside the body so that the next table entry starts with checking off.
         exact_types = 0;
       },
       "Number of arguments disagrees with previous definition."},
      {"prototype compiled without type checking",
       [] {
         // exact_types is still 0 at the prototype and nonzero at the definition. That mismatch is
         // what the error reports.
         define_new_function("f", 0, 0, FUNC_PROTOTYPE | FUNC_UNDEFINED, TYPE_INT);
         exact_types = TYPE_INT;
         define_new_function("f", 0, 0, 0, TYPE_INT);
         exact_types = 0;
       },
       "Called function not compiled with type testing."},
      {"class redefinition",
       [] {
         define_new_class("c");
         EXPECT_EQ(define_new_class("c"), -1);
       },
       "Illegal to redefine class c"},
      {"too many locals",
       [] {
         // Fills slots 0 to MAX_LOCALS - 1, each name getting the next number. The limit is
         // therefore inclusive, and the following name is the first to be refused with -1.
         for (int i = 0; i < MAX_LOCALS; ++i)
           ASSERT_EQ(add_local_name(("l" + std::to_string(i)).c_str(), TYPE_INT), i);
         EXPECT_EQ(add_local_name("one_more", TYPE_INT), -1);
       },
       "Too many local variables"},
  };
  for (auto &c : table) {
    program *p = build("e.c", c.body);
    EXPECT_EQ(p, nullptr) << c.what;
    // A fatal assertion, because the next line reads messages_[0] and would run past an empty
    // vector.
    ASSERT_FALSE(messages_.empty()) << c.what;
    EXPECT_EQ(messages_[0], c.message) << c.what;
  }
}

TEST_F(Assembly, ReturnTypeAgainstPrototypeIsAWarning) {
  extra_pragmas = PRAGMA_WARNINGS;
  program *p = build("w.c", [] {
    // Checking has to be on for both the prototype and the definition. Otherwise the case would
    // turn into the "not compiled with type testing" error seen in DefinitionErrors.
    exact_types = TYPE_INT;
    define_new_function("f", 0, 0, FUNC_PROTOTYPE | FUNC_UNDEFINED, TYPE_INT);
    exact_types = TYPE_STRING;
    function("f", 0, 0, ret(), TYPE_STRING);
    exact_types = 0;
  });
  ASSERT_NE(p, nullptr);  // warnings never fail a compilation
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Warning: Return type doesn't match prototype ( string vs int )");
}

// x and y are reached through one further program each, so the program that holds the code differs
// from the one inherited directly.
TEST_F(Assembly, InheritedFromBothNamesTheIntermediatePrograms) {
  program *x = build("x.c", [] { function("f", 0, 0, ret(num(1))); });
  program *mid = build("mid.c", [x] { add_inherit(x, 0); });
  program *y = build("y.c", [] { function("f", 0, 0, ret(num(2))); });
  program *top = build("top.c", [y] { add_inherit(y, 0); });
  ASSERT_TRUE(x && mid && y && top);
  extra_pragmas = PRAGMA_WARNINGS;
  program *z = build("z.c", [mid, top] {
    add_inherit(mid, 0);
    add_inherit(top, 0);
  });
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  // The message names the program holding each f, with the direct inherit after "via". The winner
  // is named by its direct inherit, /top.c, although its code is in /y.c.
  EXPECT_EQ(messages_[0],
            "Warning: f() inherited from both /y.c (via /top.c) and /x.c (via /mid.c); using the "
            "definition in /top.c.");
  // Private functions are not candidates for the warning.
  program *hidden = build("hidden.c", [] { function("f", 0, 0, ret(), TYPE_VOID | DECL_PRIVATE); });
  program *v = build("v.c", [x, hidden] {
    add_inherit(x, 0);
    add_inherit(hidden, 0);
  });
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(Assembly, DumpFileAndListingDetails) {
  program *p = build("d.c", [] {
    // The file name takes string slot 0, so this string is number 1 in the listing and in
    // p->strings[1].
    int s = store_prog_string(
        make_shared_string("a string that is longer than thirty-two characters\nok"));
    parse_node *arg = new_list();
    list_append(arg, make_string_node(s));
    function("f", 0, 0, make_pair_node(stmt(make_efun_node(F_WRITE, arg, TYPE_VOID, true)), ret()));
  });
  ASSERT_NE(p, nullptr);
  std::string dump = dump_prog_to_string(p, 0);
  EXPECT_NE(dump.find("\t0000: 13 01 138 46 \n"), std::string::npos)
      << dump;  // bytes above 127 unsigned
  // The string list cuts the text after 32 characters, here in the middle of "thirty".
  EXPECT_NE(dump.find("   1: a string that is longer than thi\n"), std::string::npos) << dump;
  // With flags 0 the disassembly section is left out entirely.
  EXPECT_EQ(dump.find("Disassembly"), std::string::npos);
  // disassem_string cuts earlier than the string list does, after 29 characters, and keeps the
  // trailing space.
  EXPECT_EQ(disassem_string(p->strings[1]), "a string that is longer than ");
  EXPECT_EQ(disassem_string("two\nlines"), "two\\nlines");
  // A null pointer is accepted and printed as 0.
  EXPECT_EQ(disassem_string(nullptr), "0");

  // dump_prog replaces the file; without a path check the leading '/' is dropped.
  char tmpl[] = "/tmp/codegen_dump_XXXXXX";
  // mkdtemp overwrites the X characters with the name it chose, which is why tmpl is a writable
  // array and not a pointer to a literal.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string file = std::string(tmpl) + "/PROG_DUMP";
  { std::ofstream(file) << "old contents that must go\n"; }
  // The path begins with two slashes. One is dropped, and what remains is still the absolute path
  // of the temporary file.
  dump_prog(p, ("/" + file).c_str(), DUMP_DISASSEMBLE);
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  // Equality with the string form shows both that the old text is gone and that the two dump
  // functions write the same output.
  EXPECT_EQ(ss.str(), dump_prog_to_string(p, DUMP_DISASSEMBLE));
  std::remove(file.c_str());
  // The directory in this path does not exist, so opening fails and the error unwinds as a C++
  // exception.
  EXPECT_THROW(dump_prog(p, (std::string(tmpl) + "/missing/dir/file").c_str(), 0),
               lpc_error_unwind);
  // tmpl + 1 skips the slash of the template and the literal puts it back, so the expected text
  // has exactly one leading slash.
  EXPECT_EQ(std::string(last_error_text()),
            "*Unable to open '/" + std::string(tmpl + 1) + "/missing/dir/file' for writing.\n");
  // rmdir removes only an empty directory, so the dump file has to be deleted before this.
  rmdir(tmpl);
}

TEST_F(Assembly, RedeclarationKeepsFirstDefinition) {
  // The second definition is refused; the first stays in the tables.
  prolog(-1, "r.c");
  // Uses prolog() and epilog() directly because the function tables are examined while the
  // compilation is still open.
  int f = function("f", 1, 0, ret(num(1)));
  EXPECT_EQ(define_new_function("f", 2, 0, 0, TYPE_MIXED), -1);
  // The refused definition had 2 arguments, so a count of 1 shows that it changed nothing.
  EXPECT_EQ(function_num_args_of(f), 1);
  // The redeclaration makes the compilation fail, so there is no program to free.
  EXPECT_EQ(epilog(), nullptr);
}

TEST_F(Assembly, NomaskCannotBeRedefined) {
  program *base = build("n.c", [] {
    function("f", 0, 0, ret(), TYPE_VOID | DECL_NOMASK);
    define_new_variable("v", TYPE_INT | DECL_NOMASK);
  });
  ASSERT_NE(base, nullptr);
  program *p = build("m.c", [base] {
    add_inherit(base, 0);
    define_new_function("f", 0, 0, 0, TYPE_VOID);
    define_new_variable("v", TYPE_INT);
  });
  EXPECT_EQ(p, nullptr);
  // Both mistakes are reported, in source order: the first error does not stop the compilation.
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[0], "Illegal to redefine 'nomask' function \"f\"");
  EXPECT_EQ(messages_[1], "Illegal to redefine 'nomask' variable \"v\"");
}

TEST_F(Assembly, RepeatedVariableNameBecomesStatic) {
  program *base = build("s.c", [] { define_new_variable("hp", TYPE_INT); });
  program *p = build("t.c", [base] {
    add_inherit(base, 0);
    define_new_variable("hp", TYPE_INT);
  });
  ASSERT_NE(p, nullptr);
  // Both variables named hp keep a slot: the inherited one is 0 and the new one is 1.
  EXPECT_EQ(p->num_variables_total, 2);
  // The static bit is set in the inheriting program's own type table. The base program is shared
  // and must stay unchanged.
  EXPECT_FALSE(base->variable_types[0] & DECL_STATIC);
  EXPECT_TRUE(p->variable_types[0] & DECL_STATIC);  // the saved state keeps the inherited one
}

TEST_F(Assembly, PrivateInheritedFunctionIsHidden) {
  program *base = build("p.c", [] {
    function("secret", 0, 0, ret(), TYPE_VOID | DECL_PRIVATE);
    function("open", 0, 0, ret(), TYPE_VOID);
    define_new_variable("pv", TYPE_INT | DECL_PRIVATE);
  });
  program *p = build("q.c", [base] { add_inherit(base, 0); });
  ASSERT_NE(p, nullptr);
  // An index from base is valid in p and r as well, because base is the first inherit and its
  // functions keep their numbers from 0.
  int s = index_in(base, "secret");
  EXPECT_TRUE(p->function_flags[s] & NAME_HIDDEN);
  EXPECT_FALSE(p->function_flags[index_in(base, "open")] & NAME_HIDDEN);
  // A public inherit removes the private bit but the function stays hidden.
  program *r = build("r.c", [base] { add_inherit(base, DECL_PUBLIC); });
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->function_flags[s] & DECL_PRIVATE);
  EXPECT_TRUE(r->function_flags[s] & NAME_HIDDEN);
}

TEST_F(Assembly, ManyOwnFunctionsKeepTheirEntries) {
  program *p = build("many.c", [] {
    for (int i = 0; i < 300; ++i)
      function(("f" + std::to_string(i)).c_str(), i % 3, i % 5, ret(num(i)));
  });
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->num_functions, 300);
  // A bound of 0 means no index goes through the compact part of the map. 300 functions also take
  // the indices past what one byte can hold.
  EXPECT_EQ(p->function_map->bound, 0);  // no plain copies: every entry is direct
  for (int i = 0; i < 300; ++i) {
    // The entry is a union. Its def member is the right one to read because each of these
    // functions is defined in p itself.
    runtime_function_u e = find_func_entry(p, i);
    ASSERT_LT(e.def.def_index, p->num_function_defs);
    EXPECT_EQ(std::string(p->function_defs[e.def.def_index].name), "f" + std::to_string(i));
    EXPECT_EQ(p->function_defs[e.def.def_index].function_index, i);
    // i % 3 and i % 5 give neighbouring functions different counts, so an entry shifted by one
    // would show. For i = 299 they are 2 and 4.
    EXPECT_EQ(e.def.num_arg, i % 3);
    // The entry stores locals without the arguments, although generate_function was given the sum
    // of both.
    EXPECT_EQ(e.def.num_local, i % 5);
  }
}

TEST_F(Assembly, FunctionMapCompressesPlainCopies) {
  // The base defines 300 functions; the inheritor overrides a few of them
  // and adds its own.  Every index must resolve to the right definition.
  program *base = build("big.c", [] {
    for (int i = 0; i < 300; ++i) function(("b" + std::to_string(i)).c_str(), 0, 0, ret(num(i)));
  });
  ASSERT_NE(base, nullptr);
  program *p = build("child.c", [base] {
    // The inherited functions take indices 0 to 299. The two overrides keep indices 7 and 100, and
    // own becomes index 300.
    add_inherit(base, 0);
    function("b7", 0, 0, ret(num(-7)));
    function("b100", 0, 0, ret(num(-100)));
    function("own", 0, 0, ret());
  });
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->num_functions, 301);
  // The compact table covers the span from the first override to the last, indices 7 to 100, which
  // is 94 entries. Its size follows that distance, not the number of overrides.
  const function_map_header *h = p->function_map;
  EXPECT_EQ(h->bound, 300);  // index 299 is the last plain copy
  for (int i = 0; i < p->num_functions; ++i) {
    const program *dp = nullptr;
    const function_def *d = find_function_definition(p, i, &dp);
    ASSERT_NE(d, nullptr) << i;
    std::string want = i < 300 ? "b" + std::to_string(i) : "own";
    EXPECT_EQ(d->name, want) << i;
    // Index 300 counts as p's own code because it is a new function, not because it replaces one
    // in base.
    bool overridden = i == 7 || i == 100 || i == 300;
    EXPECT_EQ(dp, overridden ? p : base) << i;
  }
  // Only the overridden indices take table space below the bound.
  EXPECT_EQ(h->bound - h->tail, 100 - 7 + 1);
}

TEST_F(Assembly, FunctionMapSpillsAfter255CompactEntries) {
  program *base = build("wide.c", [] {
    for (int i = 0; i < 600; ++i) function(("w" + std::to_string(i)).c_str(), 0, 0, ret(num(i)));
  });
  ASSERT_NE(base, nullptr);
  program *p = build("narrow.c", [base] {
    // The overrides below hit each even index from 0 to 598, so own and inherited entries
    // alternate through the whole map.
    add_inherit(base, 0);
    for (int i = 0; i < 300; ++i)
      function(("w" + std::to_string(2 * i)).c_str(), 0, 0, ret(num(i)));
  });
  ASSERT_NE(p, nullptr);
  const function_map_header *h = p->function_map;
  // The first 255 overrides have indices 0, 2, up to 508, which fill the compact part.
  EXPECT_EQ(h->bound, 2 * 255);  // the 256th override (index 510) starts the direct part
  for (int i = 0; i < p->num_functions; ++i) {
    const program *dp = nullptr;
    const function_def *d = find_function_definition(p, i, &dp);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "w" + std::to_string(i));
    EXPECT_EQ(dp, (i % 2 == 0 && i < 600) ? p : base) << i;
  }
}

TEST_F(Assembly, ProgramStringsAreSharedAndSlotsReused) {
  prolog(-1, "strings.c");  // the file name takes slot 0
  int a = store_prog_string(make_shared_string("alpha"));
  int b = store_prog_string(make_shared_string("beta"));
  int c = store_prog_string(make_shared_string("gamma"));
  // Storing equal text again returns the same slot and adds a use, so this slot needs two frees
  // before it is empty.
  EXPECT_EQ(store_prog_string(make_shared_string("alpha")), a);
  EXPECT_EQ(std::vector<int>({a, b, c}), std::vector<int>({1, 2, 3}));
  free_prog_string(b);
  // beta had a single use, so its slot is emptied. It stays in the table as a hole because gamma
  // lies above it.
  EXPECT_EQ(prog_string_at(b), nullptr);
  free_prog_string(a);  // one use left
  EXPECT_STREQ(prog_string_at(a), "alpha");
  EXPECT_EQ(store_prog_string(make_shared_string("delta")), b);  // lowest free slot
  free_prog_string(c);                                           // the last one: the table shrinks
  // Slots 0, 1 and 2 remain. With no hole left, the next new string goes to the end as slot 3.
  EXPECT_EQ(num_prog_strings(), 3);
  EXPECT_EQ(store_prog_string(make_shared_string("eps")), 3);
  program *p = epilog();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->num_strings, 4);
  EXPECT_STREQ(p->strings[2], "delta");
  // This program did not come from build(), so TearDown does not know about it.
  free_prog(p, 1);
}

TEST_F(Assembly, LocalsScopesAndAnonymousFunctions) {
  prolog(-1, "locals.c");
  EXPECT_EQ(add_local_name("a", TYPE_INT), 0);
  EXPECT_EQ(add_local_name("b", TYPE_STRING), 1);
  pop_n_locals(1);
  // Popping ends the visibility of the name, not the use of its slot, so c below gets 2 and not 1.
  EXPECT_EQ(lookup_local("b"), -1);
  EXPECT_EQ(add_local_name("c", TYPE_INT), 2);  // slots are never reused
  // Hides the outer locals and restarts slot numbering at 0 until reactivate_current_locals()
  // brings the outer scope back.
  deactivate_current_locals();
  EXPECT_EQ(lookup_local("a"), -1);
  EXPECT_EQ(add_local_name("x", TYPE_MIXED), 0);  // the anonymous function's own slots
  reactivate_current_locals();
  EXPECT_EQ(lookup_local("a"), 0);
  EXPECT_EQ(lookup_local("x"), -1);
  // Counts a, b and c. The popped b still counts, since its slot is needed at run time, and x does
  // not because it belonged to the inner function.
  EXPECT_EQ(max_num_locals, 3);
  // The type of a slot outlives its name: slot 1 is still b's string.
  EXPECT_EQ(type_of_locals[1], TYPE_STRING);
  free_all_local_names();
  EXPECT_EQ(max_num_locals, 0);
  program *p = epilog();
  ASSERT_NE(p, nullptr);
  free_prog(p, 1);
}

TEST_F(Assembly, HeartBeatIndexAndClasses) {
  program *p = build("hb.c", [] {
    int c = define_new_class("pt");
    add_class_member(c, "x", TYPE_INT);
    add_class_member(c, "y", TYPE_STRING);
    int t = 0;
    // Returns the position of the member and writes its type through the last argument.
    EXPECT_EQ(lookup_class_member(c, "y", &t), 1);
    EXPECT_EQ(t, TYPE_STRING);
    EXPECT_EQ(lookup_class_member(c, "z", &t), -1);
    function("other", 0, 0, ret());
    function("heart_beat", 0, 0, ret());
  });
  ASSERT_NE(p, nullptr);
  // This is a function index: other is 0 and heart_beat is 1.
  EXPECT_EQ(p->heart_beat, 1);
  ASSERT_EQ(p->num_classes, 1);
  // The class stores its name as an index into the program's strings, not as a pointer.
  EXPECT_STREQ(p->strings[p->classes[0].name], "pt");
  EXPECT_EQ(p->classes[0].size, 2);
  // Inheriting brings the class along; defining it again is an error.
  program *q = build("hb2.c", [p] {
    add_inherit(p, 0);
    EXPECT_EQ(lookup_class("pt"), 0);
  });
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->num_classes, 1);
  // The index carries over unchanged because the inherited functions come first in the new
  // program.
  EXPECT_EQ(q->heart_beat, 1);
}

// Overlaps are detected when the labels are sorted in prepare_cases, not when the labels are made.
TEST_F(Assembly, SwitchErrors) {
  struct case_ {
    const char *what;
    // The make_case_ calls record their labels as a side effect, so the returned pointer is
    // ignored.
    std::function<parse_node *()> labels;
    // Tells prepare_cases that range labels are present, and must agree with what the labels
    // function makes.
    bool ranges;
    const char *message;
  } table[] = {
      {"range then inner value",
       [] {
         make_case_range_label(1, 5);
         make_case_number_label(4);
         return nullptr;
       },
       true, "Overlapping cases: line 0 and line 0."},
      {"duplicate number",
       [] {
         make_case_number_label(2);
         make_case_number_label(2);
         return nullptr;
       },
       false, "Overlapping cases: line 0 and line 0."},
  };
  for (auto &c : table) {
    program *p = build("sw.c", [&] {
      // Opens a fresh label list. It must come before the first label, and prepare_cases later
      // consumes the list.
      push_switch_labels();
      c.labels();
      parse_node *sw = prepare_cases(local(0), nullptr, false, c.ranges);
      // The function takes one argument so that local(0), the switched value, exists.
      function("f", 1, 0, make_pair_node(sw, ret()));
    });
    EXPECT_EQ(p, nullptr) << c.what;
    ASSERT_FALSE(messages_.empty()) << c.what;
    EXPECT_EQ(messages_[0], c.message) << c.what;
  }
  // Lines are shown through the file table when one covers them.
  program *p = build("sw2.c", [] {
    save_file_info(1, 20);
    push_switch_labels();
    tree_line_override = 3;
    make_case_range_label(1, 5);
    tree_line_override = 7;
    // The upper bound of a range belongs to the range, so 5 collides with 1..5.
    make_case_number_label(5);
    parse_node *sw = prepare_cases(local(0), nullptr, false, true);
    function("f", 1, 0, make_pair_node(sw, ret()));
  });
  EXPECT_EQ(p, nullptr);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "Overlapping cases: sw2.c:3 and sw2.c:7.");
  // A range whose upper bound is below the lower one is dropped silently.
  prolog(-1, "sw3.c");
  push_switch_labels();
  // A null result means that no label was recorded, so prepare_cases has nothing to complain
  // about.
  EXPECT_EQ(make_case_range_label(5, 3), nullptr);
  prepare_cases(local(0), nullptr, false, true);
  // Reads compile_messages itself, since messages_ is filled by build() alone.
  EXPECT_TRUE(compile_messages.empty());
  // The prepared tree is not passed to the generator here, so its nodes are given back by hand.
  free_tree();
  program *q = epilog();
  ASSERT_NE(q, nullptr);
  free_prog(q, 1);
}

TEST_F(Assembly, LimitsAreCompileErrors) {
  // More sorted switch entries than the table's search depth allows.
  program *p = build("bigswitch.c", [] {
    push_switch_labels();
    parse_node *body = nullptr;
    // Each range needs two table entries, so 8200 ranges make 16400, just above 16383. The step of
    // 3 leaves a gap after each pair, such as 0..1 and 3..4, so no two ranges overlap.
    for (int i = 0; i < 8200; ++i)
      body = make_pair_node(body, make_case_range_label(3 * i, 3 * i + 1));
    parse_node *sw = prepare_cases(local(0), body, false, true);
    function("f", 1, 0, make_pair_node(sw, ret()));
  });
  EXPECT_EQ(p, nullptr);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "Too many case labels in switch: 16400 table entries (at most 16383)");

  // More code than 16-bit addresses reach.
  program *q = build("bigcode.c", [] {
    // The limit applies to the program as a whole. 14 functions of 1000 assignments give 14000
    // statements, which pass 65535 bytes once each takes 5 bytes or more.
    for (int f = 0; f < 14; ++f) {
      parse_node *body = nullptr;
      for (int i = 0; i < 1000; ++i)
        body = make_pair_node(
            body, stmt(assign(make_instr_byte_node(F_LOCAL_LVALUE, 0, TYPE_INT), num(100000))));
      function(("f" + std::to_string(f)).c_str(), 0, 1, make_pair_node(body, ret()));
    }
  });
  EXPECT_EQ(q, nullptr);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "Program too large: more than 65535 bytes of code");
}

// The node builders accept operands of any size, so the range check happens during code
// generation. Without it, 256 would be cut to 0 and refer to the wrong variable.
TEST_F(Assembly, ByteOperandsThatOverflowAreCompileErrors) {
  struct case_ {
    const char *what;
    std::function<void()> body;
    const char *message;
  } table[] = {
      {"global 299",
       [] {
         // Defines variables 0 to 299, so the slot exists and the operand size is the one thing
         // wrong.
         for (int i = 0; i < 300; ++i)
           define_new_variable(("v" + std::to_string(i)).c_str(), TYPE_INT);
         function("f", 0, 0, ret(global(299)));
       },
       "Too many global variables: 299 does not fit in a byte operand (at most 255)"},
      {"assignment to global 256",
       [] {
         // 257 variables make 256 the last slot, the smallest number that does not fit in a byte.
         // This case takes the lvalue path, not the read path.
         for (int i = 0; i < 257; ++i)
           define_new_variable(("v" + std::to_string(i)).c_str(), TYPE_INT);
         function("f", 0, 0, make_pair_node(stmt(assign(global_lv(256), num(1))), ret()));
       },
       "Too many global variables: 256 does not fit in a byte operand (at most 255)"},
      {"call with 256 arguments",
       [] {
         // Provides a function index to call without needing a body for g.
         int g = declare_undefined_function("g");
         parse_node *a = new_list();
         for (int i = 0; i < 256; ++i) list_append(a, num(i));
         function("f", 0, 0, ret(make_call_node(F_CALL, g, a, TYPE_MIXED)));
       },
       "Too many arguments: 256 does not fit in a byte operand (at most 255)"},
  };
  for (auto &c : table) {
    program *p = build("bytes.c", c.body);
    EXPECT_EQ(p, nullptr) << c.what;
    ASSERT_FALSE(messages_.empty()) << c.what;
    EXPECT_EQ(messages_[0], c.message) << c.what;
  }
  // 255 is still fine.
  program *p = build("bytes_ok.c", [] {
    // 256 variables use slots 0 to 255, which is the full range of a byte operand.
    for (int i = 0; i < 256; ++i) define_new_variable(("v" + std::to_string(i)).c_str(), TYPE_INT);
    function("f", 0, 0, ret(global(255)));
  });
  ASSERT_NE(p, nullptr);
  // Finding the name in the disassembly shows that the operand came through as 255.
  EXPECT_NE(disassemble_to_string(p).find("global v255"), std::string::npos);
}

TEST_F(Assembly, DeepExpressionIsACompileError) {
  program *p = build("deep.c", [] {
    parse_node *e = num(1);
    // Each step puts the previous tree in as the left operand, so the depth grows with the loop
    // count. 20000 levels must be refused with a message and not exhaust the native stack.
    for (int i = 0; i < 20000; ++i) e = make_binary_node(F_ADD, e, local(0), TYPE_INT);
    function("f", 1, 0, ret(e));
  });
  EXPECT_EQ(p, nullptr);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_[0], "Expression too deeply nested");
  program *q = build("shallow.c", [] {
    parse_node *e = num(1);
    // The same shape with 900 levels must still compile, so the depth limit lies somewhere between
    // the two counts.
    for (int i = 0; i < 900; ++i) e = make_binary_node(F_ADD, e, local(0), TYPE_INT);
    function("f", 1, 0, ret(e));
  });
  EXPECT_NE(q, nullptr);
}

TEST_F(Assembly, StringSwitchTableIsSortedByKey) {
  program *p = build("ss.c", [] {
    push_switch_labels();
    parse_node *body = nullptr;
    const char *words[] = {"north", "south", "east", "west", "up", "down", "in", "out"};
    for (const char *w : words)
      body = make_pair_node(body, make_case_string_label(store_prog_string(make_shared_string(w))));
    // A string switch may also hold the number 0, which gets the key 0 in the table.
    body = make_pair_node(body, make_case_number_label(0));
    parse_node *sw = prepare_cases(local(0), body, true, false);
    function("f", 1, 0, make_pair_node(sw, ret()));
  });
  ASSERT_NE(p, nullptr);
  // switch at 2: kind, table start, table end.
  ASSERT_EQ(p->code[2], F_SWITCH);
  // The high four bits hold the search depth, the largest power of two within the entry count: 8
  // fits in 9, so the depth is 3. The low four bits are 0x0f, which marks the string form.
  EXPECT_EQ(p->code[3], (3 << 4) | 0x0f);  // 9 entries: search depth 3
  int start = get_word(p->code + 4), end = get_word(p->code + 6);
  // An entry takes 6 bytes, a 4-byte key and 2 more, so 9 entries make 54.
  ASSERT_EQ(end - start, 9 * 6);
  int zero_keys = 0;
  // Stops before the last entry because each step compares two neighbours. The strict comparison
  // also rules out equal keys. The order is by key value, not alphabetical.
  for (int at = start; at + 6 < end; at += 6)
    EXPECT_LT(get_int32(p->code + at), get_int32(p->code + at + 6));
  for (int at = start; at < end; at += 6) {
    int32_t key = get_int32(p->code + at);
    if (key == 0) {
      ++zero_keys;
      continue;
    }
    bool found = false;
    // The keys are derived from strings, so each one is matched by computing the key of every
    // string in the program, the file name included.
    for (int s = 0; s < p->num_strings; ++s) found |= string_switch_key(p->strings[s]) == key;
    EXPECT_TRUE(found);
  }
  // One zero belongs to the number label. A second would mean that a word had lost its own key.
  EXPECT_EQ(zero_keys, 1);
}

TEST_F(Assembly, NestedCompilationIsARuntimeError) {
  // Sets the flag by hand to imitate a compilation that is already running.
  compilation_in_progress = 1;
  EXPECT_THROW(compile_file(-1, "nested.c"), lpc_error_unwind);
  EXPECT_STREQ(last_error_text(), "*Object cannot be loaded during compilation.\n");
  // Must be reset, or later compilations would be refused too. The checks above use EXPECT so that
  // a failure still reaches this line.
  compilation_in_progress = 0;
}

TEST(Scratchpad, ShortAndLongStrings) {
  // The pad is global state, so the test starts by emptying whatever earlier tests left.
  scratch_destroy();
  char *a = scratch_copy("abc");
  char *b = scratch_copy("defg");
  EXPECT_TRUE(scratch_is_short(a));
  EXPECT_EQ(static_cast<unsigned char>(b[-2]), 0);  // short strings: 0 two bytes before the text
  // 300 characters are too many for a short string, so this one gets its own allocation outside
  // the block.
  std::string big(300, 'x');
  char *l = scratch_copy(big.c_str());
  EXPECT_FALSE(scratch_is_short(l));
  EXPECT_EQ(static_cast<unsigned char>(l[-2]), SCRATCH_MAGIC);
  EXPECT_EQ(scratch_long_count(), 1);
  // a and b are still neighbours although l was made after them, because a long string takes no
  // room in the block.
  char *j = scratch_join(a, b);
  EXPECT_STREQ(j, "abcdefg");
  EXPECT_EQ(j, a);  // joined in place: the two were adjacent on top
  // The text needs 8 bytes with its terminator. As the top string it can grow to 10 in place, so
  // the pointer stays the same.
  char *r = scratch_realloc(j, 10);
  EXPECT_EQ(r, j);
  EXPECT_STREQ(r, "abcdefg");
  // Translates escapes and stops at the first unescaped quote, so the input is expected to start
  // just after the opening quote, and " rest" is not copied.
  char *e = scratch_copy_string("tab\\there\\n\" rest");
  EXPECT_STREQ(e, "tab\there\n");
  // This count already includes e, so a result below it later proves that both t and e are gone.
  std::size_t used = scratch_bytes_used();
  char *t = scratch_copy("top");
  scratch_free(e);  // below the top: only marked
  EXPECT_GT(scratch_bytes_used(), used);
  scratch_free(t);  // pops the top and the marked string below it
  EXPECT_LT(scratch_bytes_used(), used);
  scratch_free(l);
  EXPECT_EQ(scratch_long_count(), 0);
  // The pointer is dropped on purpose: scratch_destroy() must find and free long strings without
  // the caller's help.
  scratch_copy(big.c_str());
  scratch_destroy();
  EXPECT_EQ(scratch_long_count(), 0);
  EXPECT_EQ(scratch_bytes_used(), 0u);
}

TEST(Scratchpad, FullBlockSpillsToLongStrings) {
  scratch_destroy();
  std::string s(200, 'y');
  int spilled = 0;
  // A full block is no error. Further strings are allocated as long ones, so callers get a usable
  // pointer either way.
  for (int i = 0; i < 30; ++i)
    if (!scratch_is_short(scratch_copy(s.c_str()))) ++spilled;
  EXPECT_GT(spilled, 0);  // 30 * 202 bytes cannot fit in one block
  EXPECT_LE(scratch_bytes_used(), SCRATCHPAD_SIZE);
  scratch_destroy();
}

TEST(Trees, BlocksAreRecycled) {
  release_tree();
  // 600 nodes filling exactly three blocks means that a block holds between 200 and 299 nodes.
  for (int i = 0; i < 600; ++i) new_node();
  EXPECT_EQ(tree_blocks_in_use(), 3);
  EXPECT_EQ(tree_blocks_allocated(), 3);
  // free_tree() keeps the blocks on a free list for reuse, while release_tree() gives the memory
  // back. The two counters separate these cases.
  free_tree();
  EXPECT_EQ(tree_blocks_in_use(), 0);
  // 300 nodes fit in the three blocks that were kept, so nothing new is allocated.
  for (int i = 0; i < 300; ++i) new_node();
  EXPECT_EQ(tree_blocks_allocated(), 3);  // taken from the free list
  release_tree();
  EXPECT_EQ(tree_blocks_allocated(), 0);
}

TEST(Trees, Helpers) {
  findstring("");
  init_num_args();
  // Integer operators fold constants; a constant left operand moves right.
  parse_node *f = binary_int_op(make_number_node(6), make_number_node(3), F_AND, "&");
  EXPECT_EQ(f->kind, NODE_NUMBER);
  EXPECT_EQ(f->value.number, 2);
  parse_node *x = make_instr_byte_node(F_LOCAL, 0, TYPE_INT);
  parse_node *s = binary_int_op(make_number_node(1), x, F_OR, "|");
  EXPECT_EQ(s->kind, NODE_BINARY);
  // x was passed as the right operand and ends up on the left. This is allowed because OR gives
  // the same result either way round.
  EXPECT_EQ(s->left.expr, x);
  EXPECT_EQ(binary_int_op(make_number_node(1), make_number_node(31), F_LSH, "<<")->value.number,
            static_cast<int32_t>(0x80000000u));
  // Loop conditions fuse.
  parse_node *c = optimize_loop_test(make_binary_node(
      F_LT, make_instr_byte_node(F_LOCAL, 1, TYPE_INT), make_number_node(9), TYPE_INT));
  // The comparison of a local with a constant becomes one combined instruction. The constant 9
  // moves into the node itself, in right.number.
  EXPECT_EQ(c->kind, NODE_INSTR_TWO);
  EXPECT_EQ(c->value.number, F_LOOP_COND_NUMBER);
  EXPECT_EQ(c->right.number, 9);
  EXPECT_TRUE(is_boolean(make_unary_node(F_NOT, x, TYPE_INT)));
  EXPECT_FALSE(is_boolean(x));
  int32_t v = 0;
  // The value of the constant is written through the pointer. A node that is not constant, like x
  // below, gives false because its value is unknown at compile time.
  EXPECT_TRUE(node_always_true(make_number_node(4), &v));
  EXPECT_EQ(v, 4);
  EXPECT_FALSE(node_always_true(x, &v));
  // These nodes were made outside any compilation, so no epilog() will reclaim them.
  release_tree();
}

}  // namespace
