// Saved binaries.  The file holds, in order: the magic "MUDB", the driver
// and configuration identities, the include list, the program name, the
// program block with its internal pointers turned into offsets (and the keys
// of string switch tables turned into string-table indexes), the names of
// the inherited programs, the strings, the variable names, the function
// names, the line information and the string switches' offsets; a CRC-32 of
// everything before it closes the file.
//
// A saved binary is outside input: the loader checks the checksum and then
// every count, offset and index it will rely on before the program is used,
// and a file that fails any check is ignored (the source is compiled).
#include "objects/swap.h"
#include "objects/binaries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>
#include <vector>

#include "base/config.h"
#include "base/debug.h"
#include "base/error.h"
#include "base/xalloc.h"
#include "bytecode/instrs.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "interpreter/interpret.h"
#include "objects/object.h"
#include "objects/otable.h"
#include "values/crc32.h"
#include "values/hash.h"
#include "values/stralloc.h"
#include "values/svalue.h"

// init_binaries sets both identities, save_binary writes them behind the magic, and
// int_load_binary turns down a file whose identities differ, except for a translated program.
uint32_t driver_id = 0;
uint32_t config_id = 0;
program *(*load_translated_hook)(const char *name) = nullptr;

namespace {

constexpr char MAGIC_ID[4] = {'M', 'U', 'D', 'B'};
// Strings and the include list are stored behind a 16-bit length, so 65535 bytes is the most one
// of them can hold.
constexpr std::size_t MAX_SAVED_BLOCK = 65535;
constexpr std::size_t MAX_SAVED_INCLUDES = 65535;
constexpr std::size_t MAX_SAVED_STRING = 65535;
// No program block and its names can come near this; a larger file is not ours.
constexpr off_t MAX_BINARY_FILE = 64 << 20;

// Filled by note_invocation_paths and tried last by init_binaries, when a relative path from the
// command line no longer leads to the file.
struct invocation {
  std::string driver_path;  // absolute, when found before the change of directory
  std::string config_path;
} invoked;

// Gives an empty string for a null or empty path or when the working directory can't be read.
// file_exists counts an empty path as missing, so such a candidate just drops out.
std::string absolute_path(const char *path) {
  if (!path || !*path) return "";
  if (path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return "";
  return std::string(cwd) + "/" + path;
}

bool file_exists(const std::string &path, struct stat *st) {
  return !path.empty() && stat(path.c_str(), st) == 0;
}

// The first argument that isn't an option: "-DX etc/config" yields "etc/config".
const char *config_argument(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return argv[i];
  return nullptr;
}

// Modification times compared to the nanosecond: a file written in the same
// second as the binary still counts as newer when it is.
bool newer_than(const struct stat &a, const struct stat &b) {
  // Nanoseconds count only when the seconds agree; otherwise 10.9 would beat 11.1. Equal times are
  // not newer.
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Leading slashes are dropped so that the path is taken from the current directory: "/binaries"
// becomes "binaries".
std::string save_directory() {
  const char *dir = config_str[CFG_SAVE_BINARIES_DIR];
  while (*dir == '/') ++dir;
  return dir;
}

// --------------------------------------------------------------- writing

void put16(std::string &out, std::size_t v) {
  // Keeps the low 16 bits, so a caller must stay within 65535: 70000 would be stored as 4464.
  // Bytes go out in the machine's own order, and reader::u16 copies them back the same way.
  uint16_t w = static_cast<uint16_t>(v);
  out.append(reinterpret_cast<const char *>(&w), sizeof w);
}
void put32(std::string &out, uint32_t v) {
  out.append(reinterpret_cast<const char *>(&v), sizeof v);
}
void put_text(std::string &out, const char *text, std::size_t len) {
  put16(out, len);
  out.append(text, len);
}

// p must point into prog's own block. Null becomes 0, which no table can have as its offset
// because the program header lies there; place_table turns 0 back into null.
template <typename T>
uintptr_t offset_of(const program *prog, T *p) {
  return p ? static_cast<uintptr_t>(reinterpret_cast<const unsigned char *>(p) -
                                    reinterpret_cast<const unsigned char *>(prog))
           : 0;
}

// Creates the directories on the way to path.
bool make_parent_directories(const std::string &path) {
  // Each slash ends one directory to create: "bin/obj/a.B" makes "bin" and then "bin/obj". The
  // last component is the file and is left alone. A leading slash gives an empty name, which is
  // skipped.
  for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string dir = path.substr(0, at);
    if (dir.empty()) continue;
    if (mkdir(dir.c_str(), 0770) == -1 && errno != EEXIST) return false;
  }
  return true;
}

// Writes the whole text to a temporary file beside path and renames it into
// place, so that a file a later load trusts is never a half-written one.
bool write_file_atomically(const std::string &path, const std::string &data) {
  if (!make_parent_directories(path)) return false;
  // The process id keeps two drivers from writing the same temporary file. Staying in the target's
  // directory keeps the rename within one file system.
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // retried; another failure leaves done short, which makes ok false below.
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = done == data.size() && fsync(fd) == 0;
  // close stands on the left of && so that the descriptor is released even when ok is already
  // false.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

// The position of the first string whose switch key equals key, or -1 when none has it.
int string_index(const program *prog, int32_t key) {
  for (int i = 0; i < prog->num_strings; ++i)
    if (string_switch_key(prog->strings[i]) == key) return i;
  return -1;
}

// The block with its pointers made relative and its string switch keys
// turned into string indexes.
std::string relative_block(const program *prog, const std::vector<uint16_t> &patches) {
  // All changes go to this copy; prog stays in use and is only read.
  std::string block(reinterpret_cast<const char *>(prog), prog->total_size);
  auto *copy = reinterpret_cast<program *>(block.data());
  auto *base = reinterpret_cast<unsigned char *>(copy);
  // The copied pointers still point into the original block, so the offset is measured from prog
  // and not from the copy.
  auto relocate = [&](auto *&field, auto *original) {
    using T = std::remove_reference_t<decltype(field)>;
    field = reinterpret_cast<T>(offset_of(prog, original));
  };
  // The name and the line information are saved as items of their own, so their addresses are
  // cleared here and set anew by the loader.
  copy->name = nullptr;
  copy->reserved = 0;
  copy->line_table = nullptr;
  copy->line_info = nullptr;
  relocate(copy->code, prog->code);
  relocate(copy->function_defs, prog->function_defs);
  relocate(copy->function_flags, prog->function_flags);
  relocate(copy->function_entries, prog->function_entries);
  relocate(copy->function_map, prog->function_map);
  relocate(copy->classes, prog->classes);
  relocate(copy->class_members, prog->class_members);
  relocate(copy->strings, prog->strings);
  relocate(copy->variable_names, prog->variable_names);
  relocate(copy->variable_types, prog->variable_types);
  relocate(copy->inherits, prog->inherits);
  relocate(copy->argument_types, prog->argument_types);
  relocate(copy->argument_type_index, prog->argument_type_index);
  // Pointer-valued table entries are rebuilt from the name lists.
  auto *defs = reinterpret_cast<function_def *>(base + offset_of(prog, prog->function_defs));
  // Addresses of shared strings mean nothing in another process. The loader fills these entries
  // from the name lists, in the same order.
  for (int i = 0; i < prog->num_function_defs; ++i) defs[i].name = nullptr;
  auto **strings = reinterpret_cast<char **>(base + offset_of(prog, prog->strings));
  for (int i = 0; i < prog->num_strings; ++i) strings[i] = nullptr;
  auto **vnames = reinterpret_cast<char **>(base + offset_of(prog, prog->variable_names));
  for (int i = 0; i < prog->num_variables_defined; ++i) vnames[i] = nullptr;
  if (prog->inherits) {
    auto *inh = reinterpret_cast<inherit *>(base + offset_of(prog, prog->inherits));
    for (int i = 0; i < prog->num_inherits; ++i) inh[i].prog = nullptr;
  }
  unsigned char *code = base + offset_of(prog, prog->code);
  // A patch is the position of a string switch instruction in the code. The start and end of its
  // table stand 2 and 4 bytes further on, both counted from the start of the code.
  for (uint16_t pos : patches) {
    unsigned char *sw = code + pos;
    unsigned start = get_address(sw + 2), end = get_address(sw + 4);
    for (unsigned at = start; at + SWITCH_ENTRY_SIZE <= end; at += SWITCH_ENTRY_SIZE) {
      int32_t key = get_int32(code + at);
      // A key derived from strings[3] is stored as 3, and key 0 as -1, which no string index can
      // be. restore_switches reverses this.
      put_int32(code + at, key == 0 ? -1 : string_index(prog, key));
    }
  }
  return block;
}

// Asks the master with the program's path, "/obj/a.c" for the name "obj/a.c". Without a master
// saving is allowed; a null result or the integer 0 refuses it, and another value allows it.
bool master_allows_saving(const program *prog) {
  std::string path = std::string("/") + prog->name;
  copy_and_push_string(path.c_str());
  svalue *ret = apply_master_ob("valid_save_binary", 1);
  if (ret == APPLY_NO_MASTER) return true;
  return ret && !(ret->type == SV_INT && ret->u.number == 0);
}

// --------------------------------------------------------------- reading

// Reads the file's items with bounds checks; any overrun marks it bad.
struct reader {
  const unsigned char *at;
  // One past the last readable byte. int_load_binary moves it back by four once the checksum is
  // verified.
  const unsigned char *end;
  // Stays set after the first overrun: from then on numbers read as 0 and texts as empty, so a
  // caller can read several items and test once.
  bool bad = false;

  bool take(void *out, std::size_t n) {
    // Compares against the bytes left, so at never moves past end. A failed read consumes nothing.
    if (bad || static_cast<std::size_t>(end - at) < n) {
      bad = true;
      return false;
    }
    std::memcpy(out, at, n);
    at += n;
    return true;
  }
  uint16_t u16() {
    // Starts at 0 so that an overrun yields a defined value.
    uint16_t v = 0;
    take(&v, sizeof v);
    return v;
  }
  uint32_t u32() {
    uint32_t v = 0;
    take(&v, sizeof v);
    return v;
  }
  std::string text() {
    uint16_t n = u16();
    std::string s;
    if (bad || static_cast<std::size_t>(end - at) < n) {
      bad = true;
      return s;
    }
    // Assigned by length, since a text may contain NUL bytes, as the include list does.
    s.assign(reinterpret_cast<const char *>(at), n);
    at += n;
    return s;
  }
};

bool read_whole_file(const std::string &path, std::string &out) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (fstat(fd, &st) != 0 || st.st_size > MAX_BINARY_FILE) {
    close(fd);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  // A file that shrank after fstat, or a read error, leaves fewer bytes than expected. The text is
  // cut to what arrived, and the loader's length and checksum tests decide about it.
  out.resize(done);
  return true;
}

// A table of count entries of size bytes at offset off must lie in the
// block, suitably aligned; on success the field points at it.
template <typename T>
bool place_table(program *prog, T *&field, std::size_t count, std::size_t align = alignof(T)) {
  // The field still holds the offset written by relative_block. Offset 0 means that there is no
  // table, which is accepted only for a count of 0.
  uintptr_t off = reinterpret_cast<uintptr_t>(field);
  if (off == 0) {
    field = nullptr;
    return count == 0;
  }
  // An offset below the header's size would lay the table over the counts and pointers of the
  // program itself.
  if (off < sizeof(program) || off % align != 0) return false;
  // The first test keeps the unsigned subtraction from wrapping, and dividing avoids overflow in
  // count times size. In a block of 1000 bytes, a table of 8-byte entries at 900 has room for 100
  // / 8 = 12.
  if (off > prog->total_size || (prog->total_size - off) / sizeof(T) < count) return false;
  field = reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(prog) + off);
  return true;
}

// The tables of known length must not share bytes: names and inherited
// programs are written into some of them, and a shared entry would be
// released twice.
bool tables_apart(const program *prog) {
  struct span {
    const void *at;
    std::size_t bytes;
  };
  const span spans[] = {
      {prog->code, prog->code_size},
      {prog->function_defs, prog->num_function_defs * sizeof *prog->function_defs},
      {prog->function_flags, prog->num_functions * sizeof *prog->function_flags},
      {prog->classes, prog->num_classes * sizeof *prog->classes},
      {prog->strings, prog->num_strings * sizeof *prog->strings},
      {prog->variable_names, prog->num_variables_defined * sizeof *prog->variable_names},
      {prog->variable_types, prog->num_variables_defined * sizeof *prog->variable_types},
      {prog->inherits, prog->num_inherits * sizeof *prog->inherits},
  };
  for (const span &a : spans)
    for (const span &b : spans) {
      // An empty table occupies no bytes and may even be null, so it can't overlap another.
      if (&a == &b || !a.bytes || !b.bytes) continue;
      auto *as = static_cast<const unsigned char *>(a.at),
           *bs = static_cast<const unsigned char *>(b.at);
      // The ranges exclude their ends, so neighbours pass: 100 to 140 and 140 to 180 touch but
      // share no byte.
      if (as < bs + b.bytes && bs < as + a.bytes) return false;
    }
  return true;
}

// Bytes of the block from a table's start to its end.
std::size_t bytes_after(const program *prog, const void *table) {
  // The largest length a table without a stored count can have. The table must lie in the block,
  // or the unsigned difference wraps.
  return prog->total_size - static_cast<std::size_t>(static_cast<const unsigned char *>(table) -
                                                     reinterpret_cast<const unsigned char *>(prog));
}

// The stored runtime entry of a function index, or null for a plain copy of
// an inherited function (which has none).
runtime_function_u *entry_slot(program *prog, int index) { return stored_func_entry(prog, index); }

// Checks the tables of a block whose pointers were made absolute; inherits
// are loaded.  A false result means the block cannot be trusted.
bool tables_hold(program *prog, const char **why) {
  // The order matters: the function map is proved first, because find_func_entry reads through it
  // further down. On failure *why names the table for the message.
  int nf = prog->num_functions;
  function_map_header *h = prog->function_map;
  // These limits come first because the differences below are cast to unsigned; a negative one
  // would turn into a huge size.
  if (h->bound > nf || h->direct_bias > h->bound || h->tail > h->bound || h->first > h->bound) {
    *why = "function map";
    return false;
  }
  // With 12 functions, bound 10, direct_bias 4 and tail 7, compact is 6, stored is 6 + 2 = 8
  // entries, and the map has 3 bytes.
  std::size_t compact = static_cast<std::size_t>(h->bound - h->direct_bias);
  std::size_t stored = compact + static_cast<std::size_t>(nf - h->bound);
  std::size_t map_bytes = static_cast<std::size_t>(h->bound - h->tail);
  if (bytes_after(prog, h) < sizeof *h + map_bytes ||
      bytes_after(prog, prog->function_entries) / sizeof(runtime_function_u) < stored) {
    *why = "function tables";
    return false;
  }
  const uint8_t *map = reinterpret_cast<const uint8_t *>(h + 1);
  // A map byte either marks a plain copy or selects one of the compact entries. Another value
  // would lead a lookup outside them.
  for (std::size_t i = 0; i < map_bytes; ++i)
    if (map[i] != FUNCTION_MAP_PLAIN && map[i] >= compact) {
      *why = "function map";
      return false;
    }
  if (prog->num_inherits > 0) {
    for (int i = 0; i < prog->num_inherits; ++i) {
      const inherit &ih = prog->inherits[i];
      // An inherited program's functions and variables fill a run of this program's indexes. An
      // offset of 5 with 10 functions needs at least 15 functions here.
      if (ih.function_index_offset + ih.prog->num_functions > nf ||
          ih.variable_index_offset + ih.prog->num_variables_total > prog->num_variables_total) {
        *why = "inherit offsets";
        return false;
      }
    }
  }
  if (prog->num_variables_defined > prog->num_variables_total) {
    *why = "variable counts";
    return false;
  }
  for (int i = 0; i < nf; ++i) {
    // A plain copy of an inherited function is found through the inherits.
    if (!entry_slot(prog, i) && prog->num_inherits == 0) {
      *why = "function map";
      return false;
    }
    runtime_function_u e = find_func_entry(prog, i);
    // The flag tells which half of the entry is valid: inh for an inherited function, def
    // otherwise. The definition index of an undefined function is not checked here.
    if (prog->function_flags[i] & FUNC_INHERITED) {
      if (e.inh.inherit >= prog->num_inherits ||
          e.inh.function_index >= prog->inherits[e.inh.inherit].prog->num_functions) {
        *why = "inherited function";
        return false;
      }
    } else if (!(prog->function_flags[i] & FUNC_UNDEFINED) &&
               e.def.def_index >= prog->num_function_defs) {
      *why = "function entry";
      return false;
    }
  }
  for (int i = 0; i < prog->num_function_defs; ++i) {
    const function_def &d = prog->function_defs[i];
    // The address is an offset into the code, so it must lie below code_size; the function index
    // must name an existing function.
    if (d.address >= prog->code_size || d.function_index >= nf) {
      *why = "function definition";
      return false;
    }
  }
  // -1 stands for no heart beat. The heart-beat pass calls any index from 0 up without a further
  // test.
  if (prog->heart_beat < -1 || prog->heart_beat >= nf) {
    *why = "heart beat";
    return false;
  }
  // The number of class members isn't stored, so the rest of the block serves as the upper limit.
  std::size_t members =
      prog->class_members ? bytes_after(prog, prog->class_members) / sizeof(class_member_entry) : 0;
  for (int i = 0; i < prog->num_classes; ++i) {
    const class_def &c = prog->classes[i];
    // A class with index 4 and size 3 uses members 4 to 6, so at least 7 must fit.
    if (c.name >= prog->num_strings || static_cast<std::size_t>(c.index) + c.size > members) {
      *why = "class table";
      return false;
    }
    for (int m = 0; m < c.size; ++m)
      if (prog->class_members[c.index + m].name >= prog->num_strings) {
        *why = "class member";
        return false;
      }
  }
  if (prog->argument_type_index) {
    std::size_t types =
        prog->argument_types ? bytes_after(prog, prog->argument_types) / sizeof(uint16_t) : 0;
    for (int i = 0; i < prog->num_function_defs; ++i) {
      uint16_t at = prog->argument_type_index[i];
      // The marker for a definition without argument types is no position and must be let through
      // before the range test.
      if (at != NO_ARGUMENT_TYPES && at >= types) {
        *why = "argument types";
        return false;
      }
    }
  }
  return true;
}

// Sorts the definitions again by the new identities of their names and
// renumbers the runtime entries and the argument type index to match.
void sort_function_table(program *prog) {
  int nd = prog->num_function_defs;
  // The order is sorted as a list of indexes, so the same permutation can then move the argument
  // type index and renumber the entries.
  std::vector<int> order(static_cast<std::size_t>(nd));
  for (int i = 0; i < nd; ++i) order[static_cast<std::size_t>(i)] = i;
  function_def *defs = prog->function_defs;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    // Names that begin with '#' go behind all others. Within each group the address of the shared
    // name decides, and that differs from one process to the next, so the saved order can't be
    // kept.
    bool ha = defs[a].name[0] == '#', hb = defs[b].name[0] == '#';
    if (ha != hb) return hb;
    return reinterpret_cast<uintptr_t>(defs[a].name) < reinterpret_cast<uintptr_t>(defs[b].name);
  });
  // The definitions are rewritten in place, so the old ones have to be read from a copy.
  std::vector<function_def> old_defs(defs, defs + nd);
  std::vector<uint16_t> old_ati;
  if (prog->argument_type_index)
    old_ati.assign(prog->argument_type_index, prog->argument_type_index + nd);
  std::vector<int> new_pos(static_cast<std::size_t>(nd));
  for (int i = 0; i < nd; ++i) {
    int src = order[static_cast<std::size_t>(i)];
    // new_pos is the inverse of order. With order 2, 0, 1 the old definition 2 moves to 0, 0 to 1
    // and 1 to 2, so an entry that named definition 2 now names 0.
    new_pos[static_cast<std::size_t>(src)] = i;
    defs[i] = old_defs[static_cast<std::size_t>(src)];
    if (prog->argument_type_index)
      prog->argument_type_index[i] = old_ati[static_cast<std::size_t>(src)];
  }
  for (int i = 0; i < prog->num_functions; ++i) {
    // An inherited entry holds a program and a function index in the same storage; renumbering it
    // as a definition would spoil them.
    if (prog->function_flags[i] & FUNC_INHERITED) continue;
    runtime_function_u *slot = entry_slot(prog, i);
    // A plain copy has no slot, and an undefined function's index was not range-checked by
    // tables_hold, so both are tested before new_pos is read.
    if (slot && slot->def.def_index < nd)
      slot->def.def_index = static_cast<uint16_t>(new_pos[slot->def.def_index]);
  }
}

// Each string switch's keys become the identities of its strings again and
// the table is sorted by them.  False when a patch does not hold.
bool restore_switches(program *prog, const std::vector<uint16_t> &patches) {
  unsigned char *code = prog->code;
  for (uint16_t pos : patches) {
    // The whole instruction head must lie in the code before the two table addresses are read from
    // it.
    if (static_cast<std::size_t>(pos) + 7 > prog->code_size || code[pos] != F_SWITCH) return false;
    unsigned start = get_address(code + pos + 2), end = get_address(code + pos + 4);
    // The table must lie in the code and hold whole entries, so the loop below never reads part of
    // one.
    if (start > end || end > prog->code_size || (end - start) % SWITCH_ENTRY_SIZE != 0)
      return false;
    std::vector<std::pair<int32_t, uint16_t>> entries;
    for (unsigned at = start; at < end; at += SWITCH_ENTRY_SIZE) {
      int32_t index = get_int32(code + at);
      // The index is checked before it selects a string; -1 is the stored form of key 0.
      if (index != -1 && (index < 0 || index >= prog->num_strings)) return false;
      int32_t key = index == -1 ? 0 : string_switch_key(prog->strings[index]);
      entries.emplace_back(key, static_cast<uint16_t>(get_address(code + at + INT32_SIZE)));
    }
    // The new keys follow the strings' present identities, so the order in the file no longer
    // fits. Each jump address moves together with its key.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    unsigned at = start;
    for (const auto &e : entries) {
      put_int32(code + at, e.first);
      put_address(code + at + INT32_SIZE, e.second);
      at += SWITCH_ENTRY_SIZE;
    }
  }
  return true;
}

// Gives back one reference for each name. Clearing the list keeps a second call from releasing
// them again.
void release_names(std::vector<char *> &names) {
  for (char *s : names)
    if (s) free_string(s);
  names.clear();
}

}  // namespace

// Must run while relative paths from the command line still resolve. A driver name without a slash
// is not recorded, since it doesn't tell which directory the program came from.
void note_invocation_paths(int argc, char **argv) {
  struct stat st;
  if (argc > 0 && file_exists(argv[0], &st) && std::strchr(argv[0], '/'))
    invoked.driver_path = absolute_path(argv[0]);
  const char *cfg = config_argument(argc, argv);
  if (cfg && file_exists(cfg, &st)) invoked.config_path = absolute_path(cfg);
}

void init_binaries(int argc, char **argv) {
  struct stat st;
  const char *self = argc > 0 ? argv[0] : "driver";
  const char *base = std::strrchr(self, '/');
  base = base ? base + 1 : self;
  std::string bin_dir = config_str[CFG_BIN_DIR];
  // Tried in this order: the name as given, the same file name in the binary directory, then the
  // path noted at start. The first that exists gives its modification time as the identity, so a
  // rebuilt driver turns down older binaries.
  std::string candidates[] = {self, bin_dir + "/" + base, invoked.driver_path};
  bool found = false;
  for (const std::string &c : candidates)
    if (file_exists(c, &st)) {
      driver_id = static_cast<uint32_t>(st.st_mtime);
      found = true;
      break;
    }
  if (!found) {
    // The current time serves as an identity that earlier files don't carry, so they are ignored.
    driver_id = static_cast<uint32_t>(time(nullptr));
    debug_message("Can't find \"%s\", ignoring old binaries.\n", self);
    debug_message("Try invoking the driver using the full pathname.\n");
  }

  const char *cfg = config_argument(argc, argv);
  std::string cfg_name = cfg ? cfg : "";
  std::string cfg_candidates[] = {cfg_name, std::string(TESMO_CONFIG_FALLBACK_DIR) + "/" + cfg_name,
                                  bin_dir + "/" + cfg_name, invoked.config_path};
  // Stands unless one of the candidates exists. Without a configuration file, binaries from
  // earlier runs don't match.
  config_id = static_cast<uint32_t>(time(nullptr));
  if (cfg)
    for (const std::string &c : cfg_candidates)
      if (file_exists(c, &st)) {
        config_id = static_cast<uint32_t>(st.st_mtime);
        break;
      }
  // The -D and -m options are folded into the upper half of the identity, so starting with other
  // options also outdates the binaries. Doubling h before each step makes the order of the options
  // count.
  uint32_t h = 0;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && (argv[i][1] == 'D' || argv[i][1] == 'm'))
      h = (static_cast<uint32_t>(whashstr(argv[i] + 2, 32)) ^ (h * 2)) & 0xffff;
  config_id ^= h << 16;
}

// The last character of the name is replaced by the letter: "obj/a.c" with 'B' in "binaries" gives
// "binaries/obj/a.B". An empty name is left as it is.
std::string binary_file_name(const char *prog_name, char letter) {
  std::string name = prog_name;
  if (!name.empty()) name.back() = letter;
  return save_directory() + "/" + name;
}

void save_binary(program *prog, const compiled_save_info &what, char letter) {
  if (!master_allows_saving(prog)) return;
  if (prog->total_size > MAX_SAVED_BLOCK || what.includes.size() > MAX_SAVED_INCLUDES) return;
  struct stat st;
  std::string dir = save_directory();
  // A missing save directory turns saving off. Only the directories below it are created on
  // demand.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  std::string path = binary_file_name(prog->name, letter);
  if (comp_flag) debug_message(" saving binary /%s ...", path.c_str());

  auto too_long = [](const char *s) { return std::strlen(s) > MAX_SAVED_STRING; };
  // Checked before anything is written, because a longer string would not fit its 16-bit length.
  for (int i = 0; i < prog->num_strings; ++i)
    if (too_long(prog->strings[i])) error("String to long for save_binary.\n");

  // int_load_binary reads the items in exactly this order; a change here needs the same change
  // there.
  std::string out(MAGIC_ID, sizeof MAGIC_ID);
  put32(out, driver_id);
  put32(out, config_id);
  put_text(out, what.includes.data(), what.includes.size());
  put_text(out, prog->name, std::strlen(prog->name));
  put32(out, prog->total_size);
  out += relative_block(prog, what.patches);
  for (int i = 0; i < prog->num_inherits; ++i)
    put_text(out, prog->inherits[i].prog->name, std::strlen(prog->inherits[i].prog->name));
  for (int i = 0; i < prog->num_strings; ++i)
    put_text(out, prog->strings[i], std::strlen(prog->strings[i]));
  for (int i = 0; i < prog->num_variables_defined; ++i)
    put_text(out, prog->variable_names[i], std::strlen(prog->variable_names[i]));
  for (int i = 0; i < prog->num_function_defs; ++i)
    put_text(out, prog->function_defs[i].name, std::strlen(prog->function_defs[i].name));
  // The first word of the line information is its own size in bytes, which the loader compares
  // with the length written here.
  std::size_t li_size = prog->line_info ? prog->line_info[0] : 0;
  put16(out, li_size);
  if (li_size) out.append(reinterpret_cast<const char *>(prog->line_info), li_size);
  // The length counts bytes, not patches: three patches are announced as 6.
  put16(out, what.patches.size() * sizeof(uint16_t));
  for (uint16_t p : what.patches) put16(out, p);
  // Must come last, since it covers every byte before it.
  put32(out, compute_crc32(reinterpret_cast<const unsigned char *>(out.data()), out.size()));

  if (!write_file_atomically(path, out)) {
    debug_message("I/O error in save_binary.\n");
    return;
  }
  if (comp_flag) debug_message(" done\n");
}

// Returns null when the source has to be compiled, or when an inherited program isn't loaded,
// which is then named in inherit_file. The tests run from cheap to costly, and nothing is
// allocated for the program until the lists and the parents have passed. On success the caller
// holds the one reference taken at the end.
program *int_load_binary(const char *name, char letter, std::vector<function_def> *stored_defs) {
  std::string path = binary_file_name(name, letter);
  struct stat bin_st, src_st;
  if (stat(path.c_str(), &bin_st) != 0) return nullptr;
  if (comp_flag) debug_message(" loading binary %s ... ", name);
  // For a binary that is merely stale: reported only when comp_flag is set. damaged below always
  // leaves a message.
  auto reject = [](const char *reason) -> program * {
    if (comp_flag) debug_message("%s", reason);
    return nullptr;
  };
  auto damaged = [&](const char *what) -> program * {
    if (comp_flag)
      debug_message("damaged (%s).\n", what);
    else
      debug_message("Saved binary /%s is damaged (%s); compiling the source.\n", path.c_str(),
                    what);
    return nullptr;
  };
  // name serves directly as the source's path. A missing source also rejects the binary.
  if (stat(name, &src_st) != 0 || newer_than(src_st, bin_st))
    return reject("out of date (source file newer).\n");
  std::string file;
  if (!read_whole_file(path, file)) return damaged("unreadable");
  // The reader points into file and copies nothing, so file must stay unchanged while it is used.
  reader r{reinterpret_cast<const unsigned char *>(file.data()),
           reinterpret_cast<const unsigned char *>(file.data()) + file.size()};
  char magic[4];
  if (!r.take(magic, sizeof magic) || std::memcmp(magic, MAGIC_ID, sizeof magic) != 0)
    return reject("out of date. (bad magic number)\n");
  // A translated program's binary was written by the driver that translated
  // it, under that driver's configuration; it goes with the C code that the
  // translation wrote, which another driver has compiled in.
  bool translated = letter == 'B';
  // The read stands on the left of && so that the position moves past the identity for a
  // translated program too.
  if (r.u32() != driver_id && !translated) return reject("out of date. (driver changed)\n");
  if (r.u32() != config_id && !translated) return reject("out of date. (config file changed)\n");
  // Magic, two identities and checksum take 4 + 8 + 4 = 16 bytes. This also keeps size - 4 below
  // from wrapping.
  if (file.size() < 16) return damaged("truncated");
  uint32_t stored_crc;
  std::memcpy(&stored_crc, file.data() + file.size() - 4, 4);
  if (compute_crc32(reinterpret_cast<const unsigned char *>(file.data()), file.size() - 4) !=
      stored_crc)
    return damaged("checksum");
  // The checksum is no item: without this step the lists could read into it, and the test for an
  // exact end would fail.
  r.end -= 4;

  std::string includes = r.text();
  if (r.bad) return damaged("include list");
  // Each name ends with a NUL: "a.h" NUL "b.h" NUL gives two. Text without a closing NUL is
  // damage.
  for (std::size_t at = 0; at < includes.size();) {
    std::size_t nul = includes.find('\0', at);
    if (nul == std::string::npos) return damaged("include list");
    std::string inc = includes.substr(at, nul - at);
    struct stat inc_st;
    if (stat(inc.c_str(), &inc_st) != 0 || newer_than(inc_st, bin_st))
      return reject("out of date (include file newer).\n");
    at = nul + 1;
  }
  std::string stored_name = r.text();
  if (r.bad) return damaged("program name");
  // binary_file_name replaces the last character, so names that differ only there share one file.
  // The stored name tells them apart.
  if (stored_name != name) return reject("binary name inconsistent with file.\n");

  uint32_t size = r.u32();
  if (r.bad || size < sizeof(program) || size > MAX_SAVED_BLOCK ||
      static_cast<std::size_t>(r.end - r.at) < size)
    return damaged("program block");
  std::string block(reinterpret_cast<const char *>(r.at), size);
  r.at += size;
  // Copied out because the bytes in the file need not be aligned. The counts for the lists below
  // come from this copy.
  program header;
  std::memcpy(&header, block.data(), sizeof header);
  if (header.total_size != size) return damaged("program block");

  // Every list is read before anything in it is trusted: a wrong count shows
  // as lists that do not end where the file does.
  std::vector<std::string> inherit_names;
  // Stopping at the first overrun keeps a wrong count from filling the list with empty names.
  for (int i = 0; i < header.num_inherits && !r.bad; ++i) inherit_names.push_back(r.text());
  std::vector<std::string> string_texts, vname_texts, fname_texts;
  for (int i = 0; i < header.num_strings && !r.bad; ++i) string_texts.push_back(r.text());
  for (int i = 0; i < header.num_variables_defined && !r.bad; ++i) vname_texts.push_back(r.text());
  for (int i = 0; i < header.num_function_defs && !r.bad; ++i) fname_texts.push_back(r.text());
  uint16_t li_size = r.u16();
  // Rounded up so that an odd size still fits the buffer: 5 bytes get 3 words. The odd size itself
  // is refused below.
  std::vector<uint16_t> line_info((li_size + 1) / 2);
  if (li_size) r.take(line_info.data(), li_size);
  uint16_t patch_bytes = r.u16();
  std::vector<uint16_t> patches(patch_bytes / 2);
  if (patch_bytes % 2 == 0 && patch_bytes) r.take(patches.data(), patch_bytes);
  // The lists must end exactly where the items do; bytes left over mean a wrong count just as an
  // overrun does.
  if (r.bad || patch_bytes % 2 != 0 || r.at != r.end) return damaged("name lists");
  // Word 0 is the size in bytes and word 1 the position, in words, where the line table starts. It
  // must lie behind these two words and within the data: for 20 bytes, from 2 to 10.
  if (li_size && (li_size < 4 || li_size % 2 != 0 || line_info[0] != li_size || line_info[1] < 2 ||
                  static_cast<std::size_t>(line_info[1]) * 2 > li_size))
    return damaged("line information");

  // The inherited programs must be loaded and no newer than this binary.
  std::vector<program *> inherited;
  for (const std::string &iname : inherit_names) {
    // The shortest valid name is like "x.c". The suffix is cut off below to get the object's name,
    // and a program can't inherit itself.
    if (iname.size() < 3 || iname.compare(iname.size() - 2, 2, ".c") != 0 || iname == name)
      return damaged("inherit list");
    struct stat ist;
    // A newer binary of the parent means that it was compiled after this one, so the function and
    // variable offsets stored here may no longer fit it.
    std::string ibin = binary_file_name(iname.c_str());
    if (stat(iname.c_str(), &ist) != 0 || newer_than(ist, bin_st) ||
        (stat(ibin.c_str(), &ist) == 0 && newer_than(ist, bin_st)))
      return reject("out of date (inherited source newer).\n");
    std::string oname = iname.substr(0, iname.size() - 2);
    object *ob = lookup_object_hash(oname.c_str());
    // The program may be swapped out, so it is brought back before ob->prog is tested and its
    // address kept.
    if (ob && !(ob->flags & O_DESTRUCTED)) swap_in_object(ob);
    if (!ob || !ob->prog || (ob->flags & O_DESTRUCTED)) {
      if (comp_flag) debug_message("missing inherited prog.\n");
      // inherit_file owns a reference to its string, so the old one is released before it is
      // replaced.
      if (inherit_file) free_string(inherit_file);
      inherit_file = make_shared_string(iname.c_str());
      return nullptr;
    }
    inherited.push_back(ob->prog);
  }

  std::vector<char *> strings, vnames, fnames;
  auto share_all = [](const std::vector<std::string> &texts, std::vector<char *> &into) {
    // Takes one reference per text, repeated texts included, and keeps the order, so position i
    // matches entry i of the block's table.
    for (const std::string &t : texts)
      into.push_back(make_shared_string_n(t.data(), static_cast<int>(t.size())));
  };
  share_all(string_texts, strings);
  share_all(vname_texts, vnames);
  share_all(fname_texts, fnames);
  // Releases the names but not the block, which each caller frees first. Until the load succeeds,
  // the lists own the references, even after the pointers were copied into the block.
  auto give_up = [&](const char *what) {
    release_names(strings);
    release_names(vnames);
    release_names(fnames);
    return damaged(what);
  };

  auto *prog = static_cast<program *>(xalloc(size));
  std::memcpy(prog, block.data(), size);
  prog->reserved = 0;
  // A count of 0 checks only the position: the lengths of those tables are not in the header, and
  // tables_hold tests them later. Since 0 also lets a null pointer through, the entries and the
  // map are tested for null at the end.
  bool placed = place_table(prog, prog->code, prog->code_size) &&
                place_table(prog, prog->function_defs, prog->num_function_defs) &&
                place_table(prog, prog->function_flags, prog->num_functions) &&
                place_table(prog, prog->function_entries, 0) &&
                place_table(prog, prog->function_map, 1) &&
                place_table(prog, prog->classes, prog->num_classes) &&
                place_table(prog, prog->class_members, 0) &&
                place_table(prog, prog->strings, prog->num_strings) &&
                place_table(prog, prog->variable_names, prog->num_variables_defined) &&
                place_table(prog, prog->variable_types, prog->num_variables_defined) &&
                place_table(prog, prog->inherits, prog->num_inherits) &&
                place_table(prog, prog->argument_types, 0) &&
                place_table(prog, prog->argument_type_index,
                            prog->argument_type_index ? prog->num_function_defs : 0) &&
                prog->function_entries && prog->function_map && tables_apart(prog);
  if (!placed) {
    std::free(prog);
    return give_up("table offsets");
  }
  prog->name = nullptr;
  // Needed before tables_hold, which reads the function and variable counts of the parents.
  for (int i = 0; i < prog->num_inherits; ++i)
    prog->inherits[i].prog = inherited[static_cast<std::size_t>(i)];
  const char *why = nullptr;
  if (!tables_hold(prog, &why)) {
    std::free(prog);
    return give_up(why);
  }
  // The names go in once the tables have passed. restore_switches needs the strings, and
  // sort_function_table the function names.
  for (int i = 0; i < prog->num_strings; ++i)
    prog->strings[i] = strings[static_cast<std::size_t>(i)];
  for (int i = 0; i < prog->num_variables_defined; ++i)
    prog->variable_names[i] = vnames[static_cast<std::size_t>(i)];
  for (int i = 0; i < prog->num_function_defs; ++i)
    prog->function_defs[i].name = fnames[static_cast<std::size_t>(i)];
  if (!restore_switches(prog, patches)) {
    // The name lists still hold the references; the block holds no others.
    std::free(prog);
    return give_up("switch tables");
  }
  // Taken before the sort, so the caller gets the definitions in the order of the file.
  if (stored_defs)
    stored_defs->assign(prog->function_defs, prog->function_defs + prog->num_function_defs);
  sort_function_table(prog);

  prog->name = make_shared_string(name);
  // The line information lives in its own allocation, outside the program block, and line_table
  // points into it.
  if (li_size) {
    auto *li = static_cast<uint16_t *>(xalloc(li_size));
    std::memcpy(li, line_info.data(), li_size);
    prog->line_info = li;
    prog->line_table = li + li[1];
  } else {
    prog->line_info = nullptr;
    prog->line_table = nullptr;
  }
  // These fields still hold values from the process that saved the block and are reset before the
  // first reference is counted.
  prog->line_swap_index = -1;
  prog->id_number = get_id_number();
  prog->ref = 0;
  prog->func_ref = 0;
  reference_prog(prog, "load_binary");
  // The parents are referenced only now, after the last step that can fail, so no failure path has
  // to give these references back.
  for (int i = 0; i < prog->num_inherits; ++i)
    reference_prog(prog->inherits[i].prog, "inheritance");
  total_num_prog_blocks++;
  total_prog_block_size += static_cast<int>(size);
  if (comp_flag) debug_message("done.\n");
  return prog;
}
