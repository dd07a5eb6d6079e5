// Saved object state (see save_object.h).  A save is written to a
// temporary file beside the target, flushed to the disk and renamed over
// the old save file, so whatever happens to the process or the disk on the
// way, the save file is either the old one or the new one, whole.
#include "objects/save_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/debug.h"
#include "base/error.h"
#include "bytecode/types.h"
#include "compiler/program.h"
#include "interpreter/interpret.h"
#include "objects/object.h"
#include "objects/save_value.h"
#include "objects/saved.h"
#include "values/stralloc.h"

namespace {

// The write buffer of a save file.
constexpr std::size_t SAVE_BUFFER_SIZE = 65536;

// Calls visit(index, name, flags) for every variable of prog in storage
// order (inherited programs first, each in the same order, then its own
// variables), with `offset` the index of prog's first variable in the
// object and `modifiers` those of the inherits on the way.  Stops early
// when visit returns false; returns false then.
template <typename Visit>
bool walk_variables(const program *prog, int offset, int modifiers, Visit &visit) {
  for (int i = 0; i < prog->num_inherits; ++i) {
    const inherit &inh = prog->inherits[i];
    if (!walk_variables(inh.prog, offset + inh.variable_index_offset, modifiers | inh.type_mod,
                        visit))
      return false;
  }
  int own = offset + prog->num_variables_total - prog->num_variables_defined;
  for (int i = 0; i < prog->num_variables_defined; ++i) {
    int flags = prog->variable_types[i] | modifiers;
    if (flags & DECL_PUBLIC) flags &= ~DECL_PRIVATE;
    if (!visit(own + i, prog->variable_names[i], flags)) return false;
  }
  return true;
}

const char *restore_kind(int bits) {
  if (bits & ERR_RESTORE_GENERAL) return "general";
  if (bits & ERR_RESTORE_NUMERIC) return "numeric";
  if (bits & ERR_RESTORE_ARRAY) return "array";
  if (bits & ERR_RESTORE_MAPPING) return "mapping";
  if (bits & ERR_RESTORE_STRING) return "string";
  return "class";
}

// The variables a restore may set, by shared name: for each name the first
// variable of that name in storage order (what find_global_variable finds),
// with its flags.  Made with one walk, so that a file of n lines costs n
// lookups rather than n walks.
struct variable_table {
  std::unordered_map<const char *, std::pair<int, int>> by_name;

  explicit variable_table(const program *prog) {
    auto visit = [&](int index, const char *name, int flags) {
      by_name.emplace(name, std::make_pair(index, flags));
      return true;
    };
    walk_variables(prog, 0, 0, visit);
  }
};

// One line "name value"; text is NUL-terminated at the line's end.
void restore_line(object *ob, const variable_table &table, char *line) {
  char *space = std::strchr(line, ' ');
  if (!space || space - line >= MAX_SAVED_NAME) error("restore_object(): Illegal file format.\n");
  *space = '\0';
  const char *shared = findstring(line);
  if (!shared) return;
  auto found = table.by_name.find(shared);
  if (found == table.by_name.end() || (found->second.second & DECL_STATIC)) return;
  int index = found->second.first;
  char *cursor = space + 1;
  svalue v;
  int bits = restore_svalue(&cursor, &v);
  if (bits)
    error("restore_object(): Illegal %s format while restoring %s.\n", restore_kind(bits), line);
  free_svalue(&ob->variables[index]);
  ob->variables[index] = v;
}

// The temporary file of a save; removed unless it was renamed into place.
struct temp_file {
  std::string name;
  std::FILE *f = nullptr;
  bool keep = false;
  ~temp_file() {
    if (f) std::fclose(f);
    if (!keep) unlink(name.c_str());
  }
};

}  // namespace

std::string save_file_name(const char *name) {
  std::string file = name;
  std::size_t n = file.size();
  if (n >= 2 && file[n - 2] == '.' && (file[n - 1] == 'c' || file[n - 1] == 'o'))
    file.resize(n - 2);
  return file + ".o";
}

int find_global_variable(const program *prog, const char *name, unsigned short *type) {
  const char *shared = findstring(name);
  if (!shared) return -1;
  int found = -1;
  auto visit = [&](int index, const char *vname, int flags) {
    if (vname != shared) return true;
    found = index;
    if (type) *type = static_cast<unsigned short>(flags);
    return false;
  };
  walk_variables(prog, 0, 0, visit);
  return found;
}

void clear_non_statics(object *ob) {
  auto visit = [&](int index, const char *, int flags) {
    if (!(flags & DECL_STATIC)) {
      free_svalue(&ob->variables[index]);
      ob->variables[index] = const0u;
    }
    return true;
  };
  walk_variables(ob->prog, 0, 0, visit);
}

int save_object(object *ob, const char *path, int save_zeros) {
  if (!ob || (ob->flags & O_DESTRUCTED)) return 0;
  char tmp_name[SAVE_TMP_NAME_CUT + 8];
  std::snprintf(tmp_name, sizeof tmp_name, "%.*s.tmp", SAVE_TMP_NAME_CUT, path);
  temp_file tmp;
  tmp.name = tmp_name;
  // A file left under the temporary name (by a save that was killed, or a
  // link made there) is not written through: the new file is our own.
  unlink(tmp_name);
  int fd = open(tmp_name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) tmp.f = fdopen(fd, "w");
  if (!tmp.f) {
    if (fd >= 0) close(fd);
    tmp.keep = fd < 0;  // nothing of ours to remove
    error("Could not open /%s for a save.\n", tmp_name);
  }
  std::setvbuf(tmp.f, nullptr, _IOFBF, SAVE_BUFFER_SIZE);
  if (std::fprintf(tmp.f, "#/%s\n", ob->prog->name) < 0)
    error("Could not open /%s for a save.\n", tmp_name);

  bool failed = false;
  std::vector<char> text;
  std::unordered_set<const char *> seen;  // a name is saved once, where a restore finds it
  auto visit = [&](int index, const char *name, int flags) {
    if (!seen.insert(name).second || (flags & DECL_STATIC)) return true;
    const svalue *v = &ob->variables[index];
    text.resize(static_cast<std::size_t>(svalue_save_size(v)));
    char *cursor = text.data();
    save_svalue(v, &cursor);
    std::size_t len = static_cast<std::size_t>(cursor - text.data());
    if (!save_zeros && len == 1 && text[0] == '0') return true;
    if (std::fputs(name, tmp.f) < 0 || std::fputc(' ', tmp.f) < 0 ||
        std::fwrite(text.data(), 1, len, tmp.f) != len || std::fputc('\n', tmp.f) < 0) {
      debug_perror("save_object: fprintf", tmp_name);
      failed = true;
      return false;
    }
    return true;
  };
  walk_variables(ob->prog, 0, 0, visit);

  // The data reaches the disk before the name does, so that not even a
  // crash of the machine leaves a save file that is cut short.
  if (std::fflush(tmp.f) != 0 || fsync(fileno(tmp.f)) != 0) {
    if (!failed) debug_perror("save_object", tmp_name);
    failed = true;
  }
  int closed = std::fclose(tmp.f);
  tmp.f = nullptr;
  if (closed != 0) {
    debug_perror("save_object", tmp_name);
    failed = true;
  }
  if (failed) {
    debug_message("Failed to completely save file. Disk could be full.\n");
    return 0;
  }
  if (rename(tmp_name, path) == -1) {
    debug_perror("save_object", path);
    debug_message("Failed to rename /%s to /%s\n", tmp_name, path);
    debug_message("Failed to save object!\n");
    return 0;
  }
  tmp.keep = true;
  return 1;
}

void restore_object_text(object *ob, char *text, std::size_t len, int keep) {
  text[len] = '\0';
  if (!keep) clear_non_statics(ob);
  variable_table table(ob->prog);
  char *end = text + len;
  for (char *line = text; line < end;) {
    char *nl = static_cast<char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    char *next = nl ? nl + 1 : end;
    if (nl) *nl = '\0';
    if (*line != '#') restore_line(ob, table, line);
    line = next;
  }
}

int restore_object(object *ob, const char *path, int keep) {
  if (!ob || (ob->flags & O_DESTRUCTED)) return 0;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  struct stat st;
  std::vector<char> text;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    while (ok && done < static_cast<std::size_t>(st.st_size)) {
      ssize_t n = read(fd, text.data() + done, static_cast<std::size_t>(st.st_size) - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ok = done > 0;
    text.resize(done + 1);
  }
  close(fd);
  if (!ok) return 0;
  saved<object *> keep_current(current_object);
  current_object = ob;
  restore_object_text(ob, text.data(), text.size() - 1, keep);
  return 1;
}
