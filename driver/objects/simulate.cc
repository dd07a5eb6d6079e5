// The object lifecycle (see simulate.h).  Loading, cloning and destructing
// run LPC code (creator_file, valid_object, create, move_or_destruct) in the
// middle of their work, which may load, clone or destruct in turn; every
// pointer held across such a call is re-checked for O_DESTRUCTED after it.
#include "objects/simulate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "base/config.h"
#include "base/debug.h"
#include "bytecode/instrs.h"
#include "compiler/compiler.h"
#include "compiler/grammar_decl.h"
#include "compiler/grammar_error.h"
#include "compiler/grammar_expr.h"
#include "compiler/grammar_lex.h"
#include "compiler/lex_cpp.h"
#include "compiler/program.h"
#include "bytecode/efun_defs.h"
#include "interpreter/errors.h"
#include "objects/backend.h"
#include "objects/binaries.h"
#include "objects/replace_program.h"
#include "objects/swap.h"
#include "net/socket_efuns.h"
#include "objects/call_out.h"
#include "objects/command.h"
#include "net/comm.h"
#include "objects/object.h"
#include "objects/otable.h"
#include "objects/saved.h"
#include "objects/shadow.h"
#include "objects/simul_efun.h"
#include "objects/uids.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

object *obj_list = nullptr;
object *obj_list_destruct = nullptr;
int tot_alloc_object = 0;
int clone_counter = 0;

namespace {

// Names of objects are at most this long (with the terminating NUL).
constexpr int MAX_OBJECT_NAME = 200;
// objects() grows its list by this many entries at a time.
constexpr int OBJECTS_CHUNK = 1000;

int load_depth = 0;
// While move_or_destruct runs, only this object may be destructed.
object *restrict_destruct = nullptr;
bool first_master_installed = false;

char *copy_name(const char *name) {
  size_t n = std::strlen(name) + 1;
  char *p = static_cast<char *>(xalloc(n));
  std::memcpy(p, name, n);
  return p;
}

object *new_object_record(program *prog) {
  auto *ob = static_cast<object *>(xalloc(sizeof(object)));
  std::memset(static_cast<void *>(ob), 0, sizeof(object));
  ob->ref = 1;
  ob->swap_num = -1;
  int slots = prog->num_variables_total ? prog->num_variables_total : 1;
  ob->variables = static_cast<svalue *>(xalloc(sizeof(svalue) * static_cast<size_t>(slots)));
  for (int i = 0; i < slots; ++i) ob->variables[i] = const0u;
  ++tot_alloc_object;
  return ob;
}

void link_new_object(object *ob) {
  ob->next_all = obj_list;
  obj_list = ob;
  enter_object_hash(ob);
}

void rename_object(object *ob, char *new_name) {
  remove_object_hash(ob);
  std::free(ob->name);
  ob->name = new_name;
  enter_object_hash(ob);
}

int reset_interval() { return config_int[CFG_TIME_TO_RESET]; }

void schedule_reset(object *ob) {
  int r = reset_interval() / 2;
  ob->next_reset =
      static_cast<int>(current_time) + r + (r > 0 ? static_cast<int>(random_number(r)) : 0);
}

}  // namespace

// A relative path that stays inside the mudlib and names no clone: no
// leading '/', no '#', no "." or ".." component before a '/', no ".." at the
// end.  A lone "." or a trailing "/." stands for a directory and is legal,
// and so are names that merely begin with dots (.plan, ..foo).
bool legal_path(const char *path) {
  if (!path || path[0] == '/' || std::strchr(path, '#')) return false;
  for (const char *p = path; p; p = std::strchr(p, '/')) {
    if (*p == '/') ++p;
    if (p[0] != '.') continue;
    if (p[1] == '/') return false;
    if (p[1] == '.' && (p[2] == '/' || p[2] == 0)) return false;
  }
  return true;
}

namespace {

// True when some function index of the program names a defined function.
bool program_defines(const program *prog, const char *name) {
  for (int i = 0; i < prog->num_functions; ++i) {
    if (prog->function_flags[i] & FUNC_UNDEFINED) continue;
    const program *dp = nullptr;
    const function_def *def = find_function_definition(prog, i, &dp);
    if (def && def->name && std::strcmp(def->name, name) == 0) return true;
  }
  return false;
}

bool is_zero(const svalue *v) { return v->type == SV_INT && v->u.number == 0; }

// The object an apply answered with, or null.
object *object_result(const svalue *ret) {
  if (!ret || ret == APPLY_NO_MASTER || ret->type != SV_OBJECT) return nullptr;
  if (ret->u.ob->flags & O_DESTRUCTED) return nullptr;
  return ret->u.ob;
}

// Asks the master for a virtual object.  The master and the simul_efun
// object keep their names, so they cannot stand for another.
object *ask_compile_object(const char *name) {
  std::string path = std::string("/") + name;
  copy_and_push_string(path.c_str());
  object *ob = object_result(apply_master_ob("compile_object", 1));
  if (ob && (ob == master_ob || ob == simul_efun_ob))
    error("compile_object() returned the master or simul_efun object for '/%s'.\n", name);
  return ob;
}

void unlink_from_environment(object *ob) {
  object *env = ob->super;
  if (!env) return;
  for (object **link = &env->contains; *link; link = &(*link)->next_inv) {
    if (*link == ob) {
      *link = ob->next_inv;
      break;
    }
  }
  ob->super = nullptr;
  ob->next_inv = nullptr;
}

// Destructs every shadow of the chain based at ob, the outermost first.
void destruct_shadows(object *ob) {
  while (ob->shadowed) {
    object *top = ob;
    while (top->shadowed) top = top->shadowed;
    destruct_object(top);
    // A shadow that survived its destruct (it cannot) would loop forever.
    if (ob->shadowed == top) unlink_from_shadow_chain(top);
  }
}

void free_variables(object *ob) {
  int n = object_num_variables(ob);
  for (int i = 0; i < n; ++i) {
    free_svalue(&ob->variables[i]);
    ob->variables[i] = const0u;
  }
}

// Gives the dying master or simul_efun object a successor loaded from the
// same file, then takes it out of the table.
void replace_vital_object(object *ob) {
  bool is_master = ob == master_ob;
  char *old_name = ob->name;
  char empty[1] = {0};
  ob->name = empty;
  object *fresh = nullptr;
  try {
    fresh = int_load_object(old_name, nullptr);
  } catch (const lpc_error_unwind &) {
    struct name_back {
      object *ob;
      char *name;
      ~name_back() { ob->name = name; }
    } back{ob, old_name};
    // A copy whose creation failed is in the table under the same name; it
    // goes, so that the name stays the old object's alone.
    if (object *failed = find_obj_n(old_name)) destruct_object(failed);
    throw;
  }
  if (!fresh) {
    ob->name = old_name;
    error("Destruct on vital object failed: new copy failed to reload.");
  }
  if (is_master) {
    master_ob = nullptr;
    set_master(fresh);
  } else {
    simul_efun_ob = nullptr;
    set_simul_efun(fresh);
  }
  free_object(ob, "vital object reference");
  ob->name = old_name;
  char *fresh_name = fresh->name;
  fresh->name = empty;
  remove_object_hash(ob);
  fresh->name = fresh_name;
}

// Compiles the source file, saving the program when its file asks for it.
program *compile_source(const std::string &source) {
  if (comp_flag) debug_message(" compiling /%s ...", source.c_str());
  int fd = open(source.c_str(), O_RDONLY);
  if (fd < 0) {
    debug_perror("compile_file", source.c_str());
    error("Could not read the file '/%s'.\n", source.c_str());
  }
  program *prog = nullptr;
  try {
    prog = compile_file(fd, source.c_str());
  } catch (const lpc_error_unwind &) {
    close(fd);
    throw;
  }
  close(fd);
  if (comp_flag) debug_message(" done\n");
  update_compile_av(total_lines);
  if (prog && last_compile_save.wanted) {
    try {
      save_binary(prog, last_compile_save);
    } catch (const lpc_error_unwind &) {
      free_prog(prog, 1);
      throw;
    }
  }
  return prog;
}

}  // namespace

// ------------------------------------------------------------ names

const char *check_name(const char *name) {
  if (std::strstr(name, "//")) return nullptr;
  while (*name == '/') ++name;
  return name;
}

bool strip_name(const char *name, char *buf, int size) {
  const char *p = check_name(name);
  if (!p) return false;
  int n = static_cast<int>(std::strlen(p));
  // Trailing ".c"s are stripped before the fit is judged; a name that still
  // does not fit is refused rather than cut, since a cut name is another file.
  while (n > 2 && p[n - 2] == '.' && p[n - 1] == 'c') n -= 2;
  if (n > size - 1) {
    buf[0] = 0;
    return false;
  }
  std::memcpy(buf, p, static_cast<size_t>(n));
  buf[n] = 0;
  return true;
}

char *make_new_name(const char *name) {
  // A virtual object may already hold the name of the next number; the
  // numbers it holds are skipped.
  for (;;) {
    std::string s = std::string(name) + "#" + std::to_string(clone_counter++);
    if (!find_obj_n(s.c_str())) return copy_name(s.c_str());
  }
}

// ------------------------------------------------------------ loading

object *int_load_object(const char *lname, object *entry) {
  (void)entry;  // only programs translated to C need it
  struct depth_guard {
    depth_guard() { ++load_depth; }
    ~depth_guard() { --load_depth; }
  } depth;
  int limit = config_int[CFG_INHERIT_CHAIN_SIZE];
  if (load_depth > limit)
    error("Inherit chain too deep: > %d when trying to load '%s'.\n", limit, lname);
  if (current_object && !current_object->euid)
    error("Can't load objects when no effective user.\n");
  char name[MAX_OBJECT_NAME];
  if (!strip_name(lname, name, sizeof name)) {
    if (check_name(lname))
      error("File name too long: at most %d characters (%s).\n", MAX_OBJECT_NAME - 1, lname);
    error("Filenames with consecutive /'s in them aren't allowed (%s).\n", lname);
  }
  saved<object *> giver(command_giver);
  std::string source = std::string(name) + ".c";

  struct stat st;
  if (stat(source.c_str(), &st) == -1) {
    if (!master_ob) return nullptr;
    object *ob = ask_compile_object(name);
    if (!ob) return nullptr;
    // compile_object may have loaded this very name meanwhile; the object
    // that holds it keeps it.
    if (object *holder = find_obj_n(name); holder && holder != ob) return holder;
    rename_object(ob, copy_name(name));
    ob->flags |= O_VIRTUAL;
    ob->load_time = static_cast<int>(current_time);
    return ob;
  }
  if (!legal_path(name)) {
    debug_message("Illegal pathname: /%s\n", name);
    error("Illegal path name '/%s'.\n", name);
  }
  // A saved binary is tried first; it may name an inherited file to load first.
  program *prog = load_translated_hook ? load_translated_hook(source.c_str()) : nullptr;
  if (!prog && !inherit_file) prog = int_load_binary(source.c_str());
  if (!prog && !inherit_file) prog = compile_source(source);
  if (inherit_file) {
    char inherited[MAX_OBJECT_NAME];
    if (!strip_name(inherit_file, inherited, sizeof inherited)) {
      std::strncpy(inherited, inherit_file, sizeof inherited - 1);
      inherited[sizeof inherited - 1] = 0;
    }
    free_string(inherit_file);
    inherit_file = nullptr;
    if (prog) free_prog(prog, 1);
    if (std::strcmp(inherited, name) == 0) error("Illegal to inherit self.\n");
    if (!int_load_object(inherited, find_obj_n(inherited)))
      error("Inherited file '/%s' does not exist!\n", inherited);
    object *ob = lookup_object_hash(name);
    if (ob && !(ob->flags & O_PRECOMPILED_STUB)) return ob;
    ob = int_load_object(name, ob);
    if (ob) ob->load_time = static_cast<int>(current_time);
    return ob;
  }
  if (num_parse_error > 0 || !prog) {
    if (prog) free_prog(prog, 1);
    if (num_parse_error == 0) error("No program in object '/%s'!\n", name);
    error("Error in loading object '/%s'\n", name);
  }

  object *ob = new_object_record(prog);
  ob->name = copy_name(name);
  ob->prog = prog;  // takes over the reference compile_file gave
  ob->flags = O_WILL_RESET;
  link_new_object(ob);

  push_object(ob);
  svalue *ret = apply_master_ob("valid_object", 1);
  if (ret && ret != APPLY_NO_MASTER && is_zero(ret)) {
    destruct_object(ob);
    error("master object: valid_object() denied permission to load '/%s'.\n", name);
  }
  init_object(ob);
  call_create(ob, 0);
  if (!(ob->flags & O_DESTRUCTED) && program_defines(ob->prog, "clean_up"))
    ob->flags |= O_WILL_CLEAN_UP;
  ob->load_time = static_cast<int>(current_time);
  return ob;
}

object *find_object(const char *name) {
  char buf[MAX_OBJECT_NAME];
  // The loader raises the error about the name.
  if (!strip_name(name, buf, sizeof buf)) return int_load_object(name, nullptr);
  object *ob = lookup_object_hash(buf);
  if (!ob) ob = int_load_object(buf, nullptr);
  if (!ob || (ob->flags & O_DESTRUCTED)) return nullptr;
  return ob;
}

object *find_object2(const char *name) {
  char buf[MAX_OBJECT_NAME];
  if (!strip_name(name, buf, sizeof buf)) return nullptr;
  return lookup_object_hash(buf);
}

void init_object(object *ob) { give_uid_to_object(ob); }

void call_create(object *ob, int num_args) {
  schedule_reset(ob);
  call___INIT(ob);
  if (ob->flags & O_DESTRUCTED) {
    pop_n_elems(num_args);
    return;
  }
  apply("create", ob, num_args, CALLER_DRIVER);
  ob->flags |= O_RESET_STATE;
}

void reset_object(object *ob) {
  schedule_reset(ob);
  saved<object *> giver(command_giver);
  command_giver = nullptr;
  if (!apply("reset", ob, 0, CALLER_DRIVER)) ob->flags &= static_cast<uint16_t>(~O_WILL_RESET);
  ob->flags |= O_RESET_STATE;
}

// ------------------------------------------------------------ cloning

object *clone_object(const char *str, int num_args) {
  if (current_object && !current_object->euid)
    error("Object must call seteuid() prior to calling clone_object().\n");
  saved<int> depth(load_depth);
  load_depth = 0;
  saved<object *> giver(command_giver);
  object *ob = find_object(str);
  if (!ob || !object_visible(ob)) {
    pop_n_elems(num_args);
    return nullptr;
  }
  if (ob->flags & O_CLONE) {
    if (!(ob->flags & O_VIRTUAL) || std::strchr(str, '#')) error("Cannot clone from a clone\n");
    pop_n_elems(num_args);
    const char *p = check_name(str);
    if (!p) error("Filenames with consecutive /'s in them aren't allowed (%s).\n", "");
    if (ob->ref != 1 || ob->super || ob->contains) {
      ob = ask_compile_object(p);
      if (!ob) return nullptr;
    }
    rename_object(ob, make_new_name(p));
    ob->flags |= O_VIRTUAL;
    ob->load_time = static_cast<int>(current_time);
    return ob;
  }
  // Clones beat, blueprints do not.
  if (ob->flags & O_HEART_BEAT) set_heart_beat(ob, 0);

  swap_in_object(ob);
  object *clone = new_object_record(ob->prog);
  clone->name = make_new_name(ob->name);
  clone->flags = static_cast<uint16_t>(O_CLONE | (ob->flags & (O_WILL_CLEAN_UP | O_WILL_RESET)));
  clone->load_time = ob->load_time;
  clone->prog = ob->prog;
  reference_prog(clone->prog, "clone_object");
  // Linked before the ids are given, so that a creator_file failure can
  // destruct it like any other object.
  link_new_object(clone);
  init_object(clone);
  call_create(clone, num_args);
  if (clone->flags & O_DESTRUCTED) return nullptr;
  return clone;
}

// ------------------------------------------------------------ destructing

void destruct_object(object *ob) {
  if (restrict_destruct && restrict_destruct != ob)
    error("Only this_object() can be destructed from move_or_destruct.\n");
  if (ob->flags & O_DESTRUCTED) return;
  // A vital object's successor is loaded before anything of the old one is
  // taken apart, so that a failed load leaves the old one whole.
  bool vital = ob == master_ob || ob == simul_efun_ob;
  if (vital) replace_vital_object(ob);
  remove_object_from_stack(ob);

  if (ob->shadowed && !ob->shadowing) {
    destruct_shadows(ob);
  } else {
    unlink_from_shadow_chain(ob);
  }

  while (object *item = ob->contains) {
    if (ob->super && !(ob->super->flags & O_DESTRUCTED))
      push_object(ob->super);
    else
      push_number(0);
    {
      saved<object *> restriction(restrict_destruct);
      restrict_destruct = item;
      apply("move_or_destruct", item, 1, CALLER_DRIVER);
    }
    if (ob->flags & O_DESTRUCTED) return;
    if (ob->contains == item) destruct_object(item);
  }

  remove_all_sentences(ob);
  unlink_from_environment(ob);

  if (!vital) remove_object_hash(ob);

  for (object **link = &obj_list; *link; link = &(*link)->next_all) {
    if (*link == ob) {
      *link = ob->next_all;
      break;
    }
  }
  --tot_alloc_object;
  remove_living_name(ob);
  ob->flags &= static_cast<uint16_t>(~O_ENABLE_COMMANDS);
  ob->super = nullptr;
  ob->next_inv = nullptr;
  ob->contains = nullptr;
  ob->next_all = obj_list_destruct;
  obj_list_destruct = ob;
  set_heart_beat(ob, 0);
  if (ob->flags & O_HAS_LPC_SOCKETS) close_referencing_sockets(ob);
  ob->flags |= O_DESTRUCTED;
  if (ob->interactive_link) remove_interactive(ob, 1);
}

void remove_destructed_objects() {
  // Pending replacements go first: a destructed object's variables are
  // freed below, after its switch.
  if (obj_list_replace) replace_programs();
  object *list = obj_list_destruct;
  obj_list_destruct = nullptr;
  while (list) {
    object *next = list->next_all;
    list->next_all = nullptr;
    free_variables(list);
    free_object(list, "destruct_object");
    list = next;
  }
}

void free_object(object *ob, const char *why) {
  if (unref_record(ob)) dealloc_object(ob, why);
}

void dealloc_object(object *ob, const char *why) {
  if (!(ob->flags & O_DESTRUCTED))
    fatal("FATAL: Object 0x%lx /%s ref count 0, but not destructed (from %s).\n",
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ob)), ob->name ? ob->name : "",
          why);
  // The program's references to strings and inherits are in its block.
  swap_in_object(ob);
  remove_swap_file(ob);
  free_variables(ob);
  if (ob->prog) free_prog(ob->prog, 1);
  std::free(ob->name);
  std::free(ob->variables);
  std::free(ob);
}

// ------------------------------------------------------------ reloading

void reload_object(object *ob) {
  swap_in_object(ob);
  if (!ob->prog) return;
  free_variables(ob);
  if (ob->shadowed && !ob->shadowing)
    destruct_shadows(ob);
  else
    unlink_from_shadow_chain(ob);
  remove_living_name(ob);
  ob->flags &= static_cast<uint16_t>(~O_ENABLE_COMMANDS);
  set_heart_beat(ob, 0);
  remove_all_call_out(ob);
  if (ob->flags & O_HAS_LPC_SOCKETS) close_referencing_sockets(ob);
  ob->euid = ob->uid;
  call_create(ob, 0);
}

// ------------------------------------------------------------ visibility

bool valid_hide(object *ob) {
  if (!ob || !master_ob) return false;
  push_object(ob);
  svalue *ret = apply_master_ob("valid_hide", 1);
  return ret && ret != APPLY_NO_MASTER && !is_zero(ret);
}

bool object_visible(object *ob) {
  if (!(ob->flags & O_HIDDEN)) return true;
  if (current_object && (current_object->flags & O_HIDDEN)) return true;
  return valid_hide(current_object);
}

// ------------------------------------------------------------ the master

namespace {

bool log_error_to_master(const char *file, const char *text) {
  if (!master_ob) return false;
  copy_and_push_string(file);
  copy_and_push_string(text);
  svalue *ret = safe_apply_master_ob("log_error", 2);
  return ret && ret != APPLY_NO_MASTER;
}

int master_valid_override(const char *file, const char *efun, const char *main_file) {
  if (!master_ob) return -1;
  copy_and_push_string(file);
  copy_and_push_string(efun);
  copy_and_push_string(main_file);
  svalue *ret = safe_apply_master_ob("valid_override", 3);
  if (ret == APPLY_NO_MASTER) return -1;
  return ret && !is_zero(ret) ? 1 : 0;
}

program *loaded_program(const char *name) {
  char buf[MAX_OBJECT_NAME];
  if (!strip_name(name, buf, sizeof buf)) return nullptr;
  object *ob = lookup_object_hash(buf);
  if (!ob || (ob->flags & O_DESTRUCTED)) return nullptr;
  swap_in_object(ob);
  return ob->prog;
}

}  // namespace

void init_objects(int otable_configured_size) {
  init_otable(otable_configured_size);
  init_uids();
  find_object_hook = find_object;
  inherited_program_hook = loaded_program;
  compile_log_hook = log_error_to_master;
  valid_override_hook = master_valid_override;
}

void init_master(const char *file) {
  if (!file || !*file) {
    std::fprintf(stderr, "No master object specified in config file\n");
    std::exit(-1);
  }
  if (std::strstr(file, "//")) error("Illegal master file name '%s'\n", file);
  char buf[MAX_OBJECT_NAME];
  strip_name(file, buf, sizeof buf);
  object *ob = int_load_object(file, find_obj_n(buf));
  if (!ob) {
    std::fprintf(stderr, "The master file %s was not loaded.\n", file);
    std::exit(-1);
  }
  set_master(ob);
}

void set_master(object *ob) {
  if (master_ob) free_object(master_ob, "set_master");
  master_ob = ob;
  ref_record(ob);
  svalue *ret = apply_master_ob("get_root_uid", 0);
  if (!ret) {
    debug_message(
        "No function %s() in master object; possibly the mudlib doesn't want PACKAGE_UIDS to be "
        "defined.\n",
        "get_root_uid");
    std::exit(-1);
  }
  if (ret->type != SV_STRING) {
    debug_message("%s() in master object does not work.\n", "get_root_uid");
    std::exit(-1);
  }
  if (!first_master_installed) {
    first_master_installed = true;
    ob->uid = ob->euid = set_root_uid(ret->u.string);
    ret = apply_master_ob("get_bb_uid", 0);
    if (!ret || ret->type != SV_STRING) {
      debug_message("%s() in the master file does not work\n", "get_bb_uid");
      std::exit(-1);
    }
    set_backbone_uid(ret->u.string);
  } else {
    ob->uid = ob->euid = add_uid(ret->u.string);
  }
}

// ------------------------------------------------------------ efuns

void f_clone_object() {
  int extra = st_num_arg - 1;
  svalue *name = sp - extra;
  object *ob = clone_object(name->u.string, extra);
  pop_stack();
  if (ob)
    push_object(ob);
  else
    push_number(0);
}

void f_find_object() {
  int load = sp->u.number;
  object *ob = load ? find_object(sp[-1].u.string) : find_object2(sp[-1].u.string);
  pop_2_elems();
  if (ob && !(ob->flags & O_DESTRUCTED) && object_visible(ob))
    push_object(ob);
  else
    push_number(0);
}

void f_destruct() {
  object *ob = sp->u.ob;
  destruct_object(ob);
  pop_stack();
}

void f_reload_object() {
  object *ob = sp->u.ob;
  reload_object(ob);
  pop_stack();
}

void f_file_name() {
  std::string name = std::string("/") + sp->u.ob->name;
  pop_stack();
  share_and_push_string(name.c_str());
}

void f_master() {
  if (master_ob)
    push_object(master_ob);
  else
    push_number(0);
}

void f_clonep() {
  int r = sp->type == SV_OBJECT && (sp->u.ob->flags & O_CLONE) ? 1 : 0;
  pop_stack();
  push_number(r);
}

void f_virtualp() {
  int r = (sp->u.ob->flags & O_VIRTUAL) ? 1 : 0;
  pop_stack();
  push_number(r);
}

void f_children() {
  char name[MAX_OBJECT_NAME];
  if (!strip_name(sp->u.string, name, sizeof name)) {
    pop_stack();
    push_refed_array(allocate_empty_array(0));
    return;
  }
  size_t len = std::strlen(name);
  bool show_hidden = valid_hide(current_object);
  std::vector<object *> found;
  for (object *ob = obj_list; ob && static_cast<int>(found.size()) < max_array_size;
       ob = ob->next_all) {
    if (std::strncmp(ob->name, name, len) != 0) continue;
    if (ob->name[len] != 0 && ob->name[len] != '#') continue;
    if ((ob->flags & O_HIDDEN) && !show_hidden) continue;
    found.push_back(ob);
  }
  pop_stack();
  array *a = allocate_empty_array(static_cast<int>(found.size()));
  for (size_t i = 0; i < found.size(); ++i) {
    a->item[i].type = SV_OBJECT;
    a->item[i].subtype = 0;
    a->item[i].u.ob = found[i];
    ref_record(found[i]);
  }
  push_refed_array(a);
}

void f_objects() {
  // The filter calls run efuns of their own, which reset st_num_arg.
  int num_arg = st_num_arg;
  svalue *filter = num_arg > 0 ? sp - num_arg + 1 : nullptr;
  const char *fname = nullptr;
  if (filter && filter->type == SV_STRING) {
    fname = filter->u.string;
    if (!program_defines(current_object->prog, fname)) {
      pop_n_elems(num_arg);
      push_number(0);
      return;
    }
  }
  function_to_call ftc{};
  if (filter && filter->type == SV_FUNCTION) process_efun_callback(1, &ftc, F_OBJECTS);
  bool show_hidden = valid_hide(current_object);
  // Held on the stack so that an error in a filter call releases it.
  array *list = allocate_empty_array(0);
  push_refed_array(list);
  std::vector<object *> candidates;
  candidates.reserve(OBJECTS_CHUNK);
  for (object *ob = obj_list; ob; ob = ob->next_all)
    if (!(ob->flags & O_HIDDEN) || show_hidden) candidates.push_back(ob);
  std::vector<object *> kept;
  for (object *ob : candidates) {
    if (static_cast<int>(kept.size()) >= max_array_size) break;
    if (ob->flags & O_DESTRUCTED) continue;
    if (fname) {
      push_object(ob);
      svalue *ret = apply(fname, current_object, 1, CALLER_EFUN);
      if (!ret || is_zero(ret)) continue;
    } else if (filter && filter->type == SV_FUNCTION) {
      push_object(ob);
      svalue *ret = call_efun_callback(&ftc, 1);
      if (!ret || is_zero(ret)) continue;
    }
    if (!(ob->flags & O_DESTRUCTED)) kept.push_back(ob);
  }
  array *a = allocate_empty_array(static_cast<int>(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) {
    a->item[i].type = SV_OBJECT;
    a->item[i].subtype = 0;
    a->item[i].u.ob = kept[i];
    ref_record(kept[i]);
  }
  pop_stack();
  pop_n_elems(num_arg);
  push_refed_array(a);
}

void f_set_hide() {
  int flag = sp->u.number;
  pop_stack();
  if (!valid_hide(current_object)) return;
  bool was_hidden = current_object->flags & O_HIDDEN;
  if (flag)
    current_object->flags |= O_HIDDEN;
  else
    current_object->flags &= static_cast<uint16_t>(~O_HIDDEN);
  // Hidden users are counted apart.
  if (current_object->interactive_link && was_hidden != static_cast<bool>(flag))
    num_hidden += flag ? 1 : -1;
}

void f_set_reset() {
  if (st_num_arg == 2) {
    sp[-1].u.ob->next_reset = static_cast<int>(current_time) + sp->u.number;
    pop_2_elems();
  } else {
    schedule_reset(sp->u.ob);
    pop_stack();
  }
}
