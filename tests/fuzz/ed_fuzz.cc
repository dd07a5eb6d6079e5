// Fuzz target: editor command sequences on a buffer, for a user whose
// connection is a bare record (no socket; the editor's messages are
// checked and dropped).  The first byte chooses whether the user is a
// wizard (bit 0: sessions may name files) and whether the session starts on
// the file text.c (bit 1); the rest is one editor line per newline.  There
// is no master, so every absolute path inside the scratch directory is
// allowed.  After each line the session record must hold together: the
// header line empty, the current line and the byte count right, no line
// longer than a line may be or holding a newline.  Files the input writes
// are removed after it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "efuns/ed.h"
#include "fuzz_support.h"
#include "interpreter/interpret.h"
#include "net/comm.h"
#include "objects/object.h"

namespace {

// Bounds that keep one input quick: command lines taken, and the buffer.
constexpr int MAX_COMMANDS = 400;
constexpr int FUZZ_MAX_LINES = 3000;
constexpr long FUZZ_MAX_BYTES = 1L << 20;

const char *const SOURCE =
    "// a small object\n"
    "int x;\n"
    "void create() {\n"
    "if (x) { x = 2; }\n"
    "\telse\n"
    "    x = ({ 1, 2 })[0];\n"
    "}\n";

[[noreturn]] void broken(const char *what) {
  fprintf(stderr, "ed_fuzz: %s\n", what);
  abort();
}

void check_output(const char *text) {
  if (!text) broken("a null message");
  if (fuzz::verbose()) fputs(text, stderr);
}

void check_session(const ed_buffer *b) {
  if (b->lines.empty() || !b->lines[0].text.empty()) broken("the header line holds text");
  if (b->curln < 0 || b->curln > b->lastln()) broken("the current line lies outside the buffer");
  long bytes = 0;
  for (size_t i = 1; i < b->lines.size(); i++) {
    const std::string &t = b->lines[i].text;
    if (t.size() > ED_MAXLINE - 1) broken("a line longer than a line may be");
    if (t.find('\n') != std::string::npos) broken("a line holding a newline");
    bytes += static_cast<long>(t.size());
  }
  if (bytes != b->bytes) broken("the byte count is wrong");
  if (b->lastln() > ed_max_lines || b->bytes > ed_max_bytes) broken("the buffer passed its limits");
  if (b->shiftwidth < 0 || b->shiftwidth > 15) broken("a shiftwidth out of range");
  if (b->fname.size() > ED_MAXFNAME - 1 || (!b->fname.empty() && b->fname[0] == '/'))
    broken("a bad file name");
}

// Removes every file under dir that the scratch directory did not start
// with.
void remove_written(const std::string &dir) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir == "." ? name : dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      remove_written(path);
      continue;
    }
    bool keep = path == "text.c";
    for (const char *f : fuzz::mudlib_files) keep = keep || path == f;
    if (!keep) unlink(path.c_str());
  }
  closedir(d);
}

void remove_source() { unlink("text.c"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static bool registered = false;
  fuzz::init_driver();
  if (!registered) {
    registered = true;
    atexit(remove_source);  // before the scratch directory itself goes
  }
  ed_output_hook = check_output;
  ed_max_lines = FUZZ_MAX_LINES;
  ed_max_bytes = FUZZ_MAX_BYTES;
  fuzz::write_text("text.c", SOURCE);
  fuzz::value_counts before = fuzz::value_counts::now();

  object user{};
  user.ref = 60000;  // never reaches a count of 0
  user.name = const_cast<char *>("user");
  if (data[0] & 1) user.flags |= O_IS_WIZARD;
  auto ip = std::make_unique<interactive>();
  ip->ob = &user;
  user.interactive_link = ip.get();
  object *saved_giver = command_giver;
  command_giver = &user;

  try {
    ed_start((data[0] & 2) ? "/text.c" : nullptr, nullptr, nullptr, 0, nullptr);
  } catch (const lpc_error_unwind &) {
    broken("starting a session raised an error");
  }
  const uint8_t *p = data + 1, *end = data + size;
  for (int n = 0; n < MAX_COMMANDS && p < end && ed_session(&user); n++) {
    const uint8_t *nl = static_cast<const uint8_t *>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const uint8_t *stop = nl ? nl : end;
    std::string line(reinterpret_cast<const char *>(p), static_cast<size_t>(stop - p));
    p = nl ? nl + 1 : end;
    // A typed line never holds a NUL: the connection ends the command there.
    line.resize(strlen(line.c_str()));
    if (line.size() > MAX_TEXT - 1) line.resize(MAX_TEXT - 1);
    try {
      ed_cmd(line.data());
    } catch (const lpc_error_unwind &) {
      // The printing limit ends the session with an error.
      if (ed_session(&user)) broken("an error left the session open");
    }
    if (ed_buffer *b = ed_session(&user)) check_session(b);
  }
  if (ed_session(&user)) free_ed_buffer(&user);
  if (ed_session(&user)) broken("the session outlived its end");
  if (current_ed_buffer) broken("the current session stayed set");

  if (ip->prompt) free_string(ip->prompt);
  command_giver = saved_giver;
  remove_written(".");
  fuzz::check_counts(before, "ed_fuzz");
  return 0;
}
