// Swapping (see swap.h).  The swap file is a sequence of records, each a
// 32-bit byte count and that many bytes, placed by a first-fit free list.  A
// program block is written with its internal pointers turned into offsets
// from its start; pointers out of the block (shared strings, inherited
// programs, the line table while it is in memory) are written as they are,
// since the block keeps their references while it is out.  A program never
// changes after compilation, so a record once written stays valid and later
// swaps of the same object write nothing.
//
// The file is the driver's own data, but it is on disk: every record's size
// and checksum are remembered, and a record that does not read back exactly
// ends the driver rather than let damaged code run.
#include "objects/swap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/config.h"
#include "base/debug.h"
#include "base/fatal.h"
#include "base/xalloc.h"
#include "compiler/program.h"
#include "objects/object.h"
#include "objects/simulate.h"
#include "values/array.h"
#include "values/class.h"
#include "values/crc32.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "interpreter/compiled.h"
#include "interpreter/function.h"

namespace {

constexpr int MAX_HOST_NAME = 49;
constexpr int RECLAIM_DEPTH = 25;

struct record_check {
  uint32_t size;
  uint32_t crc;
};

struct swap_state {
  int fd = -1;
  std::string file_name;
  std::map<long, long> free_chunks;  // offset -> size, sorted by offset
  long last_data = 0;
  // What each record holds, by offset.
  std::unordered_map<long, record_check> records;
  // Variables of the objects whose program is out.
  std::unordered_map<const object *, int> swapped_vars;
  unsigned long num_swapped = 0;
  unsigned long total_bytes_swapped = 0;
  unsigned long line_num_bytes_swapped = 0;
} S;

bool open_swap_file() {
  if (S.fd >= 0) return true;
  char host[MAX_HOST_NAME + 1] = "";
  if (gethostname(host, sizeof host) != 0) host[0] = '\0';
  host[MAX_HOST_NAME] = '\0';
  const char *base = config_str[CFG_SWAP_FILE] ? config_str[CFG_SWAP_FILE] : "";
  if (*base == '/') ++base;
  S.file_name = std::string(base) + "." + host + "." + std::to_string(external_port[0].port);
  S.fd = ::open(S.file_name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  return S.fd >= 0;
}

void seek_to(long offset) {
  while (::lseek(S.fd, offset, SEEK_SET) < 0) {
    if (errno == EINTR) continue;
    fatal("Couldn't seek the swap file, error %s, offset %ld.\n", std::strerror(errno), offset);
  }
}

bool write_all(const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    ssize_t w = ::write(S.fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void read_all(void *data, size_t n) {
  char *p = static_cast<char *>(data);
  while (n > 0) {
    ssize_t r = ::read(S.fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) fatal("Couldn't read the swap file.\n");
    p += r;
    n -= static_cast<size_t>(r);
  }
}

long allocate_chunk(long size) {
  for (auto it = S.free_chunks.begin(); it != S.free_chunks.end(); ++it) {
    if (it->second < size) continue;
    long offset = it->first, left = it->second - size;
    S.free_chunks.erase(it);
    if (left > 0) S.free_chunks[offset + size] = left;
    return offset;
  }
  return S.last_data;
}

void free_swap(long offset, long size) {
  auto next = S.free_chunks.lower_bound(offset);
  if (next != S.free_chunks.end() && offset + size == next->first) {
    size += next->second;
    S.free_chunks.erase(next);
  }
  auto after = S.free_chunks.lower_bound(offset);
  if (after != S.free_chunks.begin()) {
    auto prev = std::prev(after);
    if (prev->first + prev->second == offset) {
      offset = prev->first;
      size += prev->second;
      S.free_chunks.erase(prev);
    }
  }
  if (offset + size == S.last_data)
    S.last_data = offset;
  else
    S.free_chunks[offset] = size;
}

// Writes the block unless *holder already names its record.  False when
// swapping is off, the file cannot be opened or the write fails.
bool swap_out(const void *block, uint32_t size, int *holder) {
  if (config_int[CFG_TIME_TO_SWAP] == 0 || !open_swap_file()) return false;
  if (*holder == -1) {
    long offset = allocate_chunk(static_cast<long>(size) + 4);
    seek_to(offset);
    if (!write_all(&size, sizeof size) || !write_all(block, size)) {
      debug_perror("swap_out:swap file", nullptr);
      if (offset + static_cast<long>(size) + 4 > S.last_data)
        (void)::ftruncate(S.fd, S.last_data);
      else
        free_swap(offset, static_cast<long>(size) + 4);
      return false;
    }
    if (offset + static_cast<long>(size) + 4 > S.last_data)
      S.last_data = offset + static_cast<long>(size) + 4;
    S.records[offset] = {size, compute_crc32(static_cast<const unsigned char *>(block), size)};
    *holder = static_cast<int>(offset);
  }
  S.total_bytes_swapped += size;
  return true;
}

// Reads the record at offset into a new block of the size it was written
// with; fatal when the file does not give it back as written.
void *swap_in(long offset, uint32_t *size_out) {
  auto known = S.records.find(offset);
  if (S.fd < 0 || known == S.records.end()) fatal("Couldn't read the swap file.\n");
  seek_to(offset);
  uint32_t size = 0;
  read_all(&size, sizeof size);
  if (size != known->second.size) fatal("Couldn't read the swap file.\n");
  void *block = xalloc(size ? size : 1);
  read_all(block, size);
  if (compute_crc32(static_cast<const unsigned char *>(block), size) != known->second.crc)
    fatal("Couldn't read the swap file.\n");
  *size_out = size;
  return block;
}

void release_record(long offset) {
  auto known = S.records.find(offset);
  if (known == S.records.end()) return;
  free_swap(offset, static_cast<long>(known->second.size) + 4);
  S.records.erase(known);
}

// The pointer fields of a program that point into its own block.
template <typename F>
void each_internal_pointer(program *p, F &&f) {
  f(p->code);
  f(p->function_defs);
  f(p->function_flags);
  f(p->function_entries);
  f(p->function_map);
  f(p->classes);
  f(p->class_members);
  f(p->strings);
  f(p->variable_names);
  f(p->variable_types);
  f(p->inherits);
  f(p->argument_types);
  f(p->argument_type_index);
}

void swap_in_hook_entry(object *ob) { load_ob_from_swap(ob); }
void line_numbers_hook_entry(program *prog) { load_line_numbers(prog); }

}  // namespace

int swap(object *ob) {
  if (ob == simul_efun_ob || (ob->flags & (O_DESTRUCTED | O_SWAPPED)) || !ob->prog) return 0;
  program *prog = ob->prog;
  if (prog->line_info) swap_line_numbers(prog);
  // A program with native code stays: the code is tied to this block.
  if ((ob->flags & (O_HEART_BEAT | O_CLONE)) || prog->ref > 1 || ob->interactive_link ||
      prog->func_ref || has_compiled_code(prog))
    return 0;
  // The resolved call targets point into the block, which is about to go.
  drop_call_targets(prog);
  uint32_t size = prog->total_size;
  std::vector<unsigned char> image(reinterpret_cast<unsigned char *>(prog),
                                   reinterpret_cast<unsigned char *>(prog) + size);
  auto *copy = reinterpret_cast<program *>(image.data());
  uintptr_t base = reinterpret_cast<uintptr_t>(prog);
  each_internal_pointer(copy, [&](auto *&field) {
    if (field)
      field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(
          reinterpret_cast<uintptr_t>(field) - base);
  });
  if (!swap_out(image.data(), size, &ob->swap_num)) return 0;
  S.swapped_vars[ob] = prog->num_variables_total;
  total_num_prog_blocks--;
  total_prog_block_size -= static_cast<int>(size);
  std::free(prog);
  ob->prog = nullptr;
  ob->flags |= O_SWAPPED;
  S.num_swapped++;
  return 1;
}

void load_ob_from_swap(object *ob) {
  if (ob->swap_num == -1) fatal("Loading not swapped object.\n");
  uint32_t size = 0;
  auto *prog = static_cast<program *>(swap_in(ob->swap_num, &size));
  if (size < sizeof(program) || prog->total_size != size) fatal("Couldn't read the swap file.\n");
  uintptr_t base = reinterpret_cast<uintptr_t>(prog);
  each_internal_pointer(prog, [&](auto *&field) {
    uintptr_t off = reinterpret_cast<uintptr_t>(field);
    if (off > size) fatal("Couldn't read the swap file.\n");
    if (field) field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(base + off);
  });
  ob->prog = prog;
  ob->flags &= static_cast<unsigned short>(~O_SWAPPED);
  S.swapped_vars.erase(ob);
  total_num_prog_blocks++;
  total_prog_block_size += static_cast<int>(size);
  S.num_swapped--;
  S.total_bytes_swapped -= size;
}

int swap_line_numbers(program *prog) {
  if (!prog || !prog->line_info) return 0;
  uint32_t size = prog->line_info[0];
  if (!swap_out(prog->line_info, size, &prog->line_swap_index)) return 0;
  std::free(prog->line_info);
  prog->line_info = nullptr;
  prog->line_table = nullptr;
  S.line_num_bytes_swapped += size;
  return 1;
}

void load_line_numbers(program *prog) {
  if (prog->line_info || prog->line_swap_index == -1) return;
  uint32_t size = 0;
  auto *li = static_cast<uint16_t *>(swap_in(prog->line_swap_index, &size));
  if (size < 4 || li[0] != size || static_cast<uint32_t>(li[1]) * 2 > size)
    fatal("Couldn't read the swap file.\n");
  prog->line_info = li;
  prog->line_table = li + li[1];
  S.line_num_bytes_swapped -= size;
  S.total_bytes_swapped -= size;
}

void remove_swap_file(object *ob) {
  if (ob->swap_num == -1) return;
  release_record(ob->swap_num);
  ob->swap_num = -1;
}

void remove_line_swap(program *prog) {
  if (prog->line_swap_index == -1) return;
  if (!prog->line_info) {
    auto known = S.records.find(prog->line_swap_index);
    if (known != S.records.end()) {
      S.line_num_bytes_swapped -= known->second.size;
      S.total_bytes_swapped -= known->second.size;
    }
  }
  release_record(prog->line_swap_index);
  prog->line_swap_index = -1;
}

void unlink_swap_file() {
  if (S.fd < 0) return;
  ::close(S.fd);
  ::unlink(S.file_name.c_str());
  S = swap_state{};
}

int print_swap_stats(outbuf *out) {
  outbuf_add(out, "Swap information:\n");
  outbuf_add(out, "-------------------------\n");
  outbuf_addv(out, "Progs swapped:       %10lu\n", S.num_swapped);
  outbuf_addv(out, "Linenum bytes:       %10lu\n", S.line_num_bytes_swapped);
  outbuf_addv(out, "Total bytes swapped: %10lu\n", S.total_bytes_swapped);
  if (S.fd < 0) {
    outbuf_add(out, "No swap file\n");
    return 0;
  }
  unsigned long freed = 0;
  int chunks = 0;
  for (const auto &c : S.free_chunks) {
    freed += static_cast<unsigned long>(c.second);
    ++chunks;
  }
  off_t end = ::lseek(S.fd, 0, SEEK_END);
  if (end > S.last_data) {
    freed += static_cast<unsigned long>(end - S.last_data);
    ++chunks;
  }
  outbuf_addv(out, "Freed bytes:         %10lu (%d chunks)\n", freed, chunks);
  return 0;
}

int object_num_variables(const object *ob) {
  if (ob->prog) return ob->prog->num_variables_total;
  auto it = S.swapped_vars.find(ob);
  return it == S.swapped_vars.end() ? 0 : it->second;
}

void init_swap() {
  swap_in_hook = swap_in_hook_entry;
  load_line_numbers_hook = line_numbers_hook_entry;
  remove_line_swap_hook = remove_line_swap;
}

// ------------------------------------------------------------ reclaim

namespace {

int reclaimed;

void reclaim_value(svalue *v, int depth);

void reclaim_items(svalue *items, int n, int depth) {
  for (int i = 0; i < n; ++i) reclaim_value(&items[i], depth + 1);
}

int reclaim_node(mapping *m, map_node *n, void *data) {
  int depth = *static_cast<int *>(data);
  if (n->key.type == SV_OBJECT && (n->key.u.ob->flags & O_DESTRUCTED)) {
    svalue key = n->key;
    mapping_delete(m, &key);
    ++reclaimed;
    return 0;
  }
  reclaim_value(&n->key, depth + 1);
  reclaim_value(&n->value, depth + 1);
  return 0;
}

void reclaim_value(svalue *v, int depth) {
  if (depth > RECLAIM_DEPTH) return;
  switch (v->type) {
    case SV_OBJECT:
      if (v->u.ob->flags & O_DESTRUCTED) {
        free_svalue(v);
        *v = const0u;
        ++reclaimed;
      }
      break;
    case SV_ARRAY:
      reclaim_items(v->u.arr->item, v->u.arr->size, depth);
      break;
    case SV_CLASS:
      reclaim_items(v->u.cls->item, v->u.cls->size, depth);
      break;
    case SV_MAPPING:
      mapTraverse(v->u.map, reclaim_node, &depth);
      break;
    case SV_FUNCTION:
      if (v->u.fp->args) reclaim_items(v->u.fp->args->item, v->u.fp->args->size, depth + 1);
      break;
    default:
      break;
  }
}

}  // namespace

int reclaim_objects() {
  reclaimed = 0;
  for (object *ob = obj_list; ob; ob = ob->next_all) {
    if (!ob->prog) continue;
    for (int i = 0; i < ob->prog->num_variables_total; ++i) reclaim_value(&ob->variables[i], 0);
  }
  return reclaimed;
}

void f_reclaim_objects() {
  check_stack(1);
  push_number(reclaim_objects());
}
