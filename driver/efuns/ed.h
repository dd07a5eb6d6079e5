// The line editor users run inside the driver.  A session belongs to one
// user connection (its ed_buffer field); while it is open every line the
// user types comes here instead of going to the command parser.  The whole
// file is kept in memory as a list of lines; addresses and commands follow
// the classic line editor, patterns go through the driver's regular
// expressions, and files are read and written only through the master's
// path checks.
#pragma once

#include <string>
#include <vector>

struct object;
struct regexp;

constexpr int ED_MAXLINE = 2048;  // a line holds at most ED_MAXLINE - 1 characters
constexpr int ED_MAXPAT = 256;    // characters of a pattern taken, with its end
constexpr int ED_MAXFNAME = 256;  // characters of a file name, with its end
constexpr int ED_VERSION = 601;   // shown as 6.1

// Option bits; the low four bits of a saved setup hold the shiftwidth.
constexpr int ED_NUMBER = 0x010;
constexpr int ED_LIST = 0x020;
constexpr int ED_PRINT = 0x040;
constexpr int ED_EIGHTBIT = 0x080;
constexpr int ED_AUTOINDENT = 0x100;
constexpr int ED_EXCOMPATIBLE = 0x200;
constexpr int ED_DPRINT = 0x400;
constexpr int ED_VERBOSE = 0x800;
constexpr int ED_OPTION_MASK = 0xFF0;
constexpr int ED_SHIFTWIDTH_MASK = 0xF;

// The buffer holds at most this many lines and bytes of text; an insertion
// past either fails with the out-of-memory message.  (A global command can
// double the buffer with each line it visits.)
constexpr int ED_MAX_LINES = 200000;
constexpr long ED_MAX_BYTES = 32L << 20;

// A line's flag marking it for the running g or v.
constexpr unsigned ED_LGLOB = 0x2;

struct ed_line {
  unsigned flags = 0;
  std::string text;
};

struct ed_buffer {
  std::string fname;  // validated path without the leading /; empty: none
  int changed = 0;
  int nofname = 0;                                // the last file-name parse found no name
  int nonascii = 0, nullchar = 0, truncated = 0;  // counters of the last read
  int mark[26] = {};
  regexp *oldpat = nullptr;
  // lines[0] is the header line (empty); lines 1..lastln() follow.
  std::vector<ed_line> lines{1};
  long bytes = 0;  // text held by lines 1..lastln()
  int curln = 0;
  int line1 = 0, line2 = 0;
  int nflg = 0;   // addresses the command gave (0, 1 or 2)
  int flags = 0;  // option bits
  int appending = 0;
  int moring = 0;           // the first help page was shown
  char *exit_fn = nullptr;  // shared strings, each holding a reference on exit_ob
  char *write_fn = nullptr;
  object *exit_ob = nullptr;
  int shiftwidth = 4;
  int leading_blanks = 0;  // autoindent width of the next input line
  int cur_autoindent = 0;
  int restricted = 0;
  // Nested entries (commands, saves) running on this session; a session
  // ended meanwhile is freed when the last of them leaves.
  int busy = 0;
  bool ending = false;

  int lastln() const { return static_cast<int>(lines.size()) - 1; }
};

extern ed_buffer *current_ed_buffer;
extern object *current_editor;
// The limits in force: ED_MAX_LINES and ED_MAX_BYTES, lowered by the fuzz
// target to keep each input quick.
extern int ed_max_lines;
extern long ed_max_bytes;

// Where the editor's messages go: by default add_message to current_editor.
extern void (*ed_output_hook)(const char *text);

// Opens a session for command_giver (which must have a connection) on file
// (may be null), with the names of the write and exit functions (may be
// null) called in exit_ob.
void ed_start(const char *file, const char *write_fn, const char *exit_fn, int restricted,
              object *exit_ob);
// One line typed by command_giver, who has a session.
void ed_cmd(char *line);
// The user's connection closes or the user is destructed: the master may
// name a file to save the buffer to; then the session ends.
void save_ed_buffer(object *user);
// Ends the user's session: the exit function is called, the buffer freed.
void free_ed_buffer(object *user);
// The user's session, or null.
ed_buffer *ed_session(object *user);

void f_ed();
void f_in_edit();
