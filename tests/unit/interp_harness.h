// A small harness for the evaluator's unit tests: an assembler for byte
// code, a builder of program records (functions, inherits, strings, a line
// table) and bare object records, and runners that call a function the way
// the driver does, inside an error context.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "compiler/program.h"
#include "efuns/efun_table.h"
#include "interpreter/errors.h"
#include "bytecode/instrs.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace interp_test {

// ------------------------------------------------------------ assembler
struct code_buf {
  std::vector<unsigned char> b;

  code_buf &op(int o) {
    b.push_back(static_cast<unsigned char>(o));
    return *this;
  }
  code_buf &u8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  code_buf &u16(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
    return *this;
  }
  code_buf &i32(int32_t v) {
    unsigned char t[4];
    put_int32(t, v);
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  code_buf &f32(float f) {
    unsigned char t[4];
    put_float32(t, f);
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  size_t here() const { return b.size(); }
  // Emits an instruction with a forward offset to be patched by land().
  size_t fwd(int o) {
    op(o);
    size_t at = b.size();
    u16(0);
    return at;
  }
  // A forward offset operand to be patched.
  size_t fwd_operand() {
    size_t at = b.size();
    u16(0);
    return at;
  }
  void land(size_t at) { put_word(&b[at], static_cast<unsigned>(b.size() - at)); }
  // A backward offset operand to target.
  code_buf &back_to(size_t target) {
    size_t at = b.size();
    return u16(static_cast<unsigned>(at - target));
  }
  code_buf &number(int32_t v) { return op(F_NUMBER).i32(v); }
  code_buf &local(unsigned n) { return op(F_LOCAL).u8(n); }
  code_buf &local_lvalue(unsigned n) { return op(F_LOCAL_LVALUE).u8(n); }
  code_buf &global(unsigned n) { return op(F_GLOBAL).u8(n); }
  code_buf &global_lvalue(unsigned n) { return op(F_GLOBAL_LVALUE).u8(n); }
  code_buf &str(unsigned s) { return op(F_SHORT_STRING).u8(s); }
  code_buf &ret() { return op(F_RETURN); }
  // An efun call with n arguments already pushed.
  code_buf &efun(int instr, int n) {
    unsigned char t[3];
    size_t k = encode_efun_call(t, instr, n, instrs[instr].max_arg);
    b.insert(b.end(), t, t + k);
    return *this;
  }
};

// ------------------------------------------------------------ programs
inline uint32_t next_program_id() {
  static uint32_t id = 7000000;
  return ++id;
}

// Owns a hand-built program record and everything it points at.
struct built_program {
  program prog{};
  std::vector<unsigned char> code;
  std::vector<function_def> defs;
  std::vector<uint16_t> flags;
  std::vector<runtime_function_u> entries;
  std::vector<char *> strings;
  std::vector<inherit> inherits;
  std::vector<class_def> classes;
  std::vector<uint16_t> line_info;
  function_map_header map{};  // bound 0: every entry is stored directly
  char *name = nullptr;

  ~built_program() {
    for (auto &d : defs) free_string(d.name);
    for (char *s : strings) free_string(s);
    free_string(name);
  }
};

class prog_builder {
 public:
  explicit prog_builder(const char *file = "test.c") : file_(file) {}

  code_buf c;

  // Starts the code of an own function at the current position.
  int function(const char *fname, int nargs, int nlocals, uint16_t fl = 0) {
    fns_.push_back({fname, nargs, nlocals, fl, static_cast<unsigned>(c.here()), -1, 0});
    return static_cast<int>(fns_.size()) - 1;
  }
  // A prototype-only function.
  int prototype(const char *fname, int nargs) {
    fns_.push_back(
        {fname, nargs, 0, static_cast<uint16_t>(FUNC_UNDEFINED | FUNC_PROTOTYPE), 0, -1, 0});
    return static_cast<int>(fns_.size()) - 1;
  }
  // A function index copied from inherit i (its index there is `there`).
  int inherited(const char *fname, int i, int there, uint16_t fl = 0) {
    fns_.push_back({fname, 0, 0, static_cast<uint16_t>(FUNC_INHERITED | fl), 0, i, there});
    return static_cast<int>(fns_.size()) - 1;
  }
  // Inherits every index of p; returns the inherit number.
  int inherit_all(built_program *p, int vio) {
    int i = static_cast<int>(inh_.size());
    int fio = static_cast<int>(fns_.size());
    inh_.push_back({&p->prog, static_cast<uint16_t>(fio), static_cast<uint16_t>(vio), 0});
    for (int k = 0; k < p->prog.num_functions; ++k) {
      uint16_t f = p->prog.function_flags[k] & static_cast<uint16_t>(DECL_MODIFIER_MASK);
      inherited("", i, k, f);
    }
    return i;
  }
  int string(const char *text) {
    strs_.push_back(text);
    return static_cast<int>(strs_.size());  // string 0 is the file name
  }
  int variables = 0;

  std::unique_ptr<built_program> build() {
    auto bp = std::make_unique<built_program>();
    // Offset 0 holds a return so that no function starts at address 0.
    bp->code.push_back(F_RETURN_ZERO);
    size_t base = 1;
    bp->code.insert(bp->code.end(), c.b.begin(), c.b.end());
    bp->name = make_shared_string(file_.c_str());
    bp->strings.push_back(make_shared_string(file_.c_str()));
    for (auto &s : strs_) bp->strings.push_back(make_shared_string(s.c_str()));
    // Own definitions, sorted by the identity of their names ('#' last).
    std::vector<int> own;
    for (size_t i = 0; i < fns_.size(); ++i)
      if (fns_[i].inherit < 0) own.push_back(static_cast<int>(i));
    std::vector<std::pair<char *, int>> named;
    for (int i : own) named.push_back({make_shared_string(fns_[i].name.c_str()), i});
    std::sort(named.begin(), named.end(), [](auto &a, auto &b) {
      bool ha = a.first[0] == '#', hb = b.first[0] == '#';
      if (ha != hb) return hb;
      return reinterpret_cast<uintptr_t>(a.first) < reinterpret_cast<uintptr_t>(b.first);
    });
    bp->entries.resize(fns_.size());
    bp->flags.resize(fns_.size());
    for (size_t d = 0; d < named.size(); ++d) {
      const fn &f = fns_[named[d].second];
      bp->defs.push_back({named[d].first, 0, static_cast<uint16_t>(named[d].second),
                          static_cast<uint32_t>(f.addr + base)});
      runtime_function_u &e = bp->entries[named[d].second];
      e.def.num_arg = static_cast<uint8_t>(f.nargs);
      e.def.num_local = static_cast<uint8_t>(f.nlocals);
      e.def.def_index = static_cast<uint16_t>(d);
    }
    for (size_t i = 0; i < fns_.size(); ++i) {
      bp->flags[i] = fns_[i].flags;
      if (fns_[i].inherit >= 0) {
        bp->entries[i].inh.inherit = static_cast<uint16_t>(fns_[i].inherit);
        bp->entries[i].inh.function_index = static_cast<uint16_t>(fns_[i].there);
      }
    }
    bp->inherits = inh_;
    bp->classes = classes;
    // Line information: every function's code is on line (its index + 1).
    std::vector<unsigned char> triples;
    std::vector<std::pair<unsigned, int>> starts;
    starts.push_back({0, 1});
    for (size_t i = 0; i < fns_.size(); ++i)
      if (fns_[i].inherit < 0 && !(fns_[i].flags & FUNC_UNDEFINED))
        starts.push_back({static_cast<unsigned>(fns_[i].addr + base), static_cast<int>(i) + 1});
    std::sort(starts.begin(), starts.end());
    for (size_t k = 0; k < starts.size(); ++k) {
      unsigned from = starts[k].first;
      unsigned to =
          k + 1 < starts.size() ? starts[k + 1].first : static_cast<unsigned>(bp->code.size());
      unsigned len = to - from;
      while (len > 0) {
        unsigned piece = len > 255 ? 255 : len;
        triples.push_back(static_cast<unsigned char>(piece));
        triples.push_back(static_cast<unsigned char>(starts[k].second));
        triples.push_back(static_cast<unsigned char>(starts[k].second >> 8));
        len -= piece;
      }
    }
    // word 0: size in bytes; word 1: word offset of the address table;
    // words 2-3: the file table (lines, file id 1).
    size_t table_words = (triples.size() + 1) / 2;
    bp->line_info.assign(4 + table_words, 0);
    bp->line_info[1] = 4;
    bp->line_info[2] = 10000;
    bp->line_info[3] = 1;
    std::memcpy(&bp->line_info[4], triples.data(), triples.size());
    bp->line_info[0] = static_cast<uint16_t>(8 + triples.size());

    program &p = bp->prog;
    p.name = bp->name;
    p.ref = 1;
    p.code = bp->code.data();
    p.id_number = next_program_id();
    p.line_info = bp->line_info.data();
    p.line_table = bp->line_info.data() + 4;
    p.line_swap_index = -1;
    p.function_defs = bp->defs.data();
    p.function_flags = bp->flags.data();
    p.function_entries = bp->entries.data();
    p.function_map = &bp->map;
    p.classes = bp->classes.data();
    p.strings = bp->strings.data();
    p.inherits = bp->inherits.empty() ? nullptr : bp->inherits.data();
    p.heart_beat = -1;
    p.code_size = static_cast<uint16_t>(bp->code.size());
    p.num_classes = static_cast<uint16_t>(bp->classes.size());
    p.num_functions = static_cast<uint16_t>(fns_.size());
    p.num_function_defs = static_cast<uint16_t>(bp->defs.size());
    p.num_strings = static_cast<uint16_t>(bp->strings.size());
    p.num_variables_total = static_cast<uint16_t>(variables);
    p.num_inherits = static_cast<uint16_t>(bp->inherits.size());
    return bp;
  }

  std::vector<class_def> classes;

 private:
  struct fn {
    std::string name;
    int nargs, nlocals;
    uint16_t flags;
    unsigned addr;
    int inherit, there;
  };
  std::string file_;
  std::vector<fn> fns_;
  std::vector<std::string> strs_;
  std::vector<inherit> inh_;
};

// ------------------------------------------------------------ objects
struct test_object {
  object ob{};
  std::vector<svalue> vars;
  std::string name;

  test_object(program *p, const char *n) : name(n) {
    vars.assign(p->num_variables_total ? p->num_variables_total : 1, const0u);
    ob.ref = 1;
    ob.name = name.data();
    ob.prog = p;
    ob.variables = vars.data();
    ob.swap_num = -1;
  }
  ~test_object() {
    for (auto &v : vars) free_svalue(&v);
  }
};

// Compiles `source` with the real compiler as the file `file`; the program
// (the caller frees it), or null.
inline program *compile_source(const std::string &source, const char *file) {
  std::FILE *f = std::tmpfile();
  if (!f) return nullptr;
  std::fputs(source.c_str(), f);
  std::fflush(f);
  std::rewind(f);
  program *p = compile_file(fileno(f), file);
  std::fclose(f);
  return p;
}

// ------------------------------------------------------------ values
inline void push_str(const char *s) { share_and_push_string(s); }

// The printed form the tests compare against.
inline std::string show(const svalue *v) {
  char buf[64];
  switch (v->type) {
    case SV_INT:
      std::snprintf(buf, sizeof buf, "%d", v->u.number);
      return v->subtype == NUM_UNDEFINED ? std::string("undef") : std::string(buf);
    case SV_FLOAT:
      std::snprintf(buf, sizeof buf, "%gf", static_cast<double>(v->u.real));
      return buf;
    case SV_STRING:
      return std::string("\"") + v->u.string + "\"";
    case SV_ARRAY: {
      std::string s = "({";
      for (int i = 0; i < v->u.arr->size; ++i) {
        if (i) s += ",";
        s += show(&v->u.arr->item[i]);
      }
      return s + "})";
    }
    case SV_MAPPING: {
      // Keys sorted by their printed form so that the text is stable.
      array *k = mapping_indices(v->u.map);
      std::vector<std::string> parts;
      for (int i = 0; i < k->size; ++i)
        parts.push_back(show(&k->item[i]) + ":" + show(find_in_mapping(v->u.map, &k->item[i])));
      free_array(k);
      std::sort(parts.begin(), parts.end());
      std::string s = "([";
      for (size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
      return s + "])";
    }
    case SV_BUFFER: {
      std::string s = "<";
      for (int i = 0; i < v->u.buf->size; ++i) {
        std::snprintf(buf, sizeof buf, "%s%d", i ? " " : "", v->u.buf->item[i]);
        s += buf;
      }
      return s + ">";
    }
    case SV_OBJECT:
      return std::string("OBJ(") + (v->u.ob->name ? v->u.ob->name : "") + ")";
    case SV_CLASS: {
      std::string s = "CLASS(";
      for (int i = 0; i < v->u.cls->size; ++i) {
        if (i) s += ",";
        s += show(&v->u.cls->item[i]);
      }
      return s + ")";
    }
    default:
      return std::string("<") + type_name(v->type) + ">";
  }
}

// ------------------------------------------------------------ fixture
class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_num_args();
    findstring("");
    max_cost = 1000000;
    reset_interpreter_registers(1);
    arrays_ = num_arrays;
    init_identifiers();  // once per process; compiling tests need it
  }
  void TearDown() override {
    EXPECT_EQ(sp, start_of_stack - 1) << "value stack not empty";
    EXPECT_EQ(csp, control_stack - 1) << "control stack not empty";
    reset_interpreter_registers(0);
  }

  // Calls fname in ob with the values pushed since `mark` as arguments, the
  // way the driver does: inside an error context.  Returns the printed
  // result, or the error text.
  std::string call(object *ob, const char *fname, int nargs) {
    std::string out;
    bool ran = run_guarded(
        [&] {
          svalue *r = apply(fname, ob, nargs, CALLER_DRIVER);
          out = r ? show(r) : std::string("<not found>");
          // The result may hold the test's objects, which die before TearDown.
          free_svalue(&apply_ret_value);
          apply_ret_value = const0;
        },
        nargs);
    return ran ? out : std::string(last_error_text());
  }

  int arrays_ = 0;
};

// A test that compiles one LPC source as /case.c and calls into an object
// made of it.
class CompiledCaseTest : public InterpTest {
 protected:
  void TearDown() override {
    obj_.reset();
    if (prog_) free_prog(prog_, 1);
    prog_ = nullptr;
    InterpTest::TearDown();
  }

  bool compile(const std::string &source) {
    prog_ = compile_source(source, "case.c");
    if (!prog_) return false;
    obj_ = std::make_unique<test_object>(prog_, "case");
    return true;
  }
  std::string run(const char *fname, int nargs = 0) { return call(&obj_->ob, fname, nargs); }

  // Compiles `source` as a case of its own and returns the printed result
  // of its run(), or "compile failed: " with the compiler's messages.
  std::string run_source(const std::string &source) {
    if (!compile(source)) {
      std::string text = "compile failed:";
      for (const std::string &m : compile_messages) text += " " + m;
      return text;
    }
    std::string out = run("run");
    obj_.reset();
    free_prog(prog_, 1);
    prog_ = nullptr;
    return out;
  }

  program *prog_ = nullptr;
  std::unique_ptr<test_object> obj_;
};

}  // namespace interp_test
