// generate_source: the files it writes (the C file with its include lines,
// interface.c and Makefile.master), the master's refusal, the argument
// checks with their messages, compilation errors, and inherited files that
// are loaded first.
inherit "/std/test";

// The text every written C file and interface.c must begin with; Makefile.master has none of it.
#define HEADER "#include \"std.h\"\n#include \"interface.h\"\n#include \"lpc_to_c.h\"\n\n"

void create() {
  area = "lpc_to_c";
  cases = ({ "default_directory", "several_files", "given_directory_without_slash",
             "master_refuses", "argument_errors", "compile_error", "inherits_loaded_first",
             "inherit_errors", "output_not_writable", "binary_saved_as_B" });
}

// The start of a written C file, as long as the header.
string head(string path) {
  // read_file() gives 0 for a file that was not written, and head() passes the 0 on, so a missing
  // file shows up as a mismatch with HEADER.
  string text = read_file(path);
  return text ? text[0..strlen(HEADER) - 1] : 0;
}

// Without a second argument the files go to /binaries/mudlib/. In the C names each '/' and the
// digit become '_', so data/ct/room2 turns into data_ct_room_; the function name then adds two
// more before "query", which makes three in a row. The string inside LPCINFO keeps the real name.
mixed *test_default_directory() {
  int r = generate_source(({ "/data/ct/room2" }));
  string c = read_file("/binaries/mudlib/data_ct_room_.c");

  return ({ ({ r, head("/binaries/mudlib/data_ct_room_.c"),
               strsrch(c, "static void LPC_data_ct_room___query() {\n") >= 0,
               strsrch(c, "interface_t LPCINFO_data_ct_room_ = {\n    \"data/ct/room2\",\n") >= 0,
               read_file("/binaries/mudlib/interface.c"),
               read_file("/binaries/mudlib/Makefile.master") }),
            ({ 1, HEADER, 1, 1,
               HEADER + "extern interface_t LPCINFO_data_ct_room_;\n\n"
                 "interface_t *interface[] = {\n    &LPCINFO_data_ct_room_,\n    0\n};\n",
               "OBJ=data_ct_room_.o interface.o\n\nSRC=data_ct_room_.c interface.c\n" }) });
}

mixed *test_several_files() {
  // The two names are spelled differently on purpose: the leading slash and the ".c" must not show
  // in the output names. Both tables list the programs in the order of the argument, and the
  // interface array ends with 0.
  int r = generate_source(({ "/data/ct/a", "data/ct/b.c" }), "/data/ct_out/");

  return ({ ({ r, head("/data/ct_out/data_ct_a.c"), head("/data/ct_out/data_ct_b.c"),
               read_file("/data/ct_out/interface.c"), read_file("/data/ct_out/Makefile.master") }),
            ({ 1, HEADER, HEADER,
               HEADER + "extern interface_t LPCINFO_data_ct_a;\nextern interface_t LPCINFO_data_ct_b;\n\n"
                 "interface_t *interface[] = {\n    &LPCINFO_data_ct_a,\n    &LPCINFO_data_ct_b,\n"
                 "    0\n};\n",
               "OBJ=data_ct_a.o data_ct_b.o interface.o\n\nSRC=data_ct_a.c data_ct_b.c interface.c\n" }) });
}

// The directory is a directory whether or not it ends in '/'.
mixed *test_given_directory_without_slash() {
  // The elements are evaluated from left to right, so the call must stand before the checks of its
  // files. The last path is what simply joining directory and file name without a '/' would give;
  // it must not exist.
  return ({ ({ generate_source(({ "/data/ct/a" }), "/data/ct_plain"),
               head("/data/ct_plain/data_ct_a.c"), file_size("/data/ct_plaindata_ct_a.c") }),
            ({ 1, HEADER, -1 }) });
}

mixed *test_master_refuses() {
  mixed err;

  master()->set_refuse_compile_to_c(1);
  // The catch is needed for more than the text: the flag lives in the master, and an error that
  // got past this line would leave it set and have later translations refused.
  err = catch(generate_source(({ "/data/ct/a" }), "/data/ct_refused"));
  master()->set_refuse_compile_to_c(0);
  // The -1 shows that the refusal comes before the output directory is made.
  return ({ ({ err, file_size("/data/ct_refused") }),
            ({ "*Permission to use generate_source() denied by master::valid_compile_to_c()\n", -1 }) });
}

mixed *test_argument_errors() {
  // A single string in place of an array is answered with a message of its own. The third call has
  // a valid name before the bad one, and the last shows that the output directory is checked for
  // ".." like the source names.
  return ({ ({ catch(generate_source("/data/ct/a")),
               catch(generate_source(({ 1 }))),
               catch(generate_source(({ "/data/ct/a", 0 }), "/data/ct_half")),
               catch(generate_source(({ "/data//ct/a" }))),
               catch(generate_source(({ "/data/ct/none" }))),
               catch(generate_source(({ "/data/ct/../ct/a" }))),
               catch(generate_source(({ "/data/ct/a" }), "/../outside")) }),
            ({ "*RUNTIME_LOADING not enabled\n",
               "*Bad type for filename in generate_source()\n",
               "*Bad type for filename in generate_source()\n",
               "*Filenames with consecutive /'s in them aren't allowed.\n",
               "*Could not find 'data/ct/none.c' to compile.\n",
               "*Illegal path name.\n",
               "*Illegal path name.\n" }) });
}

// A compilation error ends with 0; the tables are not written.
mixed *test_compile_error() {
  // Files are translated one after the other: the C file of a, which comes before the broken one,
  // is written and stays.
  return ({ ({ generate_source(({ "/data/ct/a", "/data/ct/broken" }), "/data/ct_broken"),
               head("/data/ct_broken/data_ct_a.c"), file_size("/data/ct_broken/interface.c"),
               file_size("/data/ct_broken/Makefile.master") }),
            ({ 0, HEADER, -1, -1 }) });
}

mixed *test_inherits_loaded_first() {
  // Must be taken before the translation. It is 0 only if nothing has loaded base yet, so no other
  // case here may use base or child; the !! turns an object into 1 to compare with.
  int before = !!find_object("/data/ct/base");
  int r = generate_source(({ "/data/ct/child" }), "/data/ct_child");
  string c = read_file("/data/ct_child/data_ct_child.c");

  return ({ ({ before, r, !!find_object("/data/ct/base"),
               strsrch(c, "c_call_inherited(0, ") >= 0 }),
            ({ 0, 1, 1, 1 }) });
}

// Inheriting itself gives the same message as in load_object(), but a missing inherited file has a
// different one here, which does not name the file.
mixed *test_inherit_errors() {
  return ({ ({ catch(generate_source(({ "/data/ct/self" }), "/data/ct_self")),
               catch(generate_source(({ "/data/ct/orphan" }), "/data/ct_orphan")) }),
            ({ "*Illegal to inherit self.\n", "*Attempted to inherit a non-existent file.\n" }) });
}

// An output directory that is a file cannot take the C file.
mixed *test_output_not_writable() {
  // The source file a.c itself is given as the directory; the message shows the full path that
  // could not be opened.
  return ({ ({ catch(generate_source(({ "/data/ct/a" }), "/data/ct/a.c")) }),
            ({ "*Could not open output file '/data/ct/a.c/data_ct_a.c'.\n" }) });
}

// The program compiled alongside is saved with the letter 'B', not 'b'.
mixed *test_binary_saved_as_B() {
  int r = generate_source(({ "/data/ct/b" }), "/data/ct_bin");

  // The saved program goes under /binaries/ by its own path, data/ct/b, and not into the output
  // directory given. The -1 holds only while nothing else has saved b in the ordinary way.
  return ({ ({ r, file_size("/binaries/data/ct/b.B") > 0, file_size("/binaries/data/ct/b.b") }),
            ({ 1, 1, -1 }) });
}
