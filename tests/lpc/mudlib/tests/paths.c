// Hostile paths given to every file efun: each is refused, or it stays
// inside the mudlib (the test script checks the file system afterwards:
// nothing outside the mudlib is touched or read).
inherit "/std/test";

int saved_state = 1;

void create() {
  area = "paths";
  cases = ({ "refused_everywhere", "confined_paths_never_read_outside", "nul_byte_refused",
             "names_with_dots_allowed" });
}

// Refused by the path rules (or, for /redirect_out, by the master's answer
// being checked the same way).
string *refused = ({
  "/../outside/secret", "../outside/secret", "/data/../../outside/secret", "/data/..", "..", "/..",
  "/data/sub/../../../outside/secret", "//../outside/secret", "/redirect_out", "/data/x/../../..",
  "../", "/../", "/data/../../outside/", "/data/./dot", "/./data/dot2", "/data/hash#1", "/#top",
  "/data/sub/./../../outside/secret", "./data/x"
});

// Odd names that must stay inside the mudlib whatever they do.
string *confined() {
  return ({ "/data/...", "/data/..foo", "/data/.plan", "/data//double", "///data/triple",
            "/data/trail.", "/data/trailing/",
            "/data/ctl\x01\x1b[0m\t", "/data/" + repeat_string("x", 300),
            "/data/" + repeat_string("d/", 2100) + "deep", "/data/sp ace", "/data/\xff\xfe",
            "/", "", "." });
}

// Every operation on a path, with what each gives when the path is
// refused.
mapping refusal = ([
  "write_file" : 0, "overwrite" : 0, "write_bytes" : 0, "write_buffer" : 0, "mkdir" : 0,
  "cp_to" : -2, "rename_to" : 1, "link_to" : 1,
  "save_object" : "*Denied write permission in save_object().\n",
  "restore_object" : "*Denied read permission in restore_object().\n",
  "read_file" : 0, "read_bytes" : 0, "read_buffer" : 0, "file_size" : -1, "file_length" : -1,
  "get_dir" : 0, "get_dir_long" : 0, "stat" : 0, "tail" : 0, "rm" : 0, "rmdir" : 0,
  "cp_from" : -1, "rename_from" : 1
]);
string *ops = ({ "write_file", "overwrite", "write_bytes", "write_buffer", "mkdir", "cp_to",
                 "rename_to", "link_to", "save_object", "dump_prog", "read_file", "read_bytes",
                 "read_buffer", "file_size", "file_length", "get_dir", "get_dir_long", "stat",
                 "restore_object", "tail", "rm", "rmdir", "cp_from", "rename_from" });

mixed do_op(string what, string path, string src, int n) {
  switch (what) {
    case "write_file": return write_file(path, "hostile\n");
    case "overwrite": return write_file(path, "hostile\n", 1);
    case "write_bytes": return write_bytes(path, 0, "hostile");
    case "write_buffer": return write_buffer(path, 0, "hostile");
    case "mkdir": return mkdir(path);
    case "cp_to": return cp(src, path);
    case "rename_to": return rename(src, path);
    case "link_to": return link(src, path);
    case "save_object": return save_object(path);
    case "dump_prog": dump_prog(this_object(), 0, path); return 0;
    case "read_file": return read_file(path);
    case "read_bytes": return read_bytes(path);
    case "read_buffer": return read_buffer(path);
    case "file_size": return file_size(path);
    case "file_length": return file_length(path);
    case "get_dir": return get_dir(path);
    case "get_dir_long": return get_dir(path, -1);
    case "stat": return stat(path);
    case "restore_object": return restore_object(path);
    case "tail": return tail(path);
    case "rm": return rm(path);
    case "rmdir": return rmdir(path);
    case "cp_from": return cp(path, "/data/copied_" + n);
    case "rename_from": return rename(path, "/data/renamed_" + n);
  }
}

// The result of each operation (or the error it raised), by name.
mapping try_all(string path, int n) {
  mapping r = ([ ]);
  string src = "/data/src_" + n;

  foreach (string what in ops) {
    mixed res, err;
    write_file(src, "source\n", 1);
    err = catch(res = do_op(what, path, src, n));
    r[what] = err ? err : res;
  }
  rm(src);
  return r;
}

mixed *test_refused_everywhere() {
  mixed *got = ({ }), *want = ({ });

  for (int n = 0; n < sizeof(refused); n++) {
    string path = refused[n];
    mapping r = try_all(path, n);
    foreach (string what in ops) {
      mixed expected;
      // A save file's name gets ".o": "/data/.." becomes the legal "/data/...o".
      if ((what == "save_object" || what == "restore_object") && path[<2..] == "..") continue;
      expected = what == "dump_prog" ? "*Invalid path '" + path + "' for writing.\n" : refusal[what];
      if (r[what] != expected) {
        got += ({ path + " " + what + ": " + show(r[what]) });
        want += ({ path + " " + what + ": " + show(expected) });
      }
    }
  }
  return ({ got, want });
}

// Whatever happened to them, no read gave the text of the file outside.
// (The text is put together at run time: as a literal it would be in this
// program's dump, which dump_prog writes to these very paths.)
int mentions_secret(mixed v) {
  if (stringp(v)) return strsrch(v, implode(({ "outside", "secret" }), " ")) >= 0;
  if (bufferp(v)) return mentions_secret(read_buffer(v));
  if (pointerp(v)) {
    foreach (mixed e in v)
      if (mentions_secret(e)) return 1;
  }
  return 0;
}

mixed *test_confined_paths_never_read_outside() {
  string *leaks = ({ });
  string *names = confined();

  for (int n = 0; n < sizeof(names); n++) {
    mapping r = try_all(names[n], 100 + n);
    foreach (string what in ops)
      if (mentions_secret(r[what])) leaks += ({ names[n] + " " + what });
  }
  return ({ leaks, ({ }) });
}

mixed *test_nul_byte_refused() {
  string path = "/data/nul" + sprintf("%c", 0) + "/../../outside/secret";

  if (strlen(path) < 10) return ({ 1, 1 });  // a string cannot hold the byte here
  return ({ ({ write_file(path, "x"), read_file(path), file_size(path), catch(save_object(path)) }),
            ({ 0, 0, -1, "*Denied write permission in save_object().\n" }) });
}

mixed *test_names_with_dots_allowed() {
  string *names = ({ "/data/..foo", "/data/.plan", "/data/...", "/data//double", "/data/trail." });
  mixed *got = ({ });

  foreach (string name in names)
    got += ({ write_file(name, name, 1), read_file(name) });
  return ({ ({ got, get_dir("/data/..foo"), read_file("/data/double") }),
            ({ ({ 1, "/data/..foo", 1, "/data/.plan", 1, "/data/...", 1, "/data//double", 1,
                  "/data/trail." }), ({ "..foo" }), "/data//double" }) });
}
