// The simul_efun table (see simul_efun.h).  The compiler finds simul_efuns
// through their meaning in the identifier table; the call instruction finds
// the function through simul_efun_index, which holds -1 for a name the
// current object no longer defines.
#include "objects/simul_efun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compiler/grammar_expr.h"
#include "compiler/lex.h"
#include "compiler/program.h"
#include "bytecode/types.h"
#include "interpreter/disassembler.h"
#include "base/error.h"
#include "interpreter/interpret.h"
#include "objects/otable.h"
#include "objects/simulate.h"
#include "values/stralloc.h"

namespace {

struct simul_entry {
  char *name;          // shared string, one reference held
  uint16_t type;       // compiler type of the current definition
  ident_entry *ident;  // its identifier, kept while the meaning is withdrawn
};

std::vector<simul_entry> simuls;
std::vector<int> function_index;  // what simul_efun_index points at
// (name, index) sorted by the identity of the shared name.
std::vector<std::pair<char *, int>> simul_names;

// A simul_efun's name by index, also for names the object no longer defines.
const char *simul_name_at(int index) {
  if (index < 0 || index >= static_cast<int>(simuls.size())) return nullptr;
  return simuls[static_cast<size_t>(index)].name;
}

int simul_type(int index) {
  if (index < 0 || index >= static_cast<int>(simuls.size())) return TYPE_MIXED;
  return simuls[static_cast<size_t>(index)].type;
}

auto name_position(const char *shared) {
  return std::lower_bound(simul_names.begin(), simul_names.end(), shared,
                          [](const std::pair<char *, int> &e, const char *key) {
                            return reinterpret_cast<uintptr_t>(e.first) <
                                   reinterpret_cast<uintptr_t>(key);
                          });
}

void withdraw_simul_efuns() {
  for (size_t i = 0; i < simuls.size(); ++i) {
    function_index[i] = -1;
    ident_entry *ihe = simuls[i].ident;
    if (ihe->token & IHE_SIMUL) {
      ihe->token = static_cast<uint16_t>(ihe->token & ~IHE_SIMUL);
      ihe->simul_slot = -1;
      ihe->sem_value--;
    }
  }
}

void register_simul(const char *name, int findex, uint16_t type) {
  char *shared = make_shared_string(name);
  auto pos = name_position(shared);
  int index;
  if (pos != simul_names.end() && pos->first == shared) {
    index = pos->second;
    free_string(shared);
  } else {
    index = static_cast<int>(simuls.size());
    simul_names.insert(pos, {shared, index});
    // Without a permanent meaning the identifier would be entered anew
    // at the next registration, so the entry is remembered.
    simuls.push_back({shared, type, find_or_add_perm_ident(name)});
    function_index.push_back(-1);
  }
  simuls[static_cast<size_t>(index)].type = type;
  function_index[static_cast<size_t>(index)] = findex;
  ident_entry *ihe = simuls[static_cast<size_t>(index)].ident;
  if (!(ihe->token & IHE_SIMUL)) {
    ihe->token |= IHE_SIMUL;
    ihe->sem_value++;
  }
  ihe->simul_slot = static_cast<int16_t>(index);
}

}  // namespace

void init_simul_efun(const char *file) {
  simul_efun_type_hook = simul_type;
  if (!file || !*file) {
    std::fprintf(stderr, "No simul_efun\n");
    return;
  }
  if (std::strstr(file, "//")) error("Ilegal simul_efun file name '%s'\n", file);
  char buf[200];
  strip_name(file, buf, sizeof buf);
  object *ob = int_load_object(file, find_obj_n(buf));
  if (!ob) {
    std::fprintf(stderr, "The simul_efun file %s was not loaded.\n", file);
    std::exit(-1);
  }
  set_simul_efun(ob);
}

void set_simul_efun(object *ob) {
  simul_efun_name_lookup = simul_name_at;
  withdraw_simul_efuns();
  program *prog = ob->prog;
  constexpr uint16_t hidden =
      FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_ALIAS | DECL_STATIC | DECL_PRIVATE | NAME_HIDDEN;
  for (int i = 0; i < prog->num_functions; ++i) {
    if (prog->function_flags[i] & hidden) continue;
    const program *dp = nullptr;
    const function_def *def = find_function_definition(prog, i, &dp);
    if (!def || !def->name || def->name[0] == '#') continue;
    register_simul(def->name, i, def->type);
  }
  simul_efun_index = function_index.data();
  num_simul_efun = static_cast<int>(simuls.size());
  if (simul_efun_ob && simul_efun_ob != ob) free_object(simul_efun_ob, "set_simul_efun");
  if (simul_efun_ob != ob) ref_record(ob);
  simul_efun_ob = ob;
}

int find_simul_efun(const char *name) {
  char *shared = findstring(name);
  if (!shared) return -1;
  auto pos = name_position(shared);
  if (pos != simul_names.end() && pos->first == shared) return pos->second;
  return -1;
}
