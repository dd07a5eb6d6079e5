// The line editor (see ed.h).  One command line is parsed at a time from
// inlin: an address list, an optional g/v prefix and a command letter with
// its arguments.  Every routine works on the session in current_ed_buffer
// and talks to current_editor; both are set at each entry point.
//
// Calls into LPC (the master's path checks and applies, the write and exit
// functions) may end the session under us: a destructed user saves and
// frees it.  The record is therefore only marked as ending while an entry
// point still runs on it, and every routine looks at P->ending after such a
// call before touching the buffer again.
#include "efuns/ed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "bytecode/instrs.h"
#include "efuns/efun_table.h"
#include "efuns/file.h"
#include "efuns/indent.h"
#include "efuns/regexp.h"
#include "interpreter/interpret.h"
#include "net/comm.h"
#include "objects/object.h"
#include "values/stralloc.h"

// Null until an entry point sets it through session_entry, which puts the previous value back on
// leaving. A nested entry for another user therefore hands the outer session back to the code that
// was running on it.
ed_buffer *current_ed_buffer = nullptr;
object *current_editor = nullptr;
// room_for checks this and the byte limit before an insertion. Reaching either one makes ins and
// transfer return ED_MEM_FAIL with the buffer as it was.
int ed_max_lines = ED_MAX_LINES;
long ed_max_bytes = ED_MAX_BYTES;

namespace {

// Results of the parsing and command routines; negative ones are reported
// by report_status.
enum {
  // Not a failure: report_status answers it by ending the session and saying goodbye.
  ED_EXIT = -1,
  // The general failure. It has no text of its own in report_status and gives "Failed command.",
  // often after the routine has already printed a more exact message.
  ED_ERR = -2,
  // Returned by e and q while the buffer has unwritten changes; E and Q skip that check.
  ED_CHANGED = -4,
  ED_SET_FAILED = -5,
  ED_SUB_FAILED = -6,
  ED_MEM_FAIL = -7,
  ED_UNRECOGNIZED = -8,
  ED_BAD_RANGE = -9,
  // From getone for an address past the last line. getlst turns it into the last line, so 1,999p
  // prints to the end of a short buffer, while m passes it on as an error and t reports a bad
  // destination.
  ED_BAD_LINE_NUMBER = -10,
  ED_SYNTAX = -11,
  ED_RANGE_NOT_ALLOWED = -12,
  ED_RESTRICTED = -13,
  ED_NO_LINES_ALLOWED = -14,
  ED_FILE_FAILED = -15,
  ED_MARK_RANGE = -16,
  ED_SUB_BAD_PATTERN = -17,
  ED_SUB_BAD_REPLACEMENT = -18,
  ED_BAD_DESTINATION = -19,
  ED_END_OF_FILE = -20,
  ED_SEARCH_FAILED = -21,
  ED_NO_DESTINATION = -22,
  // getone and getnum found no address at all.
  ED_NO_ADDRESS = -100,
};

// The replacement text of s may hold this many bytes.
constexpr int ED_MAXREPLACE = 256;
// set's argument may have this many characters.
constexpr int ED_MAXSETARG = 15;
// The autoindent width is at most this.
constexpr int ED_MAXINDENT = 2048;
// An address number larger than this is taken as this (it lies past any
// buffer and gives the range errors).
constexpr long ED_MAXADDRESS = 1000000000L;

// The command line being parsed and the parse position in it.
char inlin[ED_MAXLINE];
// Points into inlin. The parsing routines all advance this one pointer, so each must leave it on
// the first character it did not use: getlst before the command letter, optpat on the closing
// delimiter.
char *inptr;

// A macro over the global, not a cached pointer, so each use sees the session that session_entry
// or lpc_call_guard has put in place.
#define P current_ed_buffer

void default_output(const char *text) { add_message(current_editor, text); }

}  // namespace

// The editor's text goes out through this pointer, so replacing it redirects the whole output. The
// default sends to current_editor, which must be set before anything is said.
void (*ed_output_hook)(const char *text) = default_output;

namespace {

void say_text(const char *text) { ed_output_hook(text); }

// Formats into a fixed buffer first and falls back to a heap string for longer text. vsnprintf
// returns the length the full text needs, so a result of 512 or more means that small was cut.
__attribute__((format(printf, 1, 2))) void say(const char *fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    say_text(small);
    return;
  }
  // The extra byte is for the terminating NUL that vsnprintf writes; the resize below drops it
  // again. The argument list was used up by the first pass and has to be started anew.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  say_text(big.c_str());
}

// The text goes through "%s" so that a percent sign in it is not read as a format.
void regexp_message(const char *text) { say("%s", text); }

// Sets the editor's globals for one session and user for the life of an
// entry point, and frees a session that was ended meanwhile when the last
// entry running on it leaves.  LPC errors unwind through it.
struct session_entry {
  ed_buffer *saved_buffer = current_ed_buffer;
  object *saved_editor = current_editor;
  int saved_regexp_user = regexp_user;
  void (*saved_message)(const char *) = regexp_editor_message;
  ed_buffer *b;
  session_entry(ed_buffer *buffer, object *user) : b(buffer) {
    current_ed_buffer = b;
    current_editor = user;
    regexp_user = REGEXP_USER_EDITOR;
    regexp_editor_message = regexp_message;
    b->busy++;
  }
  ~session_entry() {
    // Both conditions are needed: a live session also drops to busy 0 between commands and must be
    // kept, and an ending one may still be in use by an outer entry.
    bool freed = --b->busy == 0 && b->ending;
    if (freed) delete b;
    // If the global already pointed at this record on entry, restoring it would leave a pointer to
    // deleted memory, so it becomes null instead.
    current_ed_buffer = freed && saved_buffer == b ? nullptr : saved_buffer;
    current_editor = saved_editor;
    regexp_user = saved_regexp_user;
    regexp_editor_message = saved_message;
  }
  session_entry(const session_entry &) = delete;
  session_entry &operator=(const session_entry &) = delete;
};

// Keeps the editor's globals across a call into LPC, which may run another
// user's editor entry (ed() from a callback) and leave them changed.
struct lpc_call_guard {
  ed_buffer *b = current_ed_buffer;
  object *ed = current_editor;
  // The parse position is kept as well, since a nested ed_cmd sets inptr for its own command line.
  char *in = inptr;
  int ru = regexp_user;
  void (*msg)(const char *) = regexp_editor_message;
  ~lpc_call_guard() {
    current_ed_buffer = b;
    current_editor = ed;
    inptr = in;
    regexp_user = ru;
    regexp_editor_message = msg;
  }
};

// Tells an explicit integer 0, the LPC answer for a refusal, from other values.
bool is_int_zero(const svalue *v) { return v->type == SV_INT && v->u.number == 0; }

// A call of the write or exit function in the callback object.
svalue *callback(const char *fn, int num_arg) {
  lpc_call_guard keep;
  if (!P->exit_ob || (P->exit_ob->flags & O_DESTRUCTED)) {
    pop_n_elems(num_arg);
    return nullptr;
  }
  return safe_apply(fn, P->exit_ob, num_arg, CALLER_DRIVER);
}

// Folds "no master object" into the null result. Callers that must tell it from a failed call,
// such as set save, use safe_apply_master_ob directly.
svalue *master_call(const char *fn, int num_arg) {
  lpc_call_guard keep;
  svalue *r = safe_apply_master_ob(fn, num_arg);
  return r == APPLY_NO_MASTER ? nullptr : r;
}

// ------------------------------------------------------------ lines

int nextln(int l) { return l >= P->lastln() ? 0 : l + 1; }
int prevln(int l) { return l <= 0 ? P->lastln() : l - 1; }

void set_curln(int l) { P->curln = l; }

// Whether the buffer can take `lines` more lines holding `bytes` bytes.
bool room_for(long lines, long bytes) {
  return P->lastln() + lines <= ed_max_lines && P->bytes + bytes <= ed_max_bytes;
}

// Inserts text after the current line, which it then becomes.
int ins(const std::string &text) {
  // A current line of 0 inserts at the top. Text is cut to ED_MAXLINE - 1 bytes before the room
  // check, so the byte total counts what is stored. The changed flag is left to the callers,
  // because reading a file in also comes through here.
  ed_line line;
  line.text = text.size() > ED_MAXLINE - 1 ? text.substr(0, ED_MAXLINE - 1) : text;
  if (!room_for(1, static_cast<long>(line.text.size()))) return ED_MEM_FAIL;
  P->bytes += static_cast<long>(line.text.size());
  P->lines.insert(P->lines.begin() + P->curln + 1, std::move(line));
  P->curln++;
  return 0;
}

// Deletes lines from..to; the line before them becomes current.
void del(int from, int to) {
  for (int i = from; i <= to; i++)
    P->bytes -= static_cast<long>(P->lines[static_cast<size_t>(i)].text.size());
  P->lines.erase(P->lines.begin() + from, P->lines.begin() + to + 1);
  P->curln = prevln(from);
  if (P->curln > P->lastln()) P->curln = P->lastln();
  P->changed = 1;
}

void clrbuf() {
  // Keeps entry 0, which ins, nextln and the address code count on even in an empty buffer.
  P->lines.resize(1);
  P->curln = 0;
  P->bytes = 0;
}

int deflt(int def1, int def2) {
  if (P->nflg == 0) {
    P->line1 = def1;
    P->line2 = def2;
  }
  return P->line1 > P->line2 || P->line1 <= 0 ? ED_ERR : 0;
}

// The width of a line's leading blanks, a tab advancing to the next
// multiple of 8.
int indent_width(const std::string &text) {
  int w = 0;
  for (char c : text) {
    if (c == ' ')
      w++;
    else if (c == '\t')
      w = (w / 8 + 1) * 8;
    else
      break;
    // The cap bounds the blanks that more_append puts before a typed line and the padding it
    // prints.
    if (w >= ED_MAXINDENT) return ED_MAXINDENT;
  }
  return w;
}

// ------------------------------------------------------------ printing

void prntln(const std::string &text, bool list, int lin) {
  // The line is built as a whole and sent once. The number prefix is not counted in produced, so
  // tab stops are the same with numbering on or off.
  std::string out;
  if (lin) {
    char num[16];
    std::snprintf(num, sizeof num, "%3d  ", lin);
    out = num;
  }
  int produced = 0;
  for (unsigned char c : text) {
    if (produced > ED_MAXLINE) {
      // error() leaves this function by unwinding, so the session is ended before it is raised.
      // The entry point's session_entry then frees the record. After this call text refers to a
      // line that clrbuf has removed and must not be read.
      free_ed_buffer(current_editor);
      error("Bad file format. Ed can't handle lines longer than %d.\n", ED_MAXLINE);
    }
    if (c == '\t') {
      // Tabs are shown with stops every 4 columns: after 5 columns, 4 - 5 % 4 = 3 blanks lead to
      // column 8. The autoindent width uses stops of 8 instead.
      int n = 4 - produced % 4;
      out.append(static_cast<size_t>(n), ' ');
      produced += n;
    } else if (c < 32) {
      // Setting bit 64 turns a control code into its letter: byte 1 becomes 65, so it prints as
      // ^A.
      out += '^';
      out += static_cast<char>(c | 64);
      produced += 2;
    } else {
      out += static_cast<char>(c);
      produced++;
    }
  }
  if (list) out += '$';
  out += '\n';
  say_text(out.c_str());
}

// A user without a connection record counts as not failed; only a connection marked NET_DEAD stops
// the printing.
bool connection_failed() {
  interactive *ip = current_editor ? current_editor->interactive_link : nullptr;
  return ip && (ip->iflags & NET_DEAD);
}

// Ends outside the buffer are clipped, so callers such as z may pass line1 - 21 or line1 + 21
// unchecked, and an empty range prints nothing. Each printed line becomes the current one, which
// leaves the last printed line current.
int doprnt(int from, int to, bool list = false) {
  if (from < 1) from = 1;
  if (to > P->lastln()) to = P->lastln();
  for (int i = from; i <= to; i++) {
    if (connection_failed()) break;
    set_curln(i);
    prntln(P->lines[static_cast<size_t>(i)].text, list || (P->flags & ED_LIST),
           (P->flags & ED_NUMBER) ? i : 0);
    // An ended session has had its lines cleared, so the next index would lie outside the vector.
    if (P->ending) break;
  }
  return 0;
}

// ------------------------------------------------------------ patterns

// Reads a pattern delimited by the character at inptr; the closing
// delimiter is left for the caller.  An empty pattern is the last one.
regexp *optpat() {
  // The first character, whatever it is, serves as the delimiter. The compiled pattern belongs to
  // the session: callers must not free it, and the next non-empty pattern frees it, so a returned
  // pointer holds only until then.
  char delim = *inptr;
  if (delim == '\n' || delim == '\0') return nullptr;
  inptr++;
  char str[ED_MAXPAT];
  char *cp = str;
  while (*inptr != delim && *inptr != '\n' && *inptr != '\0' && cp < str + ED_MAXPAT - 1) {
    // A backslash and the character after it are copied as a pair, so an escaped delimiter does
    // not end the pattern: /a\/b/ yields a\/b. The size test leaves room for both characters and
    // the NUL.
    if (*inptr == '\\' && inptr[1] != '\n' && inptr[1] != '\0' && cp < str + ED_MAXPAT - 2)
      *cp++ = *inptr++;
    *cp++ = *inptr++;
  }
  *cp = '\0';
  if (str[0] == '\0') return P->oldpat;
  // The old pattern is released before the new one compiles. If regcomp returns null there is no
  // last pattern any more, and an empty one then fails too.
  if (P->oldpat) regfree(P->oldpat);
  P->oldpat = regcomp(reinterpret_cast<const unsigned char *>(str), P->flags & ED_EXCOMPATIBLE);
  return P->oldpat;
}

bool matches(regexp *pat, const std::string &text) { return regexec(pat, text.c_str()) == 1; }

// Searches from the line after (dir 1) or before (dir 0) the current one
// round the buffer, the current line last and never examined.
int find(regexp *pat, int dir) {
  set_curln(dir ? nextln(P->curln) : prevln(P->curln));
  int num = P->curln;
  for (int i = 0; i < P->lastln(); i++) {
    if (matches(pat, P->lines[static_cast<size_t>(num)].text)) return num;
    num = dir ? nextln(num) : prevln(num);
  }
  // One step the other way undoes the step made at the start, so a failed search leaves the
  // current line where it was.
  set_curln(dir ? prevln(P->curln) : nextln(P->curln));
  return ED_SEARCH_FAILED;
}

// ------------------------------------------------------------ addresses

void skip_blanks() {
  while (*inptr == ' ' || *inptr == '\t') inptr++;
}

// Reads a base address (first true) or the amount after a sign (first false). Without a number, a
// base of + or - stands for the current line and an amount for 1. The sign itself is left for
// getone.
int getnum(bool first) {
  skip_blanks();
  if (std::isdigit(static_cast<unsigned char>(*inptr))) {
    long num = 0;
    while (std::isdigit(static_cast<unsigned char>(*inptr))) {
      // Clamped inside the loop, so the value stays small however many digits are typed.
      num = num * 10 + (*inptr++ - '0');
      if (num > ED_MAXADDRESS) num = ED_MAXADDRESS;
    }
    return static_cast<int>(num);
  }
  switch (*inptr) {
    case '.':
      inptr++;
      return P->curln;
    case '$':
      inptr++;
      return P->lastln();
    case '/':
    case '?': {
      char delim = *inptr;
      regexp *pat = optpat();
      if (*inptr == delim) inptr++;
      if (!pat) return ED_ERR;
      return find(pat, delim == '/');
    }
    case '-':
    case '+':
      // Nothing is consumed here. For ++ the second sign first yields the amount 1 and is then
      // read by getone as a sign of its own, so ++ means the current line plus 2.
      return first ? P->curln : 1;
    case '\'': {
      inptr++;
      int c = static_cast<unsigned char>(*inptr);
      if (c < 'a' || c > 'z') return ED_MARK_RANGE;
      inptr++;
      return P->mark[c - 'a'];
    }
    default:
      return first ? ED_NO_ADDRESS : 1;
  }
}

// One address: a base and its offsets.  Beyond the last line is
// ED_BAD_LINE_NUMBER.
int getone() {
  int num = getnum(true);
  if (num < 0) return num;
  for (;;) {
    skip_blanks();
    if (*inptr != '+' && *inptr != '-') break;
    char c = *inptr++;
    int i = getnum(false);
    if (i < 0) return i;
    if (c == '+') {
      // Both values are at most 1,000,000,000, so the sum is at most 2,000,000,000 and still fits
      // a 32-bit int; it is then cut back for the next round.
      num = num + i > ED_MAXADDRESS ? static_cast<int>(ED_MAXADDRESS) : num + i;
    } else {
      num -= i;
      if (num < 1) num = 1;
    }
  }
  return num > P->lastln() ? ED_BAD_LINE_NUMBER : num;
}

int getlst() {
  int num;
  P->line2 = 0;
  P->nflg = 0;
  for (;;) {
    char *start = inptr;
    num = getone();
    if (num == ED_BAD_LINE_NUMBER) num = P->lastln();
    if (num < 0) {
      // Not finding an address is no error: the position goes back to where this try began and the
      // command letter is read from there. 5,p thus acts as 5p.
      if (num == ED_NO_ADDRESS) inptr = start;
      break;
    }
    P->line1 = P->line2;
    P->line2 = num;
    P->nflg++;
    if (*inptr != ',' && *inptr != ';') break;
    if (*inptr == ';') set_curln(num);
    inptr++;
  }
  if (P->nflg > 2) P->nflg = 2;
  if (P->nflg == 0) P->line2 = P->curln;
  if (P->nflg <= 1) P->line1 = P->line2;
  return num == ED_NO_ADDRESS || num >= 0 ? P->nflg : num;
}

// ------------------------------------------------------------ files

bool ends_word(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The file name after a file command, absolute and validated (the text
// stays in name); false after a message or when the path is refused.
bool getfn(bool writing, std::string &name) {
  std::string file;
  skip_blanks();
  if (*inptr == '\n' || *inptr == '\0') {
    P->nofname = 1;
    if (!P->fname.empty()) file = "/" + P->fname;
  } else {
    P->nofname = 0;
    while (*inptr && !ends_word(*inptr)) {
      if (file.size() < ED_MAXFNAME - 1) file += *inptr;
      inptr++;
    }
  }
  if (file.empty()) {
    say("Bad file name.\n");
    return false;
  }
  if (file[0] != '/') {
    copy_and_push_string(file.c_str());
    svalue *r = master_call("make_path_absolute", 1);
    if (P->ending || !r || r->type != SV_STRING) return false;
    file.assign(r->u.string, std::min<size_t>(std::strlen(r->u.string), ED_MAXFNAME - 1));
  }
  const char *valid;
  {
    lpc_call_guard keep;
    valid = check_valid_path(file.c_str(), current_editor, "ed_start", writing);
  }
  // The path check calls into LPC, so the session may have ended meanwhile; the callers must then
  // not go on to touch the buffer. A null path is the master's refusal.
  if (P->ending || !valid) return false;
  name = valid;
  if (name.size() > ED_MAXFNAME - 1) name.resize(ED_MAXFNAME - 1);
  return true;
}

// Inserts the file after line lin and leaves the last line read current. When the limits are
// reached midway, the lines read so far stay in the buffer. The changed flag is set by the
// callers, since e loads a clean buffer and r alters an existing one.
int doread(int lin, const std::string &path) {
  P->nonascii = P->nullchar = P->truncated = 0;
  if (P->flags & ED_VERBOSE) say("\"%s\" ", path.c_str());
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  // Opening a directory for reading can succeed, so it is turned away here with the same message
  // as an unreadable file.
  if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  FILE *f = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    say(" isn't readable.\n");
    return ED_ERR;
  }
  set_curln(lin);
  unsigned lines = 0, bytes = 0;
  std::string line;
  // cut means that the rest of an overlong line is being skipped; pending means that something was
  // read since the last newline. The file "a\nb" gives two lines, 3 bytes and the incomplete line
  // notice, while "a\n" gives one line without it.
  bool cut = false, pending = false;
  int c;
  while ((c = getc(f)) != EOF) {
    if (c == '\n') {
      bytes += static_cast<unsigned>(line.size()) + 1;
      if (ins(line) < 0) {
        fclose(f);
        return ED_MEM_FAIL;
      }
      lines++;
      line.clear();
      cut = pending = false;
      continue;
    }
    pending = true;
    if (cut) continue;
    if (c > 127) {
      P->nonascii++;
      // Stripping the top bit may itself make a NUL: byte 128 becomes 0 and is then counted and
      // dropped by the test below.
      if (!(P->flags & ED_EIGHTBIT)) c &= 0x7f;
    }
    if (c == 0) {
      P->nullchar++;
      continue;
    }
    if (line.size() == ED_MAXLINE - 1) {
      say("truncating line\n");
      P->truncated++;
      cut = true;
      continue;
    }
    line += static_cast<char>(c);
  }
  fclose(f);
  if (pending) {
    say("[Incomplete last line]\n");
    bytes += static_cast<unsigned>(line.size());
    if (ins(line) < 0) return ED_MEM_FAIL;
    lines++;
  }
  if (P->flags & ED_VERBOSE) {
    say("%u lines %u bytes", lines, bytes);
    if (P->nonascii) say(" [%d non-ascii]", P->nonascii);
    if (P->nullchar) say(" [%d nul]", P->nullchar);
    if (P->truncated) say(" [%d lines truncated]", P->truncated);
    say("\n");
  }
  return 0;
}

int dowrite(int from, int to, const std::string &path, bool append) {
  // The write function is asked first, with 0 as its second argument, before the file is opened
  // and possibly truncated. A result of 0 or a failed call refuses the write. It is called again
  // with 1 after a successful write, and that result is ignored.
  if (P->write_fn) {
    copy_and_push_string(path.c_str());
    push_number(0);
    svalue *r = callback(P->write_fn, 2);
    if (P->ending || !r || is_int_zero(r)) return ED_ERR;
  }
  // Restricted users are told neither the path nor the sizes.
  if (!P->restricted) say("\"%s\" ", path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
  if (fd < 0) {
    say(P->restricted ? "Couldn't open file for writing!\n" : " can't be opened for writing!\n");
    return ED_ERR;
  }
  unsigned lines = 0;
  unsigned long bytes = 0;
  std::string chunk;
  bool failed = false;
  // write may take only part of the data or be interrupted by a signal, so this loops until the
  // chunk is out. A result of 0 counts as failure, because repeating it could go on for ever.
  auto flush = [&]() {
    size_t done = 0;
    while (done < chunk.size()) {
      ssize_t n = write(fd, chunk.data() + done, chunk.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    chunk.clear();
    return true;
  };
  // An empty buffer arrives as 1 to 0: the loop does nothing and the file is created or emptied.
  for (int i = from; i <= to && !failed; i++) {
    const std::string &text = P->lines[static_cast<size_t>(i)].text;
    chunk += text;
    chunk += '\n';
    bytes += text.size() + 1;
    lines++;
    if (chunk.size() >= 8192 && !flush()) failed = true;
  }
  if (!failed && !flush()) failed = true;
  close(fd);
  if (failed) {
    say("file write error\n");
    return ED_ERR;
  }
  if (!P->restricted) say("%u lines %lu bytes\n", lines, bytes);
  if (P->write_fn) {
    copy_and_push_string(path.c_str());
    push_number(1);
    callback(P->write_fn, 2);
  }
  return 0;
}

// ------------------------------------------------------------ input mode

// The prompt of the editing user's connection.
void set_editor_prompt(const char *text) {
  object *kept = command_giver;
  command_giver = current_editor;
  set_prompt(text);
  command_giver = kept;
}

void show_input_prompt(int number) {
  if (P->flags & ED_NUMBER) say("%6d. ", number);
  if (P->cur_autoindent && P->leading_blanks) say("%*s", P->leading_blanks, "");
}

// Enters input mode after line; width is the autoindent width to start with.
int append(int line, bool glob, bool autoindent, int width) {
  if (glob) return ED_SYNTAX;
  set_curln(line);
  P->appending = 1;
  P->changed = 1;
  P->cur_autoindent = autoindent;
  P->leading_blanks = autoindent ? width : 0;
  show_input_prompt(line + 1);
  set_editor_prompt("*\b");
  return 0;
}

// Receives the raw line without a newline, so the comparison with a lone period is exact. An empty
// line is stored as a line, with the current indentation as its text when autoindent is on.
void more_append(const char *str) {
  if (std::strcmp(str, ".") == 0) {
    P->appending = 0;
    set_editor_prompt(":");
    return;
  }
  if (P->flags & ED_NUMBER) say("%6d. ", P->curln + 2);
  std::string text;
  if (P->cur_autoindent) {
    // Each ^D or ^K at the start takes one shiftwidth off the indentation, down to 0. Input made
    // only of these changes the indentation and stores nothing. An empty line starts as false
    // here, so it is not mistaken for such input.
    bool only_controls = *str != '\0';
    while (*str == '\x04' || *str == '\x0b') {
      P->leading_blanks -= P->shiftwidth;
      if (P->leading_blanks < 0) P->leading_blanks = 0;
      str++;
    }
    only_controls = only_controls && *str == '\0';
    if (only_controls) {
      if (P->leading_blanks) say("%*s", P->leading_blanks, "");
      return;
    }
    text.assign(static_cast<size_t>(P->leading_blanks), ' ');
    text += str;
    if (text.size() > ED_MAXLINE - 1) text.resize(ED_MAXLINE - 1);
    // The width for the next line comes from the finished text, so blanks typed by the user add
    // up: with 8 leading blanks and "  x" typed, the line starts with 10 blanks and so will the
    // next.
    P->leading_blanks = indent_width(text);
    if (P->leading_blanks) say("%*s", P->leading_blanks, "");
  } else {
    text = str;
    if (text.size() > ED_MAXLINE - 1) text.resize(ED_MAXLINE - 1);
  }
  if (ins(text) < 0) say("Out of memory: text may have been lost.\n");
}

// ------------------------------------------------------------ commands

int join(int first, int last) {
  if (first <= 0 || first > last || last > P->lastln()) return ED_BAD_RANGE;
  if (first == last) {
    set_curln(first);
    return 0;
  }
  std::string joined;
  for (int i = first; i <= last; i++) {
    joined += P->lines[static_cast<size_t>(i)].text;
    if (joined.size() > ED_MAXLINE - 1) {
      say("line too long\n");
      return ED_ERR;
    }
  }
  del(first, last);
  // ins adds after the current line, so this puts the joined line at the number of the first one.
  set_curln(first - 1);
  int r = ins(joined);
  P->changed = 1;
  return r;
}

// The destination may not lie inside the range. Lines are moved as whole records, so their g marks
// travel with them, and the byte total does not change.
int move(int num) {
  if (P->line1 <= num && num <= P->line2) return ED_BAD_RANGE;
  auto b = P->lines.begin();
  std::vector<ed_line> range(std::make_move_iterator(b + P->line1),
                             std::make_move_iterator(b + P->line2 + 1));
  int count = static_cast<int>(range.size());
  P->lines.erase(b + P->line1, b + P->line2 + 1);
  if (num > P->line2) num -= count;
  P->lines.insert(P->lines.begin() + num + 1, std::make_move_iterator(range.begin()),
                  std::make_move_iterator(range.end()));
  set_curln(num + count);
  P->changed = 1;
  return 0;
}

// The copies are made before the insertion, so the destination may lie inside the range. Their
// flags are 0, so g does not run its command on lines it has just created. Unlike move, this adds
// text and has to check for room.
int transfer(int num) {
  std::vector<ed_line> copies;
  for (int i = P->line1; i <= P->line2; i++)
    copies.push_back(ed_line{0, P->lines[static_cast<size_t>(i)].text});
  int count = static_cast<int>(copies.size());
  long bytes = 0;
  for (const ed_line &line : copies) bytes += static_cast<long>(line.text.size());
  if (!room_for(count, bytes)) return ED_MEM_FAIL;
  P->bytes += bytes;
  P->lines.insert(P->lines.begin() + num + 1, copies.begin(), copies.end());
  set_curln(num + count);
  P->changed = 1;
  return 0;
}

// The replacement text of s, with its escapes turned into bytes; the
// escapes of the substitution routine keep their backslash.  Returns 1 for
// a trailing g, 0 without, or an error.
int getrhs(std::string &sub, bool &print) {
  // The character on which optpat stopped is the delimiter here too. A replacement missing
  // altogether, as in s/x/ with nothing after it, is an error, while s/x// is valid and deletes
  // the match.
  char delim = *inptr++;
  if (delim == '\n' || delim == '\0' || *inptr == '\n' || *inptr == '\0')
    return ED_SUB_BAD_REPLACEMENT;
  sub.clear();
  while (*inptr != delim && *inptr != '\n' && *inptr != '\0') {
    if (sub.size() > ED_MAXREPLACE) return ED_SUB_BAD_REPLACEMENT;
    if (*inptr == '\\') {
      char c = *++inptr;
      switch (c) {
        case 'r':
          sub += '\r';
          inptr++;
          break;
        case 'n':
          sub += '\n';
          inptr++;
          break;
        case 'b':
          sub += '\b';
          inptr++;
          break;
        case 't':
          sub += '\t';
          inptr++;
          break;
        // Up to three octal digits may follow the 0: \0101 is 1 * 64 + 0 * 8 + 1 = 65, the letter
        // A, and \012 is 10, a newline, which splits the line in subst.
        case '0': {
          int value = 0;
          for (int i = 0; i < 3 && inptr[1] >= '0' && inptr[1] <= '7'; i++)
            value = value * 8 + (*++inptr - '0');
          inptr++;
          sub += static_cast<char>(value);
          break;
        }
        case '&':
        case '\\':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          // These mean something to regsub, the matched text or a group, or a literal backslash,
          // so they go on in escaped form for it to interpret.
          sub += '\\';
          sub += c;
          inptr++;
          break;
        // A backslash at the end of the command line is dropped. The end character is not
        // consumed, so the loop test sees it and stops.
        case '\0':
        case '\n':
          break;
        default:
          sub += c;
          inptr++;
          break;
      }
    } else {
      sub += *inptr++;
    }
  }
  if (*inptr == delim) inptr++;
  skip_blanks();
  int g = 0;
  if (*inptr == 'g') {
    g = 1;
    inptr++;
  }
  if (*inptr == 'p') {
    print = true;
    inptr++;
  }
  return g;
}

// Substitutes in line1..line2; the number of lines changed, or an error.
int subst(regexp *pat, const std::string &sub, bool gflag, bool pflag) {
  int nchanged = 0;
  // The replacement ends at a NUL byte, as the substitution routine reads it.
  const char *rhs = sub.c_str();
  for (int lin = P->line1; lin <= P->line2 && lin <= P->lastln(); lin++) {
    // A copy, because the pattern's match pointers and p point into this text while the line
    // itself is deleted and replaced below.
    const std::string old = P->lines[static_cast<size_t>(lin)].text;
    const char *p = old.c_str();
    std::string out;
    bool did = false;
    while (regexec(pat, p) == 1) {
      did = true;
      out.append(p, static_cast<size_t>(pat->startp[0] - p));
      if (out.size() > ED_MAXLINE - 1) return ED_SUB_FAILED;
      char buf[ED_MAXLINE];
      // The room left shrinks as out grows, so an expansion that would make the line too long
      // fails here, before this line of the buffer has been touched. Lines changed earlier in the
      // range stay changed.
      if (!regsub(pat, rhs, buf, ED_MAXLINE - static_cast<int>(out.size()))) return ED_SUB_FAILED;
      out += buf;
      const char *e = pat->endp[0];
      // An empty match does not advance by itself, so one character is copied to move on, or the
      // loop would never end. With x* replaced by - and g, "abc" becomes "-a-b-c-": one match
      // before each letter and one at the end.
      if (e == pat->startp[0]) {
        if (*e == '\0') {
          p = e;
          break;
        }
        out += *e;
        p = e + 1;
      } else {
        p = e;
      }
      // The rest of the line is passed to regexec as a string of its own, so a pattern anchored
      // with ^ would match again at its start. ^a on "aaa" must replace only the first a.
      if (!gflag || pat->reganch) break;
    }
    if (!did) continue;
    out += p;
    if (out.size() > ED_MAXLINE - 1) return ED_SUB_FAILED;
    // A \n in the replacement splits the line.
    del(lin, lin);
    set_curln(lin - 1);
    int added = 0;
    size_t start = 0;
    for (;;) {
      size_t nl = out.find('\n', start);
      if (ins(out.substr(start, nl == std::string::npos ? std::string::npos : nl - start)) < 0)
        return ED_MEM_FAIL;
      added++;
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    lin += added - 1;
    P->line2 += added - 1;
    nchanged++;
    P->changed = 1;
    if (pflag) doprnt(P->curln, P->curln);
    if (P->ending) return 0;
  }
  return nchanged;
}

// Setting an option keeps the flags in and_mask and adds or_value, so one formula serves both
// switching on and switching off.
struct option_row {
  const char *name;
  int and_mask;
  int or_value;
};

// Rows come in pairs, on first and then off. The listing in set() steps by two and tests or_value,
// so a new option needs both rows in this order.
constexpr option_row option_table[] = {
    {"number", ~ED_NUMBER, ED_NUMBER},
    {"nonumber", ~ED_NUMBER, 0},
    {"list", ~ED_LIST, ED_LIST},
    {"nolist", ~ED_LIST, 0},
    {"print", ~ED_PRINT, ED_PRINT},
    {"noprint", ~ED_PRINT, 0},
    {"eightbit", ~ED_EIGHTBIT, ED_EIGHTBIT},
    {"noeightbit", ~ED_EIGHTBIT, 0},
    {"autoindent", ~ED_AUTOINDENT, ED_AUTOINDENT},
    {"noautoindent", ~ED_AUTOINDENT, 0},
    {"excompatible", ~ED_EXCOMPATIBLE, ED_EXCOMPATIBLE},
    {"noexcompatible", ~ED_EXCOMPATIBLE, 0},
    {"dprint", ~ED_DPRINT, ED_DPRINT},
    {"nodprint", ~ED_DPRINT, 0},
    {"verbose", ~ED_VERBOSE, ED_VERBOSE},
    {"noverbose", ~ED_VERBOSE, 0},
};

// Reached from the s command when an e follows, which is why e cannot serve as a delimiter for s.
// Both se and set are accepted.
int set() {
  inptr++;  // the e of se
  if (*inptr == 't')
    inptr++;
  else if (*inptr != ' ' && *inptr != '\t' && *inptr != '\n' && *inptr != '\0')
    return ED_SYNTAX;
  skip_blanks();
  if (*inptr == '\n' || *inptr == '\0') {
    say("ed version %d.%d\n", ED_VERSION / 100, ED_VERSION % 100);
    for (size_t i = 0; i < sizeof option_table / sizeof option_table[0]; i += 2)
      say("%s:%s ", option_table[i].name, (P->flags & option_table[i].or_value) ? "on" : "off");
    say("\nshiftwidth:%d\n", P->shiftwidth);
    return 0;
  }
  std::string word;
  while (*inptr && !ends_word(*inptr)) word += *inptr++;
  if (word.size() > ED_MAXSETARG) {
    say("Too long argument to 'set'!\n");
    return 0;
  }
  for (const option_row &row : option_table) {
    if (word == row.name) {
      P->flags = (P->flags & row.and_mask) | row.or_value;
      return 0;
    }
  }
  if (word == "save") {
    if (P->restricted) return ED_SET_FAILED;
    push_object(current_editor);
    // Options and shiftwidth travel as one number. ed_start takes them apart again with two masks,
    // so the width must stay within the bits of its mask.
    push_number(P->flags | P->shiftwidth);
    lpc_call_guard keep;
    // Called directly and not through master_call, because without a master object the command
    // quietly succeeds, while a failed call or a 0 from the master is reported.
    svalue *r = safe_apply_master_ob("save_ed_setup", 2);
    if (r == APPLY_NO_MASTER) return 0;
    return !r || is_int_zero(r) ? ED_SET_FAILED : 0;
  }
  if (word == "shiftwidth") {
    skip_blanks();
    if (std::isdigit(static_cast<unsigned char>(*inptr))) {
      // One digit is read, so the width is 0 to 9.
      P->shiftwidth = *inptr++ - '0';
      return 0;
    }
  }
  return ED_SET_FAILED;
}

// ------------------------------------------------------------ help

struct help_row {
  const char *cmd;
  const char *text;
  bool file_command;  // left out of restricted sessions
};

constexpr help_row help_page1[] = {
    {"/", "search forward for pattern", false},
    {"?", "search backward for a pattern", false},
    {"=", "show current line number", false},
    {"a", "append text starting after this line", false},
    {"A", "like 'a' but with inverse autoindent mode", false},
    {"c", "change current line, query for replacement text", false},
    {"d", "delete line(s)", false},
    {"e", "replace this file with another file", true},
    {"E", "same as 'e' but works if file has been modified", true},
    {"f", "show/change current file name", true},
    {"g", "Search and execute command on any matching line.", false},
    {"h", "help file (display this message)", false},
    {"i", "insert text starting before this line", false},
    {"I", "indent the entire code", false},
};

// Shown when the user sends the next line after the first page.
constexpr help_row help_page2[] = {
    {"j", "join lines together", false},
    {"k", "mark this line with a character - later referenced as 'a", false},
    {"l", "list line(s) with control characters displayed", false},
    {"m", "move line(s) to specified line", false},
    {"n", "toggle line numbering", false},
    {"O", "same as 'i'", false},
    {"o", "same as 'a'", false},
    {"p", "print line(s) in range", false},
    {"q", "quit editor", false},
    {"Q", "quit editor even if file modified and not saved", false},
    {"r", "read file into editor at end of file or behind the given line", false},
    {"s", "search and replace", false},
    {"set", "query, change or save option settings", false},
    {"t", "move copy of line(s) to specified line", false},
    {"v", "Search and execute command on any non-matching line.", false},
    {"x", "save file and quit", false},
    {"w", "write to current file (or specified file)", true},
    {"W", "like the 'w' command but appends instead", true},
    {"z", "display 20 lines, possible args are . + -", false},
    {"Z", "display 40 lines, possible args are . + -", false},
};

void help_rows(const help_row *rows, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (!(rows[i].file_command && P->restricted)) say("%s\t%s\n", rows[i].cmd, rows[i].text);
}

void print_help2() {
  // Cleared so that the line after this page is taken as a command again.
  P->moring = 0;
  help_rows(help_page2, sizeof help_page2 / sizeof help_page2[0]);
  say("\nFor further information type 'hc' where c is the command\n"
      "that help is desired for.\n");
}

struct help_page {
  char key;
  const char *text;
};

// Looked up by the character after h. The set page is kept apart because help() handles s before
// this table.
constexpr help_page help_pages[] = {
    {'/',
     "Command: /   Usage: /pattern\n"
     "Searches forward from the line after the current one for a line matching\n"
     "the pattern, wrapping round to the top, and makes it the current line.\n"
     "An empty pattern searches for the last pattern again.\n"},
    {'?',
     "Command: ?   Usage: ?pattern\n"
     "Searches backward from the line before the current one for a line matching\n"
     "the pattern, wrapping round to the end, and makes it the current line.\n"},
    {'A',
     "Command: A   Usage: A\n"
     "Like 'a', but with the autoindent option inverted for this input.\n"},
    {'I',
     "       Automatic Indentation (V 1.0)\n"
     "------------------------------------\n"
     "The command I indents every line of the buffer as LPC code, using the\n"
     "shiftwidth option, and meanwhile finds basic errors such as unterminated\n"
     "strings and mismatched brackets and parentheses.\n"},
    {'Q',
     "Command: Q   Usage: Q\n"
     "Leaves the editor at once, even when the buffer has changes that were not\n"
     "written.\n"},
    {'Z',
     "Command: Z   Usage: Z  or  Z-  or Z.\n"
     "Like 'z', but shows 42 lines.\n"},
    {'a',
     "Command: a   Usage: a\n"
     "Appends text after the current line (or the given one).  Each line typed\n"
     "is added; a line holding only a period ends the input.\n"},
    {'c',
     "Command: c   Usage: c  or [range]c\n"
     "Deletes the line(s) and takes the lines typed next in their place; a line\n"
     "holding only a period ends the input.\n"},
    {'d',
     "Command: d   Usage: d  or [range]d\n"
     "Deletes the current line, or the lines of the range.  The line after them\n"
     "becomes the current line.\n"},
    {'g',
     "Command: g  Usage: g/re/p\n"
     "Marks every line of the range (the whole buffer by default) that matches\n"
     "the pattern, then runs the command after the pattern on each marked line\n"
     "in turn, with that line current.\n"},
    {'h',
     "Command: h    Usage:  h  or hc (where c is a command)\n"
     "Shows the list of commands, or the help on one command.\n"},
    {'i',
     "Command: i   Usage: i\n"
     "Inserts text before the current line (or the given one).  A line holding\n"
     "only a period ends the input.\n"},
    {'j',
     "Command: j    Usage: j or [range]j\n"
     "Joins the current line and the next one, or the lines of the range, into\n"
     "one line.\n"},
    {'k',
     "Command: k   Usage: kc  (where c is a character)\n"
     "Marks the current line with the letter c (a to z); the address 'c then\n"
     "stands for that line.\n"},
    {'l',
     "Command: l   Usage: l  or [range]l\n"
     "Prints the line(s) with control characters shown as ^ and a letter, and a\n"
     "$ at the end of each line.\n"},
    {'m',
     "Command: m   Usage: mADDRESS or [range]mADDRESS\n"
     "Moves the current line, or the lines of the range, after the line given\n"
     "by ADDRESS (0 moves them to the top).\n"},
    {'n',
     "Command: n   Usage: n\n"
     "Toggles the numbering of printed lines.\n"},
    {'p',
     "Command: p   Usage: p  or [range]p\n"
     "Prints the current line, or the lines of the range.\n"},
    {'q',
     "Command: q   Usage: q\n"
     "Leaves the editor; refused while the buffer has changes that were not\n"
     "written (use Q then).\n"},
    {'t',
     "Command: t   Usage: tADDRESS or [range]tADDRESS\n"
     "Copies the current line, or the lines of the range, after the line given\n"
     "by ADDRESS (0 copies them to the top).\n"},
    {'v',
     "Command: v   Usage: v/re/p\n"
     "Like 'g', but runs the command on every line that does not match.\n"},
    {'x',
     "Command: x   Usage: x\n"
     "Writes the buffer to the current file and leaves the editor.\n"},
    {'z',
     "Command: z   Usage: z  or  z-  or z.\n"
     "Shows 22 lines from the current line (z or z+), the lines around it (z.)\n"
     "or the lines up to it (z-).\n"},
};

constexpr const char *help_set_page =
    "Command: set   Usage: set  or  set option  or  set nooption\n"
    "Without an argument shows the options and their settings:\n"
    "  number        print line numbers before printed lines\n"
    "  list          print a $ at the end of printed lines\n"
    "  print         print the line after a substitution\n"
    "  eightbit      keep bytes above 127 read from files\n"
    "  autoindent    indent input lines like the line before\n"
    "  excompatible  \\( \\) group in patterns, plain parentheses are literal\n"
    "  dprint        print the new current line after a deletion\n"
    "  verbose       report file names and sizes when reading\n"
    "An option is turned off with the prefix no (set nonumber).\n"
    "set shiftwidth <digit> sets the width that autoindent and I use.\n"
    "set save stores the settings for your next session.\n";

int help() {
  char c = *inptr;
  if (c != '\0') inptr++;
  if (c == 's') {
    if (std::strncmp(inptr, "et", 2) == 0) say("%s", help_set_page);
    return 0;
  }
  for (const help_page &page : help_pages) {
    if (page.key == c) {
      say("%s", page.text);
      return 0;
    }
  }
  say("       Help for Ed  (V 2.0)\n"
      "---------------------------------\n"
      "\n\nCommands\n--------\n");
  help_rows(help_page1, sizeof help_page1 / sizeof help_page1[0]);
  say("\n--Return to continue--");
  // ed_cmd tests this before anything else: the next line typed, whatever it holds, only brings up
  // the second page.
  P->moring = 1;
  return 0;
}

// ------------------------------------------------------------ the command

int docmd(bool glob) {
  skip_blanks();
  char c = *inptr;
  if (c != '\0') inptr++;
  switch (c) {
    case '\n':
    case '\0':
      if (P->nflg == 0) {
        // nextln gives 0 on the last line, which is reported as the end of the file; the current
        // line has not been moved then.
        if ((P->line2 = nextln(P->curln)) == 0) return ED_END_OF_FILE;
        set_curln(P->line2);
        return 1;
      }
      if (P->nflg == 1) {
        set_curln(P->line2);
        return 1;
      }
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      doprnt(P->line1, P->line2);
      return 0;

    case '=':
      say("%d\n", P->line2);
      return 0;

    case 'a':
    case 'A':
    case 'o':
    case 'i':
    case 'O': {
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      if (P->nflg > 1) return ED_RANGE_NOT_ALLOWED;
      bool before = c == 'i' || c == 'O';
      int after = !before ? P->line1 : P->line1 == 0 ? P->lastln() : P->line1 - 1;
      // The comparison acts as an exclusive or: A turns autoindent on for this input if the option
      // is off, and off if it is on.
      bool autoindent = ((P->flags & ED_AUTOINDENT) != 0) != (c == 'A');
      return append(after, glob, autoindent,
                    indent_width(P->lines[static_cast<size_t>(after)].text));
    }

    case 'c': {
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      // Measured before the deletion, so that the new text can take the indentation of the first
      // line it replaces.
      int width = indent_width(P->lines[static_cast<size_t>(P->line1)].text);
      del(P->line1, P->line2);
      return append(P->line1 - 1, glob, (P->flags & ED_AUTOINDENT) != 0, width);
    }

    case 'd':
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      del(P->line1, P->line2);
      // del leaves the line before the range current. This moves on to the line after it, unless
      // the end of the buffer was deleted and nextln gives 0.
      if (nextln(P->curln) != 0) set_curln(nextln(P->curln));
      if (P->flags & ED_DPRINT) doprnt(P->curln, P->curln);
      return 0;

    case 'e':
    case 'E': {
      if (P->restricted) return ED_RESTRICTED;
      if (P->nflg) return ED_NO_LINES_ALLOWED;
      if (c == 'e' && P->changed) return ED_CHANGED;
      if (!ends_word(*inptr) && *inptr != '\0') return ED_SYNTAX;
      std::string path;
      if (!getfn(false, path)) return ED_FILE_FAILED;
      // The buffer is cleared only after the name was accepted, so a refused path loses nothing.
      // An accepted but unreadable file still leaves an empty buffer under the new name; doread
      // has given its message, so that case returns 0.
      clrbuf();
      int r = doread(0, path);
      P->fname = path;
      P->changed = 0;
      return r == ED_MEM_FAIL ? r : 0;
    }

    case 'f': {
      if (P->restricted) return ED_RESTRICTED;
      if (P->nflg) return ED_NO_LINES_ALLOWED;
      if (!ends_word(*inptr) && *inptr != '\0') return ED_SYNTAX;
      skip_blanks();
      if (*inptr == '\n' || *inptr == '\0') {
        P->nofname = 1;
        say("%s\n", P->fname.c_str());
        return 0;
      }
      std::string path;
      if (!getfn(false, path)) return ED_FILE_FAILED;
      P->fname = path;
      return 0;
    }

    case 'h':
    case 'H':
      return help();

    case 'I': {
      if (P->nflg) return ED_NO_LINES_ALLOWED;
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      // The indenter works on a plain list in which line i is entry i - 1. Only the texts are put
      // back, so flags and numbering stay, and the byte total is counted anew because the leading
      // blanks have changed.
      std::vector<std::string> texts;
      texts.reserve(P->lines.size());
      for (int i = 1; i <= P->lastln(); i++) texts.push_back(P->lines[static_cast<size_t>(i)].text);
      P->changed = 1;
      int r = indent_code(texts, P->shiftwidth, say_text);
      P->bytes = 0;
      for (int i = 1; i <= P->lastln(); i++) {
        std::string &text = P->lines[static_cast<size_t>(i)].text;
        text = std::move(texts[static_cast<size_t>(i - 1)]);
        P->bytes += static_cast<long>(text.size());
      }
      return r < 0 ? ED_ERR : 0;
    }

    case 'j':
      // The default range is this line and the next. On the last line its end lies past the
      // buffer, which join rejects.
      if ((*inptr != '\n' && *inptr != '\0') || deflt(P->curln, P->curln + 1) < 0) return ED_SYNTAX;
      return join(P->line1, P->line2);

    case 'k': {
      skip_blanks();
      if (*inptr < 'a' || *inptr > 'z') return ED_MARK_RANGE;
      int m = *inptr++ - 'a';
      if (*inptr != ' ' && *inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      P->mark[m] = P->line1;
      return 0;
    }

    case 'l':
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      doprnt(P->line1, P->line2, true);
      return 0;

    case 'm': {
      int dest = getone();
      if (dest == ED_NO_ADDRESS) return ED_NO_DESTINATION;
      if (dest < 0) return dest;
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      return move(dest);
    }

    case 'n':
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      P->flags ^= ED_NUMBER;
      say("number %s, list %s\n", (P->flags & ED_NUMBER) ? "on" : "off",
          (P->flags & ED_LIST) ? "on" : "off");
      return 0;

    case 'p':
    case 'P':
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      doprnt(P->line1, P->line2);
      return 0;

    case 'q':
      if (P->nflg) return ED_NO_LINES_ALLOWED;
      if (glob) return ED_SYNTAX;
      if (P->changed) return ED_CHANGED;
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      return ED_EXIT;

    case 'Q':
      if (P->nflg) return ED_NO_LINES_ALLOWED;
      if (glob || (*inptr != '\n' && *inptr != '\0')) return ED_SYNTAX;
      clrbuf();
      return ED_EXIT;

    case 'r': {
      if (P->restricted) return ED_RESTRICTED;
      if (P->nflg > 1) return ED_RANGE_NOT_ALLOWED;
      if (!ends_word(*inptr) && *inptr != '\0') return ED_SYNTAX;
      if (P->nflg == 0) P->line2 = P->lastln();
      int at = P->line2;
      std::string path;
      if (!getfn(false, path)) return ED_FILE_FAILED;
      // Compared afterwards rather than relying on the result, so a file cut short by the limits
      // still marks the buffer as changed, and an empty or unreadable one does not.
      int before = P->lastln();
      int r = doread(at, path);
      if (P->lastln() != before) P->changed = 1;
      return r;
    }

    case 's': {
      if (*inptr == 'e') return set();
      skip_blanks();
      regexp *pat = optpat();
      if (!pat) return ED_SUB_BAD_PATTERN;
      std::string rhs;
      bool print = false;
      int gflag = getrhs(rhs, print);
      if (gflag < 0) return gflag;
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      int n = subst(pat, rhs, gflag != 0, print);
      if (n < 0) return n;
      // No match is an error only without g. Inside a global command an error stops the whole run,
      // so g/x/s/a/b/ halts at the first marked line without an a, while g/x/s/a/b/g goes on.
      if (n == 0 && !gflag) return ED_SUB_FAILED;
      if (n == 1 && (P->flags & ED_PRINT)) doprnt(P->curln, P->curln);
      return 0;
    }

    case 't': {
      int dest = getone();
      if (dest < 0) return ED_BAD_DESTINATION;
      if (deflt(P->curln, P->curln) < 0) return ED_BAD_RANGE;
      return transfer(dest);
    }

    case 'w':
    case 'W': {
      if (!ends_word(*inptr) && *inptr != '\0') return ED_SYNTAX;
      skip_blanks();
      if (P->restricted && *inptr != '\n' && *inptr != '\0') return ED_RESTRICTED;
      std::string path;
      if (!getfn(true, path)) return ED_FILE_FAILED;
      if (P->nflg == 0) {
        P->line1 = 1;
        P->line2 = P->lastln();
      } else if (P->line1 < 1 || P->line1 > P->line2) {
        return ED_BAD_RANGE;
      }
      int r = dowrite(P->line1, P->line2, path, c == 'W');
      if (r < 0) return r;
      // The write function may have ended the session, whose state is then left alone.
      if (!P->ending) P->changed = 0;
      return 0;
    }

    case 'x': {
      if (*inptr != '\n' && *inptr != '\0') return ED_SYNTAX;
      if (P->nflg) return ED_NO_LINES_ALLOWED;
      if (glob) return ED_SYNTAX;
      std::string path;
      if (!getfn(true, path)) return ED_SYNTAX;
      if (dowrite(1, P->lastln(), path, false) < 0) return ED_SYNTAX;
      return ED_EXIT;
    }

    case 'z':
    case 'Z': {
      int half = c == 'z' ? 11 : 21;
      int all = 2 * half - 1;
      switch (*inptr) {
        case '-':
          inptr++;
          doprnt(P->line1 - all, P->line1);
          return 0;
        case '.':
          inptr++;
          doprnt(P->line1 - half, P->line1 + half - 1);
          return 0;
        case '+':
          inptr++;
          doprnt(P->line1, P->line1 + all);
          return 0;
        case '\n':
        case '\0':
          doprnt(P->line1, P->line1 + all);
          return 0;
        default:
          return 0;
      }
    }

    default:
      return ED_UNRECOGNIZED;
  }
}

// A g or v prefix: marks the lines of the range whose match is the wanted
// one.  0 when the command has no prefix, 1 after marking, or an error.
int ckglob() {
  char c = *inptr;
  if (c != 'g' && c != 'v') return 0;
  if (deflt(1, P->lastln()) < 0) return ED_BAD_RANGE;
  char delim = *++inptr;
  // A blank, control character or end of line cannot delimit the pattern.
  if (static_cast<unsigned char>(delim) <= ' ') return ED_ERR;
  regexp *pat = optpat();
  if (*inptr == delim) inptr++;
  // Goes over the whole buffer and not just the range, because an earlier g that stopped on an
  // error may have left marks behind, and doglob would act on them.
  for (int lin = 1; lin <= P->lastln(); lin++) {
    ed_line &line = P->lines[static_cast<size_t>(lin)];
    line.flags &= ~ED_LGLOB;
    if (pat && P->line1 <= lin && lin <= P->line2 && (matches(pat, line.text) == (c == 'g')))
      line.flags |= ED_LGLOB;
  }
  return 1;
}

int doglob() {
  char *cmd = inptr;
  for (;;) {
    int lin = 1;
    for (; lin <= P->lastln(); lin++)
      if (P->lines[static_cast<size_t>(lin)].flags & ED_LGLOB) break;
    if (lin > P->lastln()) break;
    // Cleared before the command runs; a line that survives the command would otherwise be found
    // again without end.
    P->lines[static_cast<size_t>(lin)].flags &= ~ED_LGLOB;
    set_curln(lin);
    // The command text is parsed afresh for each marked line with that line current, so relative
    // addresses such as .,+1 are worked out for each one.
    inptr = cmd;
    int status = getlst();
    if (status < 0) return status;
    status = docmd(true);
    if (status < 0) return status;
    if (P->ending || P->appending) break;
  }
  return P->curln;
}

void report_status(int status) {
  const char *text;
  switch (status) {
    case ED_EXIT: {
      object *user = current_editor;
      // Other than in this function, the record is still held by the running entry point.
      // current_editor stays set as well, so the farewell below can still be sent.
      free_ed_buffer(user);
      say("Exit from ed.\n");
      return;
    }
    case ED_CHANGED:
      text = "File has been changed.\n";
      break;
    case ED_SET_FAILED:
      text = "`set' command failed.\n";
      break;
    case ED_SUB_FAILED:
      text = "string substitution failed.\n";
      break;
    case ED_MEM_FAIL:
      text = "Out of memory: text may have been lost.\n";
      break;
    case ED_UNRECOGNIZED:
      text = "Unrecognized command.\n";
      break;
    case ED_BAD_RANGE:
      text = "Bad line range.\n";
      break;
    case ED_BAD_LINE_NUMBER:
      text = "Bad line number.\n";
      break;
    case ED_SYNTAX:
      text = "Bad command syntax.\n";
      break;
    case ED_RANGE_NOT_ALLOWED:
      text = "Cannot use ranges with that command.\n";
      break;
    case ED_RESTRICTED:
      text = "That command is restricted.\n";
      break;
    case ED_NO_LINES_ALLOWED:
      text = "Cannot use lines or ranges with that command.\n";
      break;
    case ED_FILE_FAILED:
      text = "File command failed.\n";
      break;
    case ED_MARK_RANGE:
      text = "A mark must be in the range 'a to 'z.\n";
      break;
    case ED_SUB_BAD_PATTERN:
      text = "Bad pattern in search and replace.\n";
      break;
    case ED_SUB_BAD_REPLACEMENT:
      text = "Bad replacement in search and replace.\n";
      break;
    case ED_BAD_DESTINATION:
      text = "Bad destination for move or copy.\n";
      break;
    case ED_END_OF_FILE:
      text = "End of file.\n";
      break;
    case ED_SEARCH_FAILED:
      text = "Search failed.\n";
      break;
    default:
      text = "Failed command.\n";
      break;
  }
  say("%s", text);
}

// write_fn and exit_fn each hold a reference to exit_ob, so each is given back with its own name.
// The reference for exit_fn is still needed for the exit call and is released there.
void release_names(ed_buffer *b) {
  if (b->write_fn) {
    free_string(b->write_fn);
    b->write_fn = nullptr;
    free_object(b->exit_ob, "ed");
  }
}

}  // namespace

// The one way from a user to a session. Null means no connection or no session, which the callers
// test before going on.
ed_buffer *ed_session(object *user) {
  if (!user || !user->interactive_link) return nullptr;
  return static_cast<ed_buffer *>(user->interactive_link->ed_buffer);
}

void ed_start(const char *file, const char *write_fn, const char *exit_fn, int restricted,
              object *exit_ob) {
  interactive *ip = command_giver ? command_giver->interactive_link : nullptr;
  if (!ip) return;
  // Checked before the allocation, so raising the error leaves the running session and its record
  // untouched.
  if (ip->ed_buffer) error("Tried to start an ed session, when already active.\n");
  ed_buffer *b = new ed_buffer();
  ip->ed_buffer = b;
  object *user = command_giver;
  session_entry entry(b, user);
  // Defaults that hold unless the master returns a non-zero number of saved settings.
  b->flags = ED_EIGHTBIT;
  b->shiftwidth = 4;
  // Set first, so that a session left open by an error in the master's
  // path check is a whole one.
  set_editor_prompt(":");
  push_object(user);
  svalue *setup = master_call("retrieve_ed_setup", 1);
  if (b->ending) return;
  if (setup && setup->type == SV_INT && setup->u.number) {
    b->flags = setup->u.number & ED_OPTION_MASK;
    b->shiftwidth = setup->u.number & ED_SHIFTWIDTH_MASK;
  }
  // Anyone but a wizard is restricted, whatever the caller asked for; the argument can only add
  // the restriction.
  b->restricted = !(user->flags & O_IS_WIZARD) || restricted;
  b->exit_ob = exit_ob;
  if (write_fn && exit_ob) {
    // The session keeps its own counted string and object references, because the arguments on the
    // stack are popped when f_ed returns.
    b->write_fn = make_shared_string(write_fn);
    ref_record(exit_ob);
  }
  if (exit_fn && exit_ob) {
    b->exit_fn = make_shared_string(exit_fn);
    ref_record(exit_ob);
  }
  bool named = false;
  if (file) {
    const char *valid;
    {
      lpc_call_guard keep;
      valid = check_valid_path(file, user, "ed_start", 0);
    }
    if (b->ending) return;
    if (valid) {
      std::string path = valid;
      int r = doread(0, path);
      if (r == 0) set_curln(b->lastln() >= 1 ? 1 : 0);
      if (r == ED_MEM_FAIL) report_status(r);
      if (path.size() > ED_MAXFNAME - 1) path.resize(ED_MAXFNAME - 1);
      // The name is kept even if the file could not be read, so that a later w can create it.
      b->fname = path;
      named = true;
    }
  }
  if (!named) say("No file.\n");
}

// Takes one line from the user. The pending help page comes first, then input mode, and only then
// is the line parsed as a command: addresses, a g or v prefix, the command itself.
void ed_cmd(char *line) {
  ed_buffer *b = ed_session(command_giver);
  if (!b || b->ending) return;
  session_entry entry(b, command_giver);
  if (P->moring) {
    print_help2();
    return;
  }
  if (P->appending) {
    more_append(line);
    return;
  }
  size_t len = std::strlen(line);
  std::string copy = line;
  // The commands take a newline or a NUL as the end, so a line too long for inlin, which snprintf
  // cuts, still ends properly for them.
  if (len <= ED_MAXLINE - 1) copy += '\n';
  std::snprintf(inlin, sizeof inlin, "%s", copy.c_str());
  inptr = inlin;
  int status = getlst();
  if (status >= 0) {
    // 0 means that there is no prefix and the plain command runs; a positive value means that the
    // lines are marked and doglob repeats the rest of the line for each.
    status = ckglob();
    if (status != 0) {
      if (status >= 0 && (status = doglob()) >= 0) {
        if (!P->ending) set_curln(status);
        return;
      }
    } else {
      status = docmd(false);
      if (status >= 0) {
        if (status == 1 && !P->ending) doprnt(P->curln, P->curln);
        return;
      }
    }
  }
  // If LPC code ended the session during the command, nothing is reported, and an exit status does
  // not end it a second time.
  if (!P->ending) report_status(status);
}

void save_ed_buffer(object *user) {
  ed_buffer *b = ed_session(user);
  if (!b || b->ending) return;
  session_entry entry(b, user);
  copy_and_push_string(b->fname.c_str());
  push_object(user);
  svalue *r = master_call("get_save_file_name", 2);
  if (b->ending) return;
  if (r && r->type == SV_STRING) {
    std::string path = r->u.string;
    // dowrite opens the path as it stands, so a leading slash would make it an absolute path of
    // the host system.
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    dowrite(1, b->lastln(), path, false);
  }
  // The session ends whether or not the text was written: without a name from the master, or with
  // a refusal by the write function, the buffer is dropped.
  free_ed_buffer(user);
}

void free_ed_buffer(object *user) {
  ed_buffer *b = ed_session(user);
  if (!b || b->ending) return;
  session_entry entry(b, user);
  // Set before any LPC code runs. If the exit function destructs the user or calls the editor
  // again, the entry points see the mark and return at once, so the clean-up runs only once.
  b->ending = true;
  clrbuf();
  release_names(b);
  if (b->exit_fn) {
    // The object may have been destructed while the session was open. The call is then left out,
    // but the string and the reference are still given back.
    char *fn = b->exit_fn;
    if (b->exit_ob && !(b->exit_ob->flags & O_DESTRUCTED)) {
      lpc_call_guard keep;
      safe_apply(fn, b->exit_ob, 0, CALLER_DRIVER);
    }
    free_string(fn);
    b->exit_fn = nullptr;
    free_object(b->exit_ob, "ed");
  }
  b->exit_ob = nullptr;
  if (b->oldpat) {
    regfree(b->oldpat);
    b->oldpat = nullptr;
  }
  // The exit function may have closed the connection (freeing its record)
  // or moved it; detach only where the session still hangs.
  interactive *ip = user->interactive_link;
  if (ip && ip->ed_buffer == b) {
    ip->ed_buffer = nullptr;
    set_editor_prompt("> ");
  }
}

void f_ed() {
  int num_arg = st_num_arg;
  // Points at the first argument; the last one is at sp.
  svalue *args = sp - num_arg + 1;
  if (!command_giver || (command_giver->flags & O_DESTRUCTED) || !command_giver->interactive_link) {
    pop_n_elems(num_arg);
    return;
  }
  const char *file = num_arg >= 1 ? args[0].u.string : nullptr;
  const char *write_fn = nullptr, *exit_fn = nullptr;
  int restricted = 0;
  switch (num_arg) {
    case 2:
      exit_fn = args[1].u.string;
      break;
    case 3:
      // With three arguments the type of the third decides: an integer makes it file, exit
      // function, restricted, and a string makes it file, write function, exit function.
      if (args[2].type == SV_INT) {
        exit_fn = args[1].u.string;
        restricted = args[2].u.number;
      } else if (args[2].type == SV_STRING) {
        write_fn = args[1].u.string;
        exit_fn = args[2].u.string;
      } else {
        bad_arg(3, F_ED);
      }
      break;
    case 4:
      if (args[2].type != SV_STRING) bad_arg(3, F_ED);
      if (args[3].type != SV_INT) bad_arg(4, F_ED);
      write_fn = args[1].u.string;
      exit_fn = args[2].u.string;
      restricted = args[3].u.number;
      break;
    default:
      break;
  }
  // The names point into the arguments on the stack, so these are popped only after ed_start has
  // read the file and copied what it keeps.
  ed_start(file, write_fn, exit_fn, restricted, current_object);
  pop_n_elems(num_arg);
}

// Gives the file name or 0. A session opened without a file gives an empty string, so callers can
// still tell that the user is editing.
void f_in_edit() {
  object *ob = sp->type == SV_OBJECT ? sp->u.ob : nullptr;
  ed_buffer *b = ob && !(ob->flags & O_DESTRUCTED) ? ed_session(ob) : nullptr;
  pop_stack();
  if (b)
    copy_and_push_string(b->fname.c_str());
  else
    push_number(0);
}
