// The file efuns (see file.h).  Every path goes through check_valid_path
// before the file system sees it; the master may refuse it or name another
// path, and legal_path keeps the result inside the mudlib.  Refusals give
// the efun's "nothing" value; errors are raised only where a message is
// part of the efun's contract.
#include "efuns/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/debug.h"
#include "base/error.h"
#include "base/fatal.h"
#include "efuns/efun_table.h"
#include "interpreter/disassembler.h"
#include "interpreter/interpret.h"
#include "net/comm.h"
#include "objects/object.h"
#include "objects/save_object.h"
#include "objects/simulate.h"
#include "objects/swap.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/stralloc.h"

namespace {

// The path the last check accepted.
std::string checked_path;

bool is_int_zero(const svalue *v) { return v->type == SV_INT && v->u.number == 0; }

// A string value whose text holds a NUL byte before its end.
bool has_nul_byte(const svalue *v) {
  return std::strlen(v->u.string) != static_cast<size_t>(svalue_strlen(v));
}

// An open descriptor closed on every exit, unwinding included.
struct fd_guard {
  int fd;
  explicit fd_guard(int f) : fd(f) {}
  ~fd_guard() {
    if (fd >= 0) close(fd);
  }
  fd_guard(const fd_guard &) = delete;
  fd_guard &operator=(const fd_guard &) = delete;
};

struct dir_guard {
  DIR *dir;
  explicit dir_guard(DIR *d) : dir(d) {}
  ~dir_guard() {
    if (dir) closedir(dir);
  }
  dir_guard(const dir_guard &) = delete;
  dir_guard &operator=(const dir_guard &) = delete;
};

// Reads up to n bytes at offset; the count read, or -1.
ssize_t read_at(int fd, char *to, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, to + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Writes all n bytes; false on any failure.
bool write_all(int fd, const char *from, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, from, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    from += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool write_all_at(int fd, const char *from, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t w = pwrite(fd, from, n, offset);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    from += w;
    offset += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void replace_args_with_number(int num_arg, int n) {
  pop_n_elems(num_arg);
  push_number(n);
}

// Replaces the arguments with a string of len bytes (or 0 for null).
void replace_args_with_text(int num_arg, const char *text, size_t len) {
  pop_n_elems(num_arg);
  if (!text) {
    push_number(0);
    return;
  }
  push_malloced_string(string_copy_n(text, static_cast<int>(len)));
}

bool is_directory(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The last component of a path (after its last '/').
const char *last_component(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Argument `index` (0-based) of num_arg as an integer, or `fallback` when
// it was not passed.
int int_arg(int num_arg, int index, int fallback, int instr) {
  if (index >= num_arg) return fallback;
  svalue *v = sp - num_arg + 1 + index;
  if (v->type != SV_INT) bad_arg(index + 1, instr);
  return v->u.number;
}

// ------------------------------------------------------------ reading text

// Where the starting line begins once start - 1 newlines are skipped, or -1
// when the file has fewer.  The file is read in pieces, so the line may lie
// beyond what one read would hold.
off_t find_line_start(int fd, off_t size, int start) {
  constexpr size_t PIECE = 65536;
  std::vector<char> piece(PIECE);
  int to_skip = start - 1;
  off_t at = 0;
  while (to_skip > 0) {
    if (at >= size) return -1;
    ssize_t n = read_at(fd, piece.data(), PIECE, at);
    if (n <= 0) return -1;
    const char *p = piece.data(), *end = p + n;
    while (to_skip > 0) {
      const char *nl =
          static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!nl) break;
      p = nl + 1;
      --to_skip;
    }
    at += to_skip > 0 ? n : p - piece.data();
  }
  return at;
}

// read_file: the file's text from line `start`, `count` lines (0: all that
// fit in the read limit).  Pushes the result in place of the arguments.
void read_file_text(int num_arg, const char *path, int start, int count) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return replace_args_with_number(num_arg, 0);
  fd_guard guard(fd);
  struct stat st;
  if (fstat(fd, &st) == -1) fatal("Could not stat an open file.\n");
  if (S_ISDIR(st.st_mode)) return replace_args_with_number(num_arg, 0);
  off_t size = st.st_size;
  off_t limit = config_int[CFG_MAX_READ_FILE_SIZE];
  if (size > limit && start == 0 && count == 0) return replace_args_with_number(num_arg, 0);
  if (start < 1) start = 1;
  if (size == 0) return replace_args_with_text(num_arg, "", 0);

  off_t from = start == 1 ? 0 : find_line_start(fd, size, start);
  if (from < 0) return replace_args_with_number(num_arg, 0);
  off_t chunk = std::min(size - from, limit);
  std::vector<char> text(static_cast<size_t>(chunk) + 1);
  ssize_t got = read_at(fd, text.data(), static_cast<size_t>(chunk), from);
  if (got < 0) return replace_args_with_number(num_arg, 0);
  size_t len = static_cast<size_t>(got);
  if (count > 0) {
    size_t at = 0;
    for (int lines = 0; lines < count && at < len; ++lines) {
      const char *nl = static_cast<const char *>(std::memchr(text.data() + at, '\n', len - at));
      at = nl ? static_cast<size_t>(nl - text.data()) + 1 : len;
    }
    len = at;
  }
  if (std::memchr(text.data(), '\0', len)) {
    close(guard.fd);
    guard.fd = -1;
    error("Attempted to read '\\0' into a string!\n");
  }
  replace_args_with_text(num_arg, text.data(), len);
}

// read_bytes and the file side of read_buffer: false when there is nothing
// to give, else the bytes in *out.
bool read_file_bytes(const char *path, int start, int length, std::vector<char> *out) {
  if (length < 0) return false;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  fd_guard guard(fd);
  struct stat st;
  if (fstat(fd, &st) == -1) fatal("Could not stat an open file.\n");
  off_t size = st.st_size;
  off_t from = start;
  if (from < 0) from += size;
  off_t len = length == 0 ? size : length;
  if (len > config_int[CFG_MAX_BYTE_TRANSFER])
    error("Transfer exceeded maximum allowed number of bytes.\n");
  if (from < 0 || from >= size) return false;
  if (len > size - from) len = size - from;
  out->resize(static_cast<size_t>(len));
  ssize_t got = read_at(fd, out->data(), static_cast<size_t>(len), from);
  if (got <= 0) return false;
  out->resize(static_cast<size_t>(got));
  return true;
}

// write_bytes and the file side of write_buffer: the bytes of a string,
// a buffer or a non-zero integer (most significant byte first).
int write_file_bytes(const char *path, int start, const svalue *data, int arg, int instr) {
  unsigned char word[4];
  const char *bytes;
  size_t len;
  switch (data->type) {
    case SV_STRING:
      bytes = data->u.string;
      len = static_cast<size_t>(svalue_strlen(data));
      break;
    case SV_BUFFER:
      bytes = reinterpret_cast<const char *>(data->u.buf->item);
      len = static_cast<size_t>(data->u.buf->size);
      break;
    case SV_INT: {
      if (data->u.number == 0) bad_arg(arg, instr);
      uint32_t n = static_cast<uint32_t>(data->u.number);
      for (int i = 0; i < 4; ++i) word[i] = static_cast<unsigned char>(n >> (24 - 8 * i));
      bytes = reinterpret_cast<const char *>(word);
      len = 4;
      break;
    }
    default:
      bad_arg(arg, instr);
  }
  if (!path || len > static_cast<size_t>(config_int[CFG_MAX_BYTE_TRANSFER])) return 0;
  int fd = open(path, O_RDWR);
  if (fd < 0 && errno == ENOENT) fd = open(path, O_RDWR | O_CREAT, 0666);
  if (fd < 0) return 0;
  fd_guard guard(fd);
  struct stat st;
  if (fstat(fd, &st) == -1) fatal("Could not stat an open file.\n");
  off_t at = start;
  if (at < 0) at += st.st_size;
  if (at < 0 || at > st.st_size) return 0;
  if (len == 0) return 0;
  if (!write_all_at(fd, bytes, len, at)) {
    debug_perror("write_bytes", path);
    // A part written past the old end is taken back.
    if (at + static_cast<off_t>(len) > st.st_size &&
        ftruncate(fd, std::max(at, st.st_size)) == -1) {
      debug_perror("write_bytes: ftruncate", path);
    }
    return 0;
  }
  return 1;
}

// ------------------------------------------------------------ writing text

// Replaces the file's contents with text: the text goes to a new file in
// the same directory, which then takes the old one's place, so a failed
// write (a full disk) leaves the old contents whole.  `fd` is the target,
// opened for writing (which checked the permission).  When no file can be
// made beside it, the target is rewritten in place.
bool overwrite_file(int fd, const char *path, const char *text, size_t len) {
  struct stat st;
  if (fstat(fd, &st) == -1) fatal("Could not stat an open file.\n");
  std::string tmp = std::string(path) + ".XXXXXX";
  int tfd = S_ISREG(st.st_mode) && st.st_nlink == 1 ? mkstemp(tmp.data()) : -1;
  if (tfd < 0) {
    if (ftruncate(fd, 0) == -1 && S_ISREG(st.st_mode)) return false;
    return write_all(fd, text, len);
  }
  fd_guard tguard(tfd);
  bool ok = write_all(tfd, text, len) && fchmod(tfd, st.st_mode & 07777) == 0;
  ok = close(tfd) == 0 && ok;
  tguard.fd = -1;
  if (ok && rename(tmp.c_str(), path) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

// Appends text; a part written before a failure is taken back.
bool append_file(int fd, const char *path, const char *text, size_t len) {
  off_t old_end = lseek(fd, 0, SEEK_END);
  if (write_all(fd, text, len)) return true;
  if (old_end >= 0 && ftruncate(fd, old_end) == -1) debug_perror("write_file: ftruncate", path);
  return false;
}

// ------------------------------------------------------------ directories

int match_here(const char *p, const char *n) {
  for (;;) {
    switch (*p) {
      case '\0':
        return *n == '\0';
      case '?':
        if (*n == '\0') return 0;
        ++p;
        ++n;
        break;
      case '*':
        ++p;
        if (*p == '\0') return 1;
        for (; *n; ++n)
          if (match_here(p, n)) return 1;
        return 0;
      case '\\':
        ++p;
        if (*p == '\0' || *p != *n) return 0;
        ++p;
        ++n;
        break;
      default:
        if (*p != *n) return 0;
        ++p;
        ++n;
        break;
    }
  }
}

// One entry of a listing: the name, or with flags -1 ({ name, size (-2 for
// a directory), modification time }).
void describe_entry(svalue *to, const std::string &full, const char *name, int flags) {
  if (flags != -1) {
    set_string(to, int_string_copy(name), STR_MALLOC);
    return;
  }
  array *a = allocate_empty_array(3);
  set_string(&a->item[0], int_string_copy(name), STR_MALLOC);
  struct stat st;
  int size = -1, mtime = 0;
  if (stat(full.c_str(), &st) == 0) {
    size = S_ISDIR(st.st_mode) ? -2 : static_cast<int>(st.st_size);
    mtime = static_cast<int>(st.st_mtime);
  }
  a->item[1] = const0;
  a->item[1].u.number = size;
  a->item[2] = const0;
  a->item[2].u.number = mtime;
  set_array(to, a);
}

// get_dir on a checked path; null for "nothing".
array *list_directory(const char *checked, int flags) {
  std::string path;
  bool cut = false;
  if (std::strlen(checked) <= 1) {
    path = *checked ? checked : ".";
  } else {
    path.assign(checked, std::min<size_t>(std::strlen(checked), MAX_GET_DIR_PATH));
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == ".") {
      path.resize(slash == std::string::npos ? 0 : slash);
      if (path.empty()) path = ".";
      cut = true;
    }
  }

  std::string dir, pattern;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (path != "." && !cut) {
      array *one = allocate_empty_array(1);
      describe_entry(&one->item[0], path, last_component(path.c_str()), flags);
      return one;
    }
    dir = path;
  } else {
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (dir.empty()) dir = ".";
    pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pattern.empty()) return nullptr;
  }

  auto wanted = [&](const char *name) {
    if (pattern.empty()) return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
    return match_here(pattern.c_str(), name) != 0;
  };
  DIR *d = opendir(dir.c_str());
  if (!d) return nullptr;
  dir_guard guard(d);
  int count = 0;
  while (count < max_array_size) {
    dirent *e = readdir(d);
    if (!e) break;
    if (wanted(e->d_name)) ++count;
  }
  rewinddir(d);
  std::vector<std::string> names;
  while (static_cast<int>(names.size()) < count) {
    dirent *e = readdir(d);
    if (!e) break;
    if (wanted(e->d_name)) names.emplace_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  array *a = allocate_empty_array(static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    a->item[i] = const0;
    describe_entry(&a->item[i], dir + "/" + names[i], names[i].c_str(), flags);
  }
  return a;
}

// ------------------------------------------------------------ moving

// Copies the contents of one file to another (created or truncated); 1 on
// success, -1 when the source does not open, -2 when the target does not,
// -3 after a failed read or write (reported with the file's name).
int copy_contents(const char *from, const char *to) {
  int in = open(from, O_RDONLY);
  if (in < 0) return -1;
  fd_guard gin(in);
  struct stat st, to_st;
  if (fstat(in, &st) == 0 && S_ISDIR(st.st_mode)) return -1;
  // Truncating the target would empty a source that is the same file.
  if (stat(to, &to_st) == 0 && to_st.st_dev == st.st_dev && to_st.st_ino == st.st_ino) return -2;
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return -2;
  fd_guard gout(out);
  char block[COPY_BLOCK];
  for (;;) {
    ssize_t n = read(in, block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      debug_perror("copy_file: read", from);
      return -3;
    }
    if (n == 0) break;
    if (!write_all(out, block, static_cast<size_t>(n))) {
      debug_perror("copy_file: write", to);
      return -3;
    }
  }
  int closed = close(out);
  gout.fd = -1;
  if (closed == -1) {
    debug_perror("copy_file: write", to);
    return -3;
  }
  return 1;
}

enum class move_mode { rename, link };

// What a symbolic link holds to lead to `from` (a checked path): the
// mudlib's own absolute name and the path in it.  A link's text is read
// from the link's directory, so `from` as it stands would name another
// file, and a climb back up with ".." would leave the mudlib through a
// directory that is itself a link.
std::string link_target(const char *from) {
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return "";
  return std::string(cwd) + "/" + from;
}

// Moves (or hard-links) one checked path to another.  0 on success; errors
// are raised with the efun's messages.
int do_move(const char *from, const char *to, move_mode mode) {
  struct stat from_st, to_st;
  if (lstat(from, &from_st) == -1) error("/%s: lstat failed\n", from);
  if (lstat(to, &to_st) == 0) {
    if (from_st.st_dev == to_st.st_dev && from_st.st_ino == to_st.st_ino)
      error("`/%s' and `/%s' are the same file", from, to);
    if (S_ISDIR(to_st.st_mode)) error("/%s: cannot overwrite directory", to);
  } else if (errno != ENOENT) {
    error("/%s: unknown error\n", to);
  }
  int r = mode == move_mode::rename ? rename(from, to) : link(from, to);
  if (r == 0) return 0;
  if (errno == EXDEV) {
    if (mode == move_mode::link) {
      std::string target = link_target(from);
      if (!target.empty() && symlink(target.c_str(), to) == 0) return 0;
    } else {
      if (copy_contents(from, to) != 1) return 1;
      if (unlink(from) == -1) error("cannot remove `/%s'", from);
      return 0;
    }
  }
  if (mode == move_mode::rename) error("cannot move `/%s' to `/%s'\n", from, to);
  error("cannot link `/%s' to `/%s'\n", from, to);
}

// rename and link: both paths checked for writing; 1 when either is refused.
int do_rename(const svalue *from_arg, const svalue *to_arg, move_mode mode) {
  const char *checked = check_valid_arg_path(from_arg, "rename", 1);
  if (!checked) return 1;
  std::string from = checked;
  checked = check_valid_arg_path(to_arg, "rename", 1);
  if (!checked) return 1;
  std::string to = checked;
  while (from.size() > 1 && from.back() == '/') from.pop_back();
  if (is_directory(to.c_str())) {
    if (to.back() != '/') to += '/';
    to += last_component(from.c_str());
  }
  return do_move(from.c_str(), to.c_str(), mode);
}

// ------------------------------------------------------------ efun bodies

void read_buffer_file() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  int start = int_arg(num_arg, 1, 0, F_READ_BUFFER);
  int len = int_arg(num_arg, 2, 0, F_READ_BUFFER);
  const char *path = check_valid_arg_path(arg, "read_bytes", 0);
  std::vector<char> bytes;
  if (!path || !read_file_bytes(path, start, len, &bytes))
    return replace_args_with_number(num_arg, 0);
  buffer *b = allocate_buffer(static_cast<int>(bytes.size()));
  std::memcpy(b->item, bytes.data(), bytes.size());
  pop_n_elems(num_arg);
  push_refed_buffer(b);
}

void write_buffer_file() {
  svalue *arg = sp - 2;
  const char *path = check_valid_arg_path(arg, "write_bytes", 1);
  int r = write_file_bytes(path, arg[1].u.number, sp, 3, F_WRITE_BUFFER);
  replace_args_with_number(3, r);
}

// A type letter of dump_file_descriptors.
char mode_letter(mode_t m) {
  if (S_ISFIFO(m)) return 'p';
  if (S_ISCHR(m)) return 'c';
  if (S_ISDIR(m)) return 'd';
  if (S_ISBLK(m)) return 'b';
  if (S_ISREG(m)) return 'f';
  if (S_ISLNK(m)) return 'l';
  if (S_ISSOCK(m)) return 's';
  return '?';
}

}  // namespace

// ------------------------------------------------------------ the gate

const char *check_valid_path(const char *path, object *ob, const char *call_fun, int write) {
  if (!path || !ob || (ob->flags & O_DESTRUCTED)) return nullptr;
  copy_and_push_string(path);
  push_object(ob);
  push_constant_string(call_fun);
  svalue *v = apply_master_ob(write ? "valid_write" : "valid_read", 3);
  std::string result;
  if (v && v != APPLY_NO_MASTER && is_int_zero(v)) return nullptr;
  if (v && v != APPLY_NO_MASTER && v->type == SV_STRING) {
    int len = svalue_strlen(v);
    if (std::memchr(v->u.string, '\0', static_cast<size_t>(len))) return nullptr;
    result.assign(v->u.string, static_cast<size_t>(len));
  } else {
    result = path;
  }
  if (static_cast<int>(result.size()) > max_string_length)
    result.resize(static_cast<size_t>(max_string_length));
  if (!result.empty() && result[0] == '/') result.erase(0, 1);
  if (result.empty()) result = ".";
  if (!legal_path(result.c_str())) return nullptr;
  checked_path = std::move(result);
  return checked_path.c_str();
}

const char *check_valid_arg_path(const svalue *path, const char *call_fun, int write) {
  if (path->type != SV_STRING || has_nul_byte(path)) return nullptr;
  return check_valid_path(path->u.string, current_object, call_fun, write);
}

int match_string(const char *pattern, const char *name) { return match_here(pattern, name); }

void init_file_efuns() {
  read_buffer_file_hook = read_buffer_file;
  write_buffer_file_hook = write_buffer_file;
}

// ------------------------------------------------------------ efuns

void f_read_file() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  int start = int_arg(num_arg, 1, 0, F_READ_FILE);
  int count = int_arg(num_arg, 2, 0, F_READ_FILE);
  if (count < 0) return replace_args_with_number(num_arg, 0);
  const char *path = check_valid_arg_path(arg, "read_file", 0);
  if (!path) return replace_args_with_number(num_arg, 0);
  read_file_text(num_arg, path, start, count);
}

void f_read_bytes() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  int start = int_arg(num_arg, 1, 0, F_READ_BYTES);
  int len = int_arg(num_arg, 2, 0, F_READ_BYTES);
  if (len < 0) return replace_args_with_number(num_arg, 0);
  const char *path = check_valid_arg_path(arg, "read_bytes", 0);
  std::vector<char> bytes;
  if (!path || !read_file_bytes(path, start, len, &bytes))
    return replace_args_with_number(num_arg, 0);
  replace_args_with_text(num_arg, bytes.data(), bytes.size());
}

void f_write_file() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  int flags = int_arg(num_arg, 2, 0, F_WRITE_FILE);
  const char *path = check_valid_arg_path(arg, "write_file", 1);
  if (!path) return replace_args_with_number(num_arg, 0);
  bool overwrite = flags & 1;
  int fd = open(path, O_WRONLY | O_CREAT | (overwrite ? 0 : O_APPEND), 0666);
  if (fd < 0)
    error("Wrong permissions for opening file /%s for %s.\n\"%s\"\n", path,
          overwrite ? "overwrite" : "append", std::strerror(errno));
  fd_guard guard(fd);
  const char *text = arg[1].u.string;
  size_t len = static_cast<size_t>(svalue_strlen(&arg[1]));
  bool ok = overwrite ? overwrite_file(fd, path, text, len) : append_file(fd, path, text, len);
  if (!ok) debug_perror("write_file", path);
  replace_args_with_number(num_arg, ok ? 1 : 0);
}

void f_write_bytes() {
  svalue *arg = sp - 2;
  const char *path = check_valid_arg_path(arg, "write_bytes", 1);
  int r = write_file_bytes(path, arg[1].u.number, sp, 3, F_WRITE_BYTES);
  replace_args_with_number(3, r);
}

void f_file_size() {
  const char *path = check_valid_arg_path(sp, "file_size", 0);
  struct stat st;
  int r = -1;
  if (path && stat(path, &st) == 0) r = S_ISDIR(st.st_mode) ? -2 : static_cast<int>(st.st_size);
  replace_args_with_number(1, r);
}

void f_file_length() {
  const char *path = check_valid_arg_path(sp, "file_size", 0);
  if (!path) return replace_args_with_number(1, -1);
  if (is_directory(path)) return replace_args_with_number(1, -2);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return replace_args_with_number(1, -1);
  fd_guard guard(fd);
  char block[65536];
  int lines = 0;
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return replace_args_with_number(1, -1);
    if (n == 0) break;
    lines += static_cast<int>(std::count(block, block + n, '\n'));
  }
  replace_args_with_number(1, lines);
}

void f_get_dir() {
  int flags = sp->u.number;
  const char *path = check_valid_arg_path(sp - 1, "stat", 0);
  array *a = path ? list_directory(path, flags) : nullptr;
  pop_2_elems();
  if (a)
    push_refed_array(a);
  else
    push_number(0);
}

void f_stat() {
  int flags = sp->u.number;
  const char *path = check_valid_arg_path(sp - 1, "stat", 0);
  if (!path) {
    pop_2_elems();
    push_number(0);
    return;
  }
  struct stat st;
  if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
    array *a = allocate_empty_array(3);
    a->item[0] = const0;
    a->item[0].u.number = static_cast<int>(st.st_size);
    a->item[1] = const0;
    a->item[1].u.number = static_cast<int>(st.st_mtime);
    a->item[2] = const0;
    char name[MAX_GET_DIR_PATH];
    if (strip_name(path, name, sizeof name)) {
      object *ob = find_object2(name);
      if (ob && !(ob->flags & O_DESTRUCTED) && object_visible(ob))
        a->item[2].u.number = ob->load_time;
    }
    pop_2_elems();
    push_refed_array(a);
    return;
  }
  std::string checked = path;
  array *a = list_directory(checked.c_str(), flags);
  pop_2_elems();
  if (a)
    push_refed_array(a);
  else
    push_number(0);
}

void f_tail() {
  const char *path = check_valid_arg_path(sp, "tail", 0);
  std::FILE *f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return replace_args_with_number(1, 0);
  struct file_closer {
    std::FILE *f;
    ~file_closer() { std::fclose(f); }
  } closer{f};
  struct stat st;
  if (fstat(fileno(f), &st) == -1) fatal("Could not stat an open file.\n");
  long at = st.st_size > TAIL_BYTES ? static_cast<long>(st.st_size) - TAIL_BYTES : 0;
  if (std::fseek(f, at, SEEK_SET) == -1) fatal("Could not seek.\n");
  char line[TAIL_LINE_CHARS + 1];
  // The first line is cut by the seek: skip it, however long it is.
  while (at > 0 && std::fgets(line, sizeof line, f) && !std::strchr(line, '\n')) {
  }
  while (std::fgets(line, sizeof line, f)) {
    if (command_giver && !(command_giver->flags & O_DESTRUCTED)) tell_object(command_giver, line);
  }
  replace_args_with_number(1, 1);
}

void f_rm() {
  const char *path = check_valid_arg_path(sp, "remove_file", 1);
  replace_args_with_number(1, path && unlink(path) == 0 ? 1 : 0);
}

void f_mkdir() {
  const char *path = check_valid_arg_path(sp, "mkdir", 1);
  replace_args_with_number(1, path && mkdir(path, 0770) == 0 ? 1 : 0);
}

void f_rmdir() {
  const char *path = check_valid_arg_path(sp, "rmdir", 1);
  replace_args_with_number(1, path && rmdir(path) == 0 ? 1 : 0);
}

void f_rename() {
  int r = do_rename(sp - 1, sp, move_mode::rename);
  replace_args_with_number(2, r);
}

void f_link() {
  push_svalue(sp - 1);
  push_svalue(sp - 1);
  svalue *v = apply_master_ob("valid_link", 2);
  bool approved = v == APPLY_NO_MASTER || (v && !is_int_zero(v));
  if (!approved) return replace_args_with_number(2, 1);
  int r = do_rename(sp - 1, sp, move_mode::link);
  replace_args_with_number(2, r);
}

void f_cp() {
  const char *checked = check_valid_arg_path(sp - 1, "move_file", 0);
  if (!checked) return replace_args_with_number(2, -1);
  std::string from = checked;
  checked = check_valid_arg_path(sp, "move_file", 1);
  if (!checked) return replace_args_with_number(2, -2);
  std::string to = checked;
  if (is_directory(to.c_str())) {
    if (to.back() != '/') to += '/';
    to += last_component(from.c_str());
  }
  replace_args_with_number(2, copy_contents(from.c_str(), to.c_str()));
}

void f_dump_file_descriptors() {
  std::string out =
      "Fd  Device Number  Inode   Mode    Uid    Gid      Size\n"
      "--  -------------  -----  ------  -----  -----  ----------\n";
  char line[160];
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st;
    if (fstat(fd, &st) == -1) continue;
    unsigned long dev = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev;
    std::snprintf(line, sizeof line, "%2d%13lx%9lu  %c%5o%7u%7u%12lld\n", fd, dev,
                  static_cast<unsigned long>(st.st_ino), mode_letter(st.st_mode),
                  static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<long long>(st.st_size));
    out += line;
  }
  push_malloced_string(string_copy_n(out.data(), static_cast<int>(out.size())));
}

// ------------------------------------------------------------ saved state

namespace {

// The checked save file of save_object's or restore_object's argument, or
// "" when it is refused.
std::string checked_save_file(const svalue *arg, const char *call_fun, int write) {
  if (has_nul_byte(arg)) return "";
  const char *path =
      check_valid_path(save_file_name(arg->u.string).c_str(), current_object, call_fun, write);
  return path ? path : "";
}

}  // namespace

void f_save_object() {
  int num_arg = st_num_arg;
  int save_zeros = int_arg(num_arg, 1, 0, F_SAVE_OBJECT);
  if (!current_object || (current_object->flags & O_DESTRUCTED))
    return replace_args_with_number(num_arg, 0);
  std::string path = checked_save_file(sp - num_arg + 1, "save_object", 1);
  if (path.empty()) error("Denied write permission in save_object().\n");
  replace_args_with_number(num_arg, save_object(current_object, path.c_str(), save_zeros != 0));
}

void f_restore_object() {
  int num_arg = st_num_arg;
  int keep = int_arg(num_arg, 1, 0, F_RESTORE_OBJECT);
  if (!current_object || (current_object->flags & O_DESTRUCTED))
    return replace_args_with_number(num_arg, 0);
  std::string path = checked_save_file(sp - num_arg + 1, "restore_object", 0);
  if (path.empty()) error("Denied read permission in restore_object().\n");
  replace_args_with_number(num_arg, restore_object(current_object, path.c_str(), keep));
}

// ------------------------------------------------------------ program dump

void f_dump_prog() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  int flags = int_arg(num_arg, 1, 0, F_DUMP_PROG);
  const char *file = "/PROG_DUMP";
  if (num_arg > 2) {
    if (arg[2].type != SV_STRING) bad_arg(3, F_DUMP_PROG);
    if (has_nul_byte(&arg[2])) error("Invalid path '%s' for writing.\n", arg[2].u.string);
    file = arg[2].u.string;
  }
  object *ob = arg->u.ob;
  swap_in_object(ob);
  if (!ob->prog) error("No program for object.\n");
  const char *path = check_valid_path(file, current_object, "dumpallobj", 1);
  if (!path) error("Invalid path '%s' for writing.\n", file);
  // The checked path is given with its leading '/': the dump opens it as
  // it stands, relative to the mudlib.
  dump_prog(ob->prog, (std::string("/") + path).c_str(), flags);
  pop_n_elems(num_arg);
}
