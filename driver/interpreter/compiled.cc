// Native code attached to programs (see compiled.h).
#include "interpreter/compiled.h"

#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "compiler/program.h"
#include "interpreter/function.h"
#include "interpreter/interpret.h"

// Keeps a side table from programs to native functions and runs those functions when execution
// reaches opcode 0. Attaching code saves the byte code, then puts that opcode at the start of the
// functions concerned. The evaluator comes in through run_compiled_code and calls through
// enter_function_code, and both end in run_compiled. Functional bodies are found by number
// instead, and their frames start at this array, which is recognised by its address.
const unsigned char compiled_body_code[1] = {0};
int compiled_depth;
int compiled_push_run;
int compiled_compare;

namespace {

struct native_code {
  std::vector<compiled_function> by_def;
  // Indexed by body number less COMPILED_BODY_BASE, in step with not_bindable.
  std::vector<compiled_function> bodies;
  std::vector<bool> not_bindable;
  std::vector<unsigned char> original;
};

std::unordered_map<const program *, native_code> natives;
// The last program looked up: calls mostly stay in one program.
const program *last_prog;
// Points into natives; unordered_map elements keep their address when others are added, so it
// holds until its entry is erased.
native_code *last_code;

native_code *native_of(const program *prog) {
  if (prog == last_prog) return last_code;
  auto it = natives.find(prog);
  if (it == natives.end()) return nullptr;
  last_prog = prog;
  last_code = &it->second;
  return last_code;
}

void release_native_code(program *prog) {
  // Forgets the cached program, as a later one could be allocated at the same address and would
  // match the stale entry.
  if (natives.erase(prog)) last_prog = nullptr;
}

}  // namespace

namespace {

compiled_function function_code(const program *prog, int index) {
  const native_code *n = native_of(prog);
  if (!n) return nullptr;
  // The index may name an inherited function, so the entry lookup supplies the definition number
  // that by_def uses.
  unsigned d = find_func_entry(prog, index).def.def_index;
  return d < n->by_def.size() ? n->by_def[d] : nullptr;
}

}  // namespace

void attach_compiled_code(program *prog, const compiled_function *fns, int count) {
  release_compiled_hook = release_native_code;
  native_code &n = natives[prog];
  last_prog = nullptr;
  n.by_def.assign(fns, fns + count);
  // Clears the bodies, so attach_compiled_bodies has to be called after this.
  n.bodies.clear();
  n.not_bindable.clear();
  // Must precede the loop, which overwrites the first bytes this copy preserves.
  n.original.assign(prog->code, prog->code + prog->code_size);
  for (int d = 0; d < count && d < prog->num_function_defs; ++d)
    if (fns[d]) prog->code[prog->function_defs[d].address] = 0;
}

bool has_compiled_code(const program *prog) { return native_of(prog) != nullptr; }

const unsigned char *original_code(const program *prog) {
  const native_code *n = native_of(prog);
  return n ? n->original.data() : nullptr;
}

void attach_compiled_bodies(program *prog, const compiled_function *bodies,
                            const bool *not_bindable, int count) {
  native_code *n = native_of(prog);
  if (!n) return;
  n->bodies.assign(bodies, bodies + count);
  n->not_bindable.assign(not_bindable, not_bindable + count);
}

uint32_t compiled_body_number(program *prog, compiled_function fn, bool *not_bindable) {
  *not_bindable = true;
  native_code *n = native_of(prog);
  if (!n) return 0;
  for (std::size_t i = 0; i < n->bodies.size(); ++i)
    if (n->bodies[i] == fn) {
      *not_bindable = n->not_bindable[i];
      return COMPILED_BODY_BASE + static_cast<uint32_t>(i);
    }
  // Appending keeps numbers already given out valid: a third body gets 0x10002.
  n->bodies.push_back(fn);
  n->not_bindable.push_back(true);
  return COMPILED_BODY_BASE + static_cast<uint32_t>(n->bodies.size() - 1);
}

void run_compiled(compiled_function fn) {
  ++compiled_depth;
  compiled_push_run = 0;
  compiled_compare = 0;
  // An error thrown by fn must also lower the depth, or it would stay raised for good.
  try {
    fn();
  } catch (...) {
    --compiled_depth;
    throw;
  }
  --compiled_depth;
}

bool run_compiled_code(const unsigned char *at) {
  compiled_function fn = nullptr;
  if ((csp->framekind & FK_MASK) == FK_FUNCTIONAL) {
    funp *f = csp->target.fp;
    native_code *n = at == compiled_body_code && f ? native_of(f->f.a.prog) : nullptr;
    // Unsigned, so an offset below the base wraps to a huge number and fails the range test.
    uint32_t k = n ? f->f.a.offset - COMPILED_BODY_BASE : 0;
    if (!n || k >= n->bodies.size()) return false;
    fn = n->bodies[k];
    // Errors in the body are reported at the start of the program's code.
    pc = f->f.a.prog->code + 1;
  } else {
    fn = function_code(current_prog, csp->target.index);
    if (!fn || at < current_prog->code) return false;
  }
  // Entering costs nothing of its own: the native code charges for what
  // it runs.
  ++eval_cost;
  run_compiled(fn);
  return true;
}

void enter_function_code() {
  // Needs pc and the top frame's index already set; without native code the byte code at pc is
  // evaluated.
  if (*pc == 0) {
    if (compiled_function fn = function_code(current_prog, csp->target.index)) {
      ++pc;  // as the evaluator leaves it: one past the opcode
      run_compiled(fn);
      return;
    }
  }
  eval_instruction(pc);
}
