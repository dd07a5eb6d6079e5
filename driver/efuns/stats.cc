// Driver statistics (see stats.h).  Sizes of values follow the counting
// rules of the reports, not the allocator: a value nested deeper than
// MAX_SIZE_DEPTH levels (only a cycle gets there) counts nothing more.
#include "efuns/stats.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/config.h"
#include "base/xalloc.h"
#include "bytecode/efun_defs.h"
#include "compiler/program.h"
#include "efuns/file.h"
#include "efuns/sprintf.h"
#include "interpreter/errors.h"
#include "interpreter/function.h"
#include "net/comm.h"
#include "objects/backend.h"
#include "objects/call_out.h"
#include "objects/command.h"
#include "objects/object.h"
#include "objects/otable.h"
#include "objects/simulate.h"
#include "objects/swap.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Builds the driver's status texts and memory figures as efun results. Two recursive walks measure
// values: value_size counts a value in full, while value_share divides it by its references for
// the per-program summary. Report helpers append to a std::string, which the efun copies into a
// malloced string and pushes; the short report can also run without text, which is how
// total_memory gets its number. The efuns talk to their caller through the interpreter stack, so
// each must leave its result in place of its arguments. Object walks follow obj_list through
// next_all.
constexpr int MAX_SIZE_DEPTH = 100;
constexpr const char *OPEN_TEST_FILE = ".tesmo_test_file";
constexpr const char *DEFAULT_DUMP_FILE = "/OBJ_DUMP";

// Picks the length source by subtype: a constant is a plain C string and has to be scanned, while
// other strings carry a stored length that counted_length reads.
int string_length(const svalue *v) {
  return v->subtype == STR_CONSTANT ? static_cast<int>(std::strlen(v->u.string))
                                    : counted_length(v->u.string);
}

int value_size(const svalue *v, int depth);

// A function pointer's bound arguments as an array value.
svalue bound_args(const funp *f) {
  // The result borrows f->args without taking a reference, so it must never be freed or outlive
  // the function pointer. Both callers test f->args before they size it.
  svalue args{};
  args.type = SV_ARRAY;
  args.u.arr = f->args;
  return args;
}

// What a function pointer's kind adds: its own code or a functional's.
int kind_size(const funp *f) { return (f->kind & FUNP_KIND_MASK) == FUNP_FUNCTIONAL ? 16 : 2; }

// An array or class costs 4 plus 8 per element plus whatever each element holds. An array of one
// integer and the string "abc" gives 4 + (8 + 0) + (8 + 4) = 24.
int elements_size(const svalue *items, int n, int depth) {
  int total = 4;
  for (int i = 0; i < n; ++i) total += 8 + value_size(&items[i], depth + 1);
  return total;
}

// Returns only what lies beyond the value's own slot, so integers, objects and other plain types
// give 0 and the container or variable holding them adds the slot cost. Shared data is counted
// again at each place it is met. Depth grows by one per nesting level, which is what ends the walk
// on a cycle.
int value_size(const svalue *v, int depth) {
  if (depth > MAX_SIZE_DEPTH) return 0;
  switch (v->type) {
    case SV_STRING:
      return string_length(v) + 1;
    case SV_ARRAY:
      return elements_size(v->u.arr->item, v->u.arr->size, depth);
    case SV_CLASS:
      return elements_size(v->u.cls->item, v->u.cls->size, depth);
    case SV_MAPPING: {
      const mapping *m = v->u.map;
      int total = 16;
      // The mask is the highest bucket index, so the bound is inclusive. Each node costs 20 plus
      // its key and value: a mapping with one integer pair gives 16 + 20 = 36.
      for (uint32_t b = 0; b <= m->mask; ++b)
        for (const map_node *n = m->table[b]; n; n = n->next)
          total += 20 + value_size(&n->key, depth + 1) + value_size(&n->value, depth + 1);
      return total;
    }
    case SV_FUNCTION: {
      const funp *f = v->u.fp;
      svalue args = bound_args(f);
      // Without bound arguments a functional gives 12 + 16 = 28 and other kinds 12 + 2 = 14. Bound
      // arguments are measured as an array, one level deeper.
      return 12 + (f->args ? value_size(&args, depth + 1) : 0) + kind_size(f);
    }
    case SV_BUFFER:
      return v->u.buf->size + 11;
    default:
      return 0;
  }
}

// A value's share for memory_summary: its base size divided among the
// references to it.
int value_share(const svalue *v, int depth);

// The division drops the remainder, and the 8 for the holder's own slot is added undivided. A base
// of 20 with 3 references gives 6 + 8 = 14. A count of zero or less avoids the division and leaves
// the slot alone.
int shared_part(int base, int refs) { return refs > 0 ? base / refs + 8 : 8; }

// Adds no slot cost per element, unlike elements_size, because value_share already includes 8 in
// each result.
int elements_share(const svalue *items, int n, int depth) {
  int total = 4;
  for (int i = 0; i < n; ++i) total += value_share(&items[i], depth + 1);
  return total;
}

// The result includes the 8 bytes of the slot, so a plain integer gives 8 here and 0 in
// value_size. Sharing is applied at each level: an array of two integers has base 4 + 16 = 20,
// giving 28 with one reference and 18 with two.
int value_share(const svalue *v, int depth) {
  if (depth > MAX_SIZE_DEPTH) return 8;
  switch (v->type) {
    case SV_STRING:
      // Constants must leave before the next statement, which reads the reference count from the
      // header of a counted string.
      if (v->subtype == STR_CONSTANT) return 8;
      return shared_part(counted_length(v->u.string) + (v->subtype == STR_SHARED ? 9 : 5),
                         counted_header(v->u.string)->ref);
    case SV_ARRAY:
      return shared_part(elements_share(v->u.arr->item, v->u.arr->size, depth), v->u.arr->ref);
    case SV_CLASS:
      return shared_part(elements_share(v->u.cls->item, v->u.cls->size, depth), v->u.cls->ref);
    case SV_MAPPING: {
      const mapping *m = v->u.map;
      int base = 16;
      // A node adds 4 here rather than 20, since the shares of its key and value bring 8 each.
      for (uint32_t b = 0; b <= m->mask; ++b)
        for (const map_node *n = m->table[b]; n; n = n->next)
          base += 4 + value_share(&n->key, depth + 1) + value_share(&n->value, depth + 1);
      return shared_part(base, m->ref);
    }
    case SV_FUNCTION: {
      const funp *f = v->u.fp;
      svalue args = bound_args(f);
      return shared_part(4 + (f->args ? value_share(&args, depth + 1) : 12) + kind_size(f), f->ref);
    }
    case SV_BUFFER:
      return shared_part(v->u.buf->size + 11, v->u.buf->ref);
    default:
      return 8;
  }
}

// Moves a builder's text to the end of out.
void take_outbuf(std::string &out, outbuf &b) {
  // A builder that received no text has no buffer and leaves out unchanged. Clearing the pointer
  // after the free makes a second call on the same builder harmless.
  if (!b.buffer) return;
  out.append(b.buffer, static_cast<size_t>(b.real_size));
  free_malloced_string(b.buffer);
  b.buffer = nullptr;
}

// Formats that use one number are given a dummy second one, which printf ignores. Arguments must
// be long to match %ld, and text beyond 159 characters is cut.
void add_line(std::string &out, const char *fmt, long a, long b) {
  char line[160];
  std::snprintf(line, sizeof line, fmt, a, b);
  out += line;
}

// The record sizes and allocator counters of the short report; returns
// their bytes.  Without `out` nothing is written.
int counters_section(std::string *out) {
  // The byte counts are worked out before the test of out, so the sum is the same with and without
  // text.
  int sentences = tot_alloc_sentence * static_cast<int>(sizeof(sentence));
  int objects = tot_alloc_object * static_cast<int>(sizeof(object));
  int interactives = num_user * static_cast<int>(sizeof(interactive));
  if (out) {
    add_line(*out, "Sentences:\t\t\t%8ld %8ld\n", tot_alloc_sentence, sentences);
    add_line(*out, "Objects:\t\t\t%8ld %8ld\n", tot_alloc_object, objects);
    add_line(*out, "Prog blocks:\t\t\t%8ld %8ld\n", total_num_prog_blocks, total_prog_block_size);
    add_line(*out, "Arrays:\t\t\t\t%8ld %8ld\n", num_arrays, total_array_size);
    add_line(*out, "Mappings:\t\t\t%8ld %8ld\n", num_mappings,
             static_cast<long>(total_mapping_size));
    char line[80];
    // This row has a count but no byte column, so it cannot go through add_line's two-number
    // layout.
    std::snprintf(line, sizeof line, "Mappings(nodes):\t\t%8d\n", total_mapping_nodes);
    *out += line;
    add_line(*out, "Interactives:\t\t\t%8ld %8ld\n", num_user, interactives);
  }
  return sentences + objects + total_prog_block_size + total_array_size +
         static_cast<int>(total_mapping_size) + interactives;
}

// The table sections at one verbosity; each ends with a blank line when
// verbose.  Returns their bytes.
int table_sections(std::string &out, int verbose) {
  // The callers use verbose 1 for full tables, 0 for the short form and -1 when just the byte
  // count is wanted.
  int total = show_otable_status(out, verbose);
  if (verbose == 1) out += "\n";
  total += heart_beat_status(out, verbose);
  if (verbose == 1) out += "\n";
  outbuf strings;
  outbuf_zero(&strings);
  // Counted before the text: the builder is itself a counted string.
  total += add_string_status(&strings, -1);
  // The result is ignored because the bytes were already added by the call above; adding them here
  // would count the strings twice.
  if (verbose != -1) add_string_status(&strings, verbose);
  take_outbuf(out, strings);
  if (verbose == 1) out += "\n";
  total += print_call_out_usage(out, verbose);
  if (verbose == 1) out += "\n";
  return total;
}

// With a null out the tables still need somewhere to write, so they get a scratch string that is
// thrown away, along with verbosity -1. The reserved area joins the total when it is allocated.
int short_report(std::string *out) {
  std::string scratch;
  int total = counters_section(out);
  total += table_sections(out ? *out : scratch, out ? 0 : -1);
  if (reserved_area) total += config_int[CFG_RESERVED_SIZE];
  if (out) {
    *out += "\t\t\t\t\t --------\n";
    char line[80];
    std::snprintf(line, sizeof line, "Total:\t\t\t\t\t %8d\n", total);
    *out += line;
  }
  return total;
}

void verbose_report(std::string &out) {
  // Sized for the longest working directory plus its label, as the same buffer later holds that
  // line.
  char line[PATH_MAX + 64];
  // Tests that the process can still get a file descriptor and create a file in its working
  // directory. The test file is removed again on success; on failure errno is read before another
  // call can change it.
  int fd = ::open(OPEN_TEST_FILE, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    std::snprintf(line, sizeof line, "Open file test failed: %s\n", std::strerror(errno));
  } else {
    ::close(fd);
    ::unlink(OPEN_TEST_FILE);
    std::snprintf(line, sizeof line, "Open-file-test succeeded.\n");
  }
  out += line;
  char cwd[PATH_MAX];
  // A failed getcwd leaves the buffer's contents unspecified, so it is made an empty string before
  // being printed.
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
  std::snprintf(line, sizeof line, "current working directory: %s\n\n", cwd);
  out += line;
  out += "add_message statistics\n";
  out += "------------------------------\n";
  // The average is given as 0.0 until a packet has been counted, which avoids dividing by zero.
  std::snprintf(
      line, sizeof line, "Calls to add_message: %d   Packets: %ld   Average packet size: %f\n\n",
      add_message_calls, inet_packets,
      inet_packets ? static_cast<double>(inet_volume) / static_cast<double>(inet_packets) : 0.0);
  out += line;
  stat_living_objects(out);
  out += "\n";
  outbuf cache;
  outbuf_zero(&cache);
  print_cache_stats(&cache, 1);
  outbuf_add(&cache, "\n");
  print_swap_stats(&cache);
  outbuf_add(&cache, "\n");
  take_outbuf(out, cache);
  // The byte total is dropped here, since the verbose report prints no grand total.
  table_sections(out, 1);
}

}  // namespace

int svalue_size(const svalue *v) { return value_size(v, 0); }

// Each variable costs an 8-byte slot plus what its value holds, so an object with two integer
// variables gives 16.
int data_size(object *ob) {
  int n = object_num_variables(ob);
  int total = 0;
  for (int i = 0; i < n; ++i) total += 8 + svalue_size(&ob->variables[i]);
  return total;
}

int object_memory(object *ob) {
  int total = data_size(ob) + static_cast<int>(sizeof(object));
  // A clone whose program has other references is not charged for it. A clone holding the last
  // reference is, and so is a non-clone. An object may have no program pointer, hence the first
  // test.
  if (ob->prog && !((ob->flags & O_CLONE) && ob->prog->ref > 1))
    total += static_cast<int>(ob->prog->total_size);
  return total;
}

int total_memory() { return short_report(nullptr); }

void f_mud_status() {
  int verbose = sp->u.number;
  pop_stack();
  std::string out;
  if (verbose)
    verbose_report(out);
  else
    short_report(&out);
  push_malloced_string(string_copy_n(out.data(), static_cast<int>(out.size())));
}

void f_memory_info() {
  // With no argument there is no slot to reuse, so stack room is checked before the push. The
  // other path pops the object first, and measures it before that pop gives up the stack's
  // reference.
  if (st_num_arg == 0) {
    check_stack(1);
    push_number(total_memory());
    return;
  }
  if (sp->type != SV_OBJECT) bad_arg(1, F_MEMORY_INFO);
  int size = object_memory(sp->u.ob);
  pop_stack();
  push_number(size);
}

void f_malloc_status() {
  check_stack(1);
  push_constant_string("Using system malloc.\n");
}

void f_memory_summary() {
  check_stack(1);
  // Builds a mapping from program name to a mapping from variable name to summed shares. Objects
  // with the same program name add into the same entries: two clones with one integer variable
  // each give 8 + 8 = 16 under its name. The result goes on the stack before it is filled and
  // stays there as the return value.
  mapping *result = allocate_mapping(8);
  push_refed_mapping(result);
  for (object *ob = obj_list; ob; ob = ob->next_all) {
    // The program and variables are read directly below, so a swapped object has to be brought in
    // first.
    swap_in_object(ob);
    const program *prog = ob->prog;
    svalue *entry = find_string_in_mapping(result, prog->name);
    // A lookup that finds nothing yields a value of another type, which marks the first object
    // seen for this program name. Its inner mapping is then created through a real slot from
    // insert_in_mapping.
    if (entry->type != SV_MAPPING) {
      entry = insert_in_mapping(result, prog->name);
      entry->type = SV_MAPPING;
      entry->subtype = 0;
      entry->u.map = allocate_mapping(prog->num_variables_total);
    }
    mapping *vars = entry->u.map;
    for (int i = 0; i < prog->num_variables_total; ++i) {
      const char *name = variable_name(prog, i);
      if (!name) continue;
      int share = value_share(&ob->variables[i], 0);
      svalue *place = find_string_in_mapping(vars, name);
      // The old sum is saved before the slot is fetched and overwritten. A name not yet present
      // counts as 0.
      int before = place->type == SV_INT ? place->u.number : 0;
      place = insert_in_mapping(vars, name);
      place->type = SV_INT;
      place->subtype = 0;
      place->u.number = before + share;
    }
  }
}

void f_dumpallobj() {
  const char *requested = st_num_arg ? sp->u.string : DEFAULT_DUMP_FILE;
  // The messages print their own leading slash, so one is removed here: "/OBJ_DUMP" is kept as
  // "OBJ_DUMP" and shown as '/OBJ_DUMP'.
  std::string shown = requested[0] == '/' ? requested + 1 : requested;
  const char *path = st_num_arg ? check_valid_arg_path(sp, "dumpallobj", 1)
                                : check_valid_path(requested, current_object, "dumpallobj", 1);
  if (!path) error("Invalid path '/%s' for writing.\n", shown.c_str());
  FILE *f = std::fopen(path, "w");
  if (!f) error("Unable to open '/%s' for writing.\n", shown.c_str());
  // Asked once for the calling object and applied to the whole list; without the permission,
  // hidden objects are left out of the dump.
  bool show_hidden = valid_hide(current_object);
  for (object *ob = obj_list; ob; ob = ob->next_all) {
    if ((ob->flags & O_HIDDEN) && !show_hidden) continue;
    // A swap number of -1 means no swap slot. With a slot, the flag tells whether the object is
    // out now or has been read back in.
    const char *swap_state = ob->swap_num == -1        ? ""
                             : (ob->flags & O_SWAPPED) ? "SWAPPED(out)"
                                                       : "SWAPPED(in)";
    std::fprintf(f, "%-20s %i ref %2d %s %s (%d) %s\n", ob->name, object_memory(ob), ob->ref,
                 (ob->flags & O_HEART_BEAT) ? "HB" : "  ", ob->super ? ob->super->name : "--", 0,
                 swap_state);
  }
  std::fclose(f);
  // The argument is popped last because requested points into it. Without an argument there is
  // nothing to remove.
  if (st_num_arg) pop_stack();
}

void f_rusage() {
  check_stack(1);
  struct rusage r {};
  mapping *m = allocate_mapping(16);
  push_refed_mapping(m);
  // The mapping is already on the stack, so a failed call returns it empty.
  if (getrusage(RUSAGE_SELF, &r) < 0) return;
  // Converts to whole milliseconds and drops the rest: 2 seconds and 345678 microseconds become
  // 2345.
  auto ms = [](const timeval &t) {
    return static_cast<int32_t>(t.tv_sec * 1000 + t.tv_usec / 1000);
  };
  add_mapping_pair(m, "utime", ms(r.ru_utime));
  add_mapping_pair(m, "stime", ms(r.ru_stime));
  const struct {
    const char *key;
    long value;
  } counters[] = {{"maxrss", r.ru_maxrss}, {"ixrss", r.ru_ixrss},     {"idrss", r.ru_idrss},
                  {"isrss", r.ru_isrss},   {"minflt", r.ru_minflt},   {"majflt", r.ru_majflt},
                  {"nswap", r.ru_nswap},   {"inblock", r.ru_inblock}, {"oublock", r.ru_oublock},
                  {"msgsnd", r.ru_msgsnd}, {"msgrcv", r.ru_msgrcv},   {"nsignals", r.ru_nsignals},
                  {"nvcsw", r.ru_nvcsw},   {"nivcsw", r.ru_nivcsw}};
  for (const auto &c : counters) add_mapping_pair(m, c.key, static_cast<int32_t>(c.value));
}

namespace {

void object_flags_info(std::string &out, object *ob) {
  // Each label is itself the format string and must contain exactly one %s. The bits are written
  // as numbers, so a change to the flag definitions has to be repeated here.
  const struct {
    const char *label;
    unsigned short bit;
  } flags[] = {{"O_HEART_BEAT      : %s\n", 0x1},   {"O_IS_WIZARD       : %s\n", 0x2},
               {"O_ENABLE_COMMANDS : %s\n", 0x4},   {"O_CLONE           : %s\n", 0x8},
               {"O_VIRTUAL         : %s\n", 0x200}, {"O_DESTRUCTED      : %s\n", 0x10},
               {"O_SWAPPED         : %s\n", 0x20},  {"O_ONCE_INTERACTIVE: %s\n", 0x40},
               {"O_RESET_STATE     : %s\n", 0x80},  {"O_WILL_CLEAN_UP   : %s\n", 0x100},
               {"O_WILL_RESET: %s\n", 0x1000}};
  char line[64];
  for (const auto &f : flags) {
    std::snprintf(line, sizeof line, f.label, (ob->flags & f.bit) ? "TRUE" : "FALSE");
    out += line;
  }
  add_line(out, "next_reset  : %ld\n", ob->next_reset, 0);
  add_line(out, "time_of_ref : %ld\n", ob->time_of_ref, 0);
  add_line(out, "ref         : %ld\n", ob->ref, 0);
  add_line(out, "swap_num    : %ld\n", ob->swap_num, 0);
  // Names are joined as strings rather than formatted into the fixed line buffer, so a long one is
  // not cut.
  out += std::string("name        : '/") + ob->name + "'\n";
  if (ob->next_all)
    out += std::string("next_all    : OBJ(/") + ob->next_all->name + ")\n";
  else
    out += "next_all    : NULL\n";
  // The head has no predecessor to search for, so the text ends here.
  if (obj_list == ob) {
    out += "This object is the head of the object list.\n";
    return;
  }
  // The head counts as position 0, so the object after prev starts at 1. In a list A, B, C,
  // looking for C matches at prev = B with position 2. An object that is not on the list gets no
  // position lines.
  int position = 1;
  for (object *prev = obj_list; prev; prev = prev->next_all, ++position) {
    if (prev->next_all != ob) continue;
    out += std::string("Previous object in object list: OBJ(/") + prev->name + ")\n";
    add_line(out, "position in object list:%ld\n", position, 0);
    break;
  }
}

void program_info_text(std::string &out, object *ob) {
  // A swapped object is reported as such and left out, whereas variables_text brings it in. The
  // return keeps the code below from using a program that is not loaded.
  if (ob->flags & O_SWAPPED) {
    out += "Swapped\n";
    return;
  }
  const program *p = ob->prog;
  add_line(out, "program ref's %ld\n", p->ref, 0);
  out += std::string("Name /") + p->name + "\n";
  add_line(out, "program size %ld\n", p->code_size, 0);
  // Rows of this form give a count and, in brackets, that count times the size of one table entry.
  add_line(out, "runtime function table %ld (%ld) \n", p->num_functions,
           static_cast<long>(p->num_functions * (sizeof(runtime_function_u) + sizeof(uint16_t))));
  add_line(out, "compiler function table %ld (%ld) \n", p->num_function_defs,
           static_cast<long>(p->num_function_defs * sizeof(function_def)));
  add_line(out, "num strings %ld\n", p->num_strings, 0);
  add_line(out, "num vars %ld (%ld)\n", p->num_variables_defined,
           static_cast<long>(p->num_variables_defined * (sizeof(char *) + sizeof(uint16_t))));
  add_line(out, "num inherits %ld (%ld)\n", p->num_inherits,
           static_cast<long>(p->num_inherits * sizeof(inherit)));
  add_line(out, "total size %ld\n", p->total_size, 0);
}

void variables_text(std::string &out, object *ob) {
  swap_in_object(ob);
  for (int i = 0; i < ob->prog->num_variables_total; ++i) {
    const char *name = variable_name(ob->prog, i);
    out += name ? name : "";
    out += ": ";
    // The value starts on the same line as its name, so its first indent is suppressed; nested
    // lines are indented from 2. No trailing comma is asked for, and the newline is added below.
    svalue_to_string(&ob->variables[i], out, 2, 0, 1);
    out += "\n";
  }
}

}  // namespace

void f_debug_info() {
  // The number choosing the report lies below the object on the stack. Both stay there while the
  // text is built, because ob is borrowed from its stack slot, and are then replaced by the one
  // result string.
  svalue *args = sp - 1;
  object *ob = sp->u.ob;
  std::string out;
  switch (args->u.number) {
    case 0:
      object_flags_info(out, ob);
      break;
    case 1:
      program_info_text(out, ob);
      break;
    case 2:
      variables_text(out, ob);
      break;
    default:
      bad_arg(1, F_DEBUG_INFO);
  }
  pop_2_elems();
  push_malloced_string(string_copy_n(out.data(), static_cast<int>(out.size())));
}
