// File access for LPC code: the one gate every file operation passes
// (check_valid_path, which asks the master's valid_read/valid_write and then
// legal_path), the wildcard matcher of get_dir, and the file efuns.  Paths
// that LPC code gives are mudlib paths ("/d/x.c"); once checked they are
// relative to the mudlib directory, the process's working directory, and
// never lead out of it.
#pragma once

struct object;
struct svalue;

// The longest path get_dir works with.
constexpr int MAX_GET_DIR_PATH = 1280;
// tail shows what lies in the last TAIL_BYTES bytes of a file, sending at
// most TAIL_LINE_CHARS characters at a time.
constexpr int TAIL_BYTES = 1080;
constexpr int TAIL_LINE_CHARS = 999;
// cp copies in blocks of this many bytes.
constexpr int COPY_BLOCK = 128;

// Asks the master whether `ob` may read (write 0) or write (write 1) `path`
// for the operation `call_fun` ("read_file", "save_object", ...).  Returns
// the path to use, relative to the mudlib ("." for its root), or null when
// the master refuses or the result is not a legal path.  The text lives in
// storage of this module until the next call: a caller that checks two
// paths copies the first.
const char *check_valid_path(const char *path, object *ob, const char *call_fun, int write);
// check_valid_path for a path that LPC code passed as a string value on
// behalf of current_object; a text holding a NUL byte is refused (what the
// master would see is not what the file system would get).
const char *check_valid_arg_path(const svalue *path, const char *call_fun, int write);

// Wildcards of get_dir: ? one character, * any run, \ makes the next
// character literal.  1 when the whole name matches the whole pattern.
int match_string(const char *pattern, const char *name);

// Installs the file side of read_buffer and write_buffer.  Called once at
// start-up.
void init_file_efuns();
