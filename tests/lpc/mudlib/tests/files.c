// The file efuns: reading text and bytes, writing, sizes and lengths,
// directory listings with patterns and flags, stat, tail, removing,
// directories, rename, link, cp, the master's questions and refusals,
// dump_prog's file and the descriptor table.
inherit "/std/test";

// Collects what catch_tell() hears; do_tail() empties it before each run.
string told = "";

// Each name in cases has a function below with test_ in front, which returns a pair: the results
// obtained and the results expected. A new test needs both the function and its entry here.
void create() {
  area = "files";
  cases = ({ "master_is_asked", "read_file_windows", "read_file_whole_and_missing",
             "read_file_large", "read_file_nul", "read_file_refused_and_redirected",
             "read_bytes_ranges", "read_bytes_limit", "read_buffer_file",
             "write_file_append_and_overwrite", "write_file_refused_and_errors",
             "write_bytes_table", "write_bytes_integers", "write_bytes_errors",
             "write_buffer_file", "file_size_and_length", "get_dir_forms",
             "get_dir_patterns", "get_dir_long_form", "stat_forms", "tail_sends_the_end",
             "rm_mkdir_rmdir", "rename_forms", "rename_errors", "link_forms", "cp_forms",
             "dump_prog_files", "dump_file_descriptors_table" });
}

// The expected text of /data/five.txt. Its 24 bytes (4 + 4 + 6 + 5 + 5) are the basis of the
// offsets and sizes checked in later tests.
string five = "one\ntwo\nthree\nfour\nfive\n";

// Each query must directly follow its efun, since only the last request is read back. A request
// holds path, calling object, operation name and a write flag. The names need not match the efun:
// get_dir() asks as "stat", and the last question of cp() is "move_file" for the target.
mixed *test_master_is_asked() {
  mixed *asked = ({ });

  read_file("/data/five.txt");
  asked += ({ master()->query_last_file_request() });
  write_file("/data/asked", "x");
  asked += ({ master()->query_last_file_request() });
  get_dir("/data/");
  asked += ({ master()->query_last_file_request()[2] });
  cp("/data/five.txt", "/data/asked_copy");
  asked += ({ master()->query_last_file_request() });
  file_length("/data/five.txt");
  asked += ({ master()->query_last_file_request()[2] });
  rm("/data/asked");
  asked += ({ master()->query_last_file_request()[2] });
  return ({ asked, ({ ({ "/data/five.txt", this_object(), "read_file", 0 }),
                      ({ "/data/asked", this_object(), "write_file", 1 }), "stat",
                      ({ "/data/asked_copy", this_object(), "move_file", 1 }), "file_size",
                      "remove_file" }) });
}

// ({ file, start, count, expected })
mixed *window_rows = ({
  ({ "/data/five.txt", 2, 2, "two\nthree\n" }),
  ({ "/data/five.txt", 3, 0, "three\nfour\nfive\n" }),
  ({ "/data/five.txt", 5, 1, "five\n" }),
  ({ "/data/five.txt", 4, 10, "four\nfive\n" }),
  ({ "/data/five.txt", 0, 2, "one\ntwo\n" }),
  ({ "/data/five.txt", -3, 1, "one\n" }),
  ({ "/data/five.txt", 6, 0, "" }),
  ({ "/data/five.txt", 7, 0, 0 }),
  ({ "/data/five.txt", 1, -1, 0 }),
  ({ "/data/five_open.txt", 5, 0, "five" }),
  ({ "/data/five_open.txt", 6, 0, 0 }),
  ({ "/data/empty.txt", 1, 0, "" }),
  ({ "/data/empty.txt", 2, 0, "" })
});

mixed *test_read_file_windows() {
  mixed *got = ({ }), *want = ({ });

  foreach (mixed *row in window_rows) {
    got += ({ read_file(row[0], row[1], row[2]) });
    want += ({ row[3] });
  }
  return ({ got, want });
}

// A missing file and a directory both give 0, but an empty file gives "", so callers must tell 0
// from an empty string.
mixed *test_read_file_whole_and_missing() {
  return ({ ({ read_file("/data/five.txt"), read_file("/data/none"), read_file("/data"),
               read_file("/data/"), read_file("/data/empty.txt") }),
            ({ five, 0, 0, 0, "" }) });
}

// Each line is 12 bytes for numbers up to six digits: "line ", the padded number and a newline.
// The size and seek figures in the big-file tests depend on this.
string big_line(int n) { return sprintf("line %06d\n", n); }

// At 12 bytes a line, 30000 lines make 360000 bytes. Reading that whole gives 0, while an
// open-ended window is cut at 200000 bytes, which falls inside a line. Start 30001 gives "" and
// 30002 gives 0, the same edge as in the small file.
mixed *test_read_file_large() {
  string first_ten = "", far = "";

  for (int n = 1; n <= 10; n++) first_ten += big_line(n);
  for (int n = 25000; n <= 25002; n++) far += big_line(n);
  return ({ ({ read_file("/data/big.txt"), read_file("/data/big.txt", 1, 10),
               read_file("/data/big.txt", 25000, 3), strlen(read_file("/data/big.txt", 2, 0)),
               read_file("/data/big.txt", 30000, 5), read_file("/data/big.txt", 30001, 1),
               read_file("/data/big.txt", 30002, 1) }),
            ({ 0, first_ten, far, 200000, big_line(30000), "", 0 }) });
}

mixed *test_read_file_nul() {
  return ({ ({ catch(read_file("/data/nul.txt")), read_file("/data/nul.txt", 1, 1),
               catch(read_file("/data/nul.txt", 2, 1)), read_file("/data/nul.txt", 3, 1) }),
            ({ "*Attempted to read '\\0' into a string!\n", "ab\n",
               "*Attempted to read '\\0' into a string!\n", "gh\n" }) });
}

// A path with a ".." or "." component gives 0 even where it would resolve to an existing file. A
// missing leading slash is accepted, and so is a name that merely starts with a dot, such as
// .plan. For /redirect the text comes from another file.
mixed *test_read_file_refused_and_redirected() {
  return ({ ({ read_file("/forbidden/five.txt"), read_file("/redirect"), read_file("/redirect_out"),
               read_file("/data/../data/five.txt"), read_file("/../five.txt"),
               read_file("../data/five.txt"), read_file("data/five.txt"), read_file("/data/./five.txt"),
               read_file("/./data/five.txt"), read_file("/data/five.txt#"), read_file("/data/.plan") }),
            ({ 0, "redirected text\n", 0, 0, 0, 0, five, 0, 0, 0, "plan\n" }) });
}

// Offsets count from 0, and negative ones from the end. Offset 4 skips "one\n" and yields "two". A
// length past the end is clipped, so 19 with 100 gives the last 5 bytes, but a start equal to the
// size, 24, gives 0.
mixed *test_read_bytes_ranges() {
  return ({ ({ read_bytes("/data/five.txt", 4, 3), read_bytes("/data/five.txt", -5, 5),
               read_bytes("/data/five.txt"), read_bytes("/data/five.txt", 19, 100),
               read_bytes("/data/five.txt", 24, 1), read_bytes("/data/five.txt", 0, -1),
               read_bytes("/data/none", 0, 1), read_bytes("/data", 0, 1),
               read_bytes("/forbidden/five.txt", 0, 1) }),
            ({ "two", "five\n", five, "five\n", 0, 0, 0, 0, 0 }) });
}

// The limit is inclusive: 10000 bytes pass and 10001 raise an error, even on a 24-byte file.
// Leaving out the range does not avoid the limit.
mixed *test_read_bytes_limit() {
  return ({ ({ catch(read_bytes("/data/five.txt", 0, 10001)), strlen(read_bytes("/data/big.txt", 0, 10000)),
               catch(read_bytes("/data/big.txt")) }),
            ({ "*Transfer exceeded maximum allowed number of bytes.\n", 10000,
               "*Transfer exceeded maximum allowed number of bytes.\n" }) });
}

// Copies the buffer into an array of integers, so that contents can be compared with array
// literals; an empty buffer gives an empty array.
mixed *bytes_of(buffer b) {
  mixed *out = ({ });
  for (int i = 0; i < sizeof(b); i++) out += ({ b[i] });
  return out;
}

mixed *test_read_buffer_file() {
  buffer b = read_buffer("/data/five.txt", 0, 3);

  return ({ ({ bufferp(b), bytes_of(b), read_buffer("/data/none"), read_buffer("/forbidden/x") }),
            ({ 1, ({ 'o', 'n', 'e' }), 0, 0 }) });
}

mixed *test_write_file_append_and_overwrite() {
  int *r = ({ });
  string *texts = ({ });

  // Without the overwrite flag write_file() appends, so text left by an earlier run would spoil
  // the first comparison.
  rm("/data/w.txt");
  r += ({ write_file("/data/w.txt", "a\n") });
  r += ({ write_file("/data/w.txt", "b\n") });
  texts += ({ read_file("/data/w.txt") });
  r += ({ write_file("/data/w.txt", "c\n", 1) });
  texts += ({ read_file("/data/w.txt") });
  // Overwriting with an empty string truncates the file and still returns 1. The get_dir() below
  // then checks that no w.txt.* file was left beside it.
  r += ({ write_file("/data/w.txt", "", 1) });
  texts += ({ read_file("/data/w.txt") });
  return ({ ({ r, texts, get_dir("/data/w.txt.*") }),
            ({ ({ 1, 1, 1, 1 }), ({ "a\nb\n", "c\n", "" }), ({ }) }) });
}

mixed *test_write_file_refused_and_errors() {
  // Taken before the attempt to overwrite, so the comparison below shows that a refused write
  // leaves the file untouched. Refusals return 0, whereas a permitted path that cannot be opened
  // raises an error with the system's reason.
  string master_text = read_file("/secure/master.c");

  return ({ ({ write_file("/forbidden/w", "x"), write_file("/secure/master.c", "x", 1),
               read_file("/secure/master.c") == master_text, write_file("/../w", "x"),
               catch(write_file("/data/nodir/w", "x")), catch(write_file("/data/nodir/w", "x", 1)),
               catch(write_file("/data", "x")) }),
            ({ 0, 0, 1, 0,
               "*Wrong permissions for opening file /data/nodir/w for append.\n\"No such file or directory\"\n",
               "*Wrong permissions for opening file /data/nodir/w for overwrite.\n\"No such file or directory\"\n",
               "*Wrong permissions for opening file /data for append.\n\"Is a directory\"\n" }) });
}

// ({ start, data, result, file afterwards }) applied in order to one file.
mixed *write_bytes_rows = ({
  ({ 0, "hello", 1, "hello" }),
  ({ 1, "EL", 1, "hELlo" }),
  ({ -2, "LO", 1, "hELLO" }),
  ({ 5, "!", 1, "hELLO!" }),
  ({ 7, "x", 0, "hELLO!" }),
  ({ -7, "x", 0, "hELLO!" }),
  ({ 0, "", 0, "hELLO!" })
});

// The rows build on one another, so their order matters. In the 5-byte file -2 means offset 3. A
// start equal to the size appends, as 5 does with "!", but in the resulting 6 bytes both 7 and -7
// are out of range and return 0, as does empty data.
mixed *test_write_bytes_table() {
  mixed *got = ({ }), *want = ({ });

  // The first row must create the file: write_bytes() does not truncate, so longer old contents
  // would keep their tail.
  rm("/data/wb");
  foreach (mixed *row in write_bytes_rows) {
    got += ({ ({ write_bytes("/data/wb", row[0], row[1]), read_file("/data/wb") }) });
    want += ({ ({ row[2], row[3] }) });
  }
  return ({ got, want });
}

// An integer is written as four bytes, highest first. 258 is 1 * 256 + 2, so 0, 0, 1, 2 replace
// "bcde" and 'f' stays. -1 becomes four bytes of 255.
mixed *test_write_bytes_integers() {
  rm("/data/wbi");
  write_bytes("/data/wbi", 0, "abcdef");
  return ({ ({ write_bytes("/data/wbi", 1, 258), bytes_of(read_buffer("/data/wbi")),
               write_bytes("/data/wbi", 0, -1), bytes_of(read_buffer("/data/wbi", 0, 4)) }),
            ({ 1, ({ 'a', 0, 0, 1, 2, 'f' }), 1, ({ 255, 255, 255, 255 }) }) });
}

// Only the wrong data type raises an error. More than 10000 bytes, a missing directory and a
// directory as target return 0, unlike read_bytes() and write_file(), which raise errors in such
// cases.
mixed *test_write_bytes_errors() {
  return ({ ({ catch(write_bytes("/data/wb", 0, 0)), write_bytes("/forbidden/wb", 0, "x"),
               write_bytes("/data/wb", 0, repeat_string("x", 10001)),
               write_bytes("/data/nodir/wb", 0, "x"), write_bytes("/data", 0, "x") }),
            ({ "*Bad argument 3 to write_bytes()\n", 0, 0, 0, 0 }) });
}

mixed *test_write_buffer_file() {
  buffer b = allocate_buffer(3);

  b[0] = 1;
  b[1] = 2;
  b[2] = 3;
  rm("/data/wbuf");
  // The second write starts at 3, the size after the first, and so appends; it also shows that a
  // string is accepted in place of a buffer.
  return ({ ({ write_buffer("/data/wbuf", 0, b), write_buffer("/data/wbuf", 3, "xy"),
               bytes_of(read_buffer("/data/wbuf")), write_buffer("/forbidden/b", 0, b) }),
            ({ 1, 1, ({ 1, 2, 3, 'x', 'y' }), 0 }) });
}

// file_size() gives bytes and file_length() lines; both answer -2 for a directory and -1 for a
// missing or refused path. An unterminated last line is not counted, so five_open.txt has length
// 4.
mixed *test_file_size_and_length() {
  return ({ ({ file_size("/data/five.txt"), file_size("/data"), file_size("/data/"), file_size("/"),
               file_size("/data/none"), file_size("/forbidden/five.txt"), file_length("/data/five.txt"),
               file_length("/data/five_open.txt"), file_length("/data/empty.txt"), file_length("/data"),
               file_length("/data/none"), file_length("/forbidden/x") }),
            ({ 24, -2, -2, -2, -1, -1, 5, 4, 0, -2, -1, -1 }) });
}

// A trailing "/" or "/." lists the contents, while the bare path lists just the entry itself. A
// path that does not exist gives an empty array, but a refused one gives 0. The root is checked by
// membership only, and "." must not appear in it.
mixed *test_get_dir_forms() {
  string *root = get_dir("/");

  return ({ ({ get_dir("/data/dir/"), get_dir("/data/dir/."), get_dir("/data/dir"),
               get_dir("/data/dir/a.c"), get_dir("/data/none/"), get_dir("/data/none"),
               get_dir("/forbidden/"), member_array("data", root) >= 0,
               member_array(".", root), get_dir("/data/dir/sub/") }),
            ({ ({ "a.c", "b.c", "c.h", "sub" }), ({ "a.c", "b.c", "c.h", "sub" }), ({ "dir" }),
               ({ "a.c" }), ({ }), ({ }), 0, 1, -1, ({ "x" }) }) });
}

// ({ pattern, names it matches in /data/wild })
mixed *pattern_rows = ({
  ({ "*.c", ({ ".c", "a.c", "b.c" }) }),
  ({ "?.c", ({ "a.c", "b.c" }) }),
  ({ "a*b", ({ "ab", "axb" }) }),
  ({ "a\\*bc", ({ "a*bc" }) }),
  ({ "a?b", ({ "axb" }) }),
  ({ "a*", ({ "a*bc", "a.c", "ab", "axb" }) }),
  ({ "*", ({ ".", "..", ".c", ".hidden", "a*bc", "a.c", "ab", "axb", "b.c" }) }),
  ({ ".*", ({ ".", "..", ".c", ".hidden" }) }),
  ({ "a\\", ({ }) }),
  ({ "zz*", ({ }) })
});

// "*" may match nothing, so "a*b" takes "ab", while "?" needs exactly one character, so "?.c"
// leaves out ".c". A backslash makes the next character literal, and one at the end matches
// nothing. Unlike a plain listing, the pattern "*" also returns "." and "..".
mixed *test_get_dir_patterns() {
  mixed *got = ({ }), *want = ({ });

  foreach (mixed *row in pattern_rows) {
    got += ({ get_dir("/data/wild/" + row[0]) });
    want += ({ row[1] });
  }
  return ({ got, want });
}

// With -1 each entry is an array of name, size and modification time. The map keeps the first two,
// as times differ between runs, and a directory shows size -2.
mixed *test_get_dir_long_form() {
  mixed *long = get_dir("/data/dir/", -1);
  mixed *one = get_dir("/data/five.txt", -1);

  return ({ ({ map(long, (: ({ $1[0], $1[1] }) :)), sizeof(one), one[0][0], one[0][1], one[0][2] > 0 }),
            ({ ({ ({ "a.c", 2 }), ({ "b.c", 3 }), ({ "c.h", 0 }), ({ "sub", -2 }) }), 1, "five.txt", 24,
               1 }) });
}

// For a file the array holds size, modification time and load time. The last is 0 for the text
// file, and above 0 for this program because it is loaded. A directory gives a listing instead, a
// missing file an empty array and a refused path 0.
mixed *test_stat_forms() {
  mixed *plain = stat("/data/five.txt");
  mixed *loaded = stat("/tests/files.c");

  return ({ ({ plain[0], plain[1] > 0, plain[2], loaded[2] > 0, stat("/data/dir/"),
               stat("/data/dir/*.c", -1)[0][0], stat("/forbidden/x"), stat("/data/none") }),
            ({ 24, 1, 0, 1, ({ "a.c", "b.c", "c.h", "sub" }), "a.c", 0, ({ }) }) });
}

// tail needs a command giver: a command of this object runs it.
void catch_tell(string text) { told += text; }
// Clearing told first keeps the output of one command from running into the next; tail() reaches
// this object through catch_tell().
int do_tail(string file) {
  told = "";
  return tail(file);
}

mixed *test_tail_sends_the_end() {
  string last = "";
  mixed *r = ({ });

  // The seek lands on the start of line 29911, which is skipped as the
  // line the seek cut.
  for (int n = 29912; n <= 30000; n++) last += big_line(n);
  // Has to come before add_action() and command(), which both need this object to be a living one
  // that can take commands.
  enable_commands();
  add_action("do_tail", "tailit");
  command("tailit /data/five.txt");
  r += ({ told });
  command("tailit /data/big.txt");
  // Compares to a flag instead of storing the text: the 89 expected lines come to 1068 bytes.
  r += ({ told == last });
  return ({ ({ r, tail("/data/none"), tail("/forbidden/x") }), ({ ({ five, 1 }), 0, 0 }) });
}

// The steps depend on their order: rmdir() returns 0 while the directory still holds f, and
// succeeds once rm() has removed it. Repeating a finished mkdir(), rm() or rmdir() returns 0 and
// raises no error.
mixed *test_rm_mkdir_rmdir() {
  int *r = ({ });

  r += ({ mkdir("/data/newdir"), file_size("/data/newdir"), mkdir("/data/newdir") });
  write_file("/data/newdir/f", "x");
  r += ({ rmdir("/data/newdir"), rm("/data/newdir/f"), rm("/data/newdir/f"), rmdir("/data/newdir"),
          rmdir("/data/newdir"), file_size("/data/newdir") });
  // Refusals also return 0, so the size check confirms that the master's file is still there.
  // mkdir() does not create missing parent directories.
  r += ({ mkdir("/forbidden/d"), rm("/forbidden/x"), rmdir("/forbidden"), rm("/secure/master.c"),
          file_size("/secure/master.c") > 0, mkdir("/data/nodir/d") });
  return ({ r, ({ 1, -2, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1, 0 }) });
}

// Here 0 means success and 1 a refusal, the reverse of rm() and mkdir(). The 6 bytes of "moved\n"
// are followed from name to name by file size.
mixed *test_rename_forms() {
  int *r = ({ });

  write_file("/data/r1", "moved\n", 1);
  mkdir("/data/rdir");
  r += ({ rename("/data/r1", "/data/r2"), file_size("/data/r1"), file_size("/data/r2") });
  // A directory as target receives the file under its old name.
  r += ({ rename("/data/r2", "/data/rdir"), file_size("/data/rdir/r2") });
  r += ({ rename("/data/rdir/r2/", "/data/r3"), file_size("/data/r3") });
  // This target is 4 bytes long, so a size of 6 after the rename shows that it was replaced.
  write_file("/data/r4", "old\n", 1);
  r += ({ rename("/data/r3", "/data/r4"), file_size("/data/r4") });
  r += ({ rename("/forbidden/a", "/data/r5"), rename("/data/r4", "/forbidden/a"),
          rename("/data/r4", "/secure/x"), file_size("/data/r4") });
  return ({ r, ({ 0, -1, 6, 0, 6, 0, 6, 0, 6, 1, 1, 1, 6 }) });
}

mixed *test_rename_errors() {
  write_file("/data/same", "x", 1);
  mkdir("/data/d2");
  // A directory with the file's name inside the target makes the third rename fail, and it serves
  // as the parent for the attempt to move d2 into itself.
  mkdir("/data/d2/same");
  return ({ ({ catch(rename("/data/none", "/data/x")), catch(rename("/data/same", "/data/same")),
               catch(rename("/data/same", "/data/d2")), catch(rename("/data/d2", "/data/d2/same/deeper")) }),
            ({ "*/data/none: lstat failed\n", "*`/data/same' and `/data/same' are the same file",
               "*/data/d2/same: cannot overwrite directory",
               "*cannot move `/data/d2' to `/data/d2/same/deeper'\n" }) });
}

mixed *test_link_forms() {
  int *r = ({ });

  write_file("/data/l1", "linked\n", 1);
  // A link left from an earlier run would make the first link() raise the "same file" error that
  // the last case expects.
  rm("/data/l2");
  r += ({ link("/data/l1", "/data/l2"), file_size("/data/l2") });
  // Appends 5 bytes through one name; the other name then shows 7 + 5 = 12, so both refer to the
  // same file and not to a copy.
  write_file("/data/l1", "more\n");
  r += ({ file_size("/data/l2"), link("/data/l1", "/data/link_refused"),
          file_size("/data/link_refused"), link("/forbidden/x", "/data/l3") });
  return ({ ({ r, catch(link("/data/l1", "/data/l2")) }),
            ({ ({ 0, 7, 12, 1, -1, 1 }), "*`/data/l1' and `/data/l2' are the same file" }) });
}

// Returns 1 on success, -1 when the source is missing, refused or a directory, and -2 when the
// target is refused or cannot be opened. A directory as target, with or without the slash,
// receives the file under its own name.
mixed *test_cp_forms() {
  int *r = ({ });

  mkdir("/data/cdir");
  r += ({ cp("/data/five.txt", "/data/c1"), file_size("/data/c1") });
  r += ({ cp("/data/five.txt", "/data/cdir"), file_size("/data/cdir/five.txt") });
  r += ({ cp("/data/five.txt", "/data/cdir/"), file_size("/data/cdir/five.txt") });
  r += ({ cp("/data/none", "/data/c2"), cp("/forbidden/x", "/data/c2"), cp("/data/five.txt", "/forbidden/x"),
          cp("/data/five.txt", "/data/nodir/x"), cp("/data/dir", "/data/c3"), file_size("/data/c2") });
  // A copy onto the source itself (or a link of it) would empty it.
  link("/data/c1", "/data/c1_link");
  // The same path and a second link to it both return -2, and the size of 24 shows that the
  // contents survived.
  r += ({ cp("/data/c1", "/data/c1"), cp("/data/c1", "/data/c1_link"), file_size("/data/c1") });
  return ({ ({ r, read_file("/data/c1") }),
            ({ ({ 1, 24, 1, 24, 1, 24, -1, -1, -2, -2, -1, -1, -2, -2, 24 }), five }) });
}

mixed *test_dump_prog_files() {
  string dump, full;

  // Removes an old dump, so that the text read below must come from the call that names no file
  // and falls back to this path.
  rm("/PROG_DUMP");
  dump_prog(this_object());
  dump = read_file("/PROG_DUMP");
  // Flags of 3 add both the disassembly and the line number section; the default dump above has no
  // disassembly, hence the -1 expected for it.
  dump_prog(this_object(), 3, "/data/dump");
  full = read_file("/data/dump");
  // The first 21 characters are exactly the NAME line: 6 for the label, 14 for the path and 1 for
  // the newline.
  return ({ ({ dump[0..20], strsrch(dump, "\n;;;  *** Disassembly ***\n"), strsrch(full, "\n;;;  *** Disassembly ***\n") > 0,
               strsrch(full, "\n;;;  *** Line Number Info ***\n") > 0,
               catch(dump_prog(this_object(), 0, "/forbidden/d")),
               catch(dump_prog(this_object(), 0, "/data/nodir/d")),
               catch(dump_prog(this_object(), 0, "/../d")) }),
            ({ "NAME: /tests/files.c\n", -1, 1, 1, "*Invalid path '/forbidden/d' for writing.\n",
               "*Unable to open '/data/nodir/d' for writing.\n", "*Invalid path '/../d' for writing.\n" }) });
}

// Only the heading, the ruler and the start of the first row, descriptor 0, are compared, because
// the remaining columns depend on the running system.
mixed *test_dump_file_descriptors_table() {
  string *lines = explode(dump_file_descriptors(), "\n");

  return ({ ({ lines[0], lines[1], sizeof(lines) > 2, lines[2][0..1] }),
            ({ "Fd  Device Number  Inode   Mode    Uid    Gid      Size",
               "--  -------------  -----  ------  -----  -----  ----------", 1, " 0" }) });
}
