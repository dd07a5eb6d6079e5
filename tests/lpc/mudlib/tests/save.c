// Saved object state: the file format and the encoding of every kind of
// value, which variables are saved, the zero and keep flags, file names,
// refusals, malformed files and the nesting limit.
inherit "/std/test";

#define SAVER "/tests/data/save/saver"

void create() {
  area = "save";
  cases = ({ "file_format", "restores_every_kind", "zeros_left_out", "zeros_saved_on_request",
             "restore_clears_to_undefined", "restore_keep", "static_inherit_untouched",
             "file_names", "refusals", "missing_or_empty_file", "string_escapes",
             "carriage_return_comes_back_as_newline", "objects_saved_as_nothing",
             "int_extremes", "floats", "line_table", "format_errors", "nesting_limit",
             "failed_save_keeps_old_file", "stale_temp_file_not_written_through",
             "destructed_object_saves_nothing", "redirected_by_master" });
}

object fresh() { return clone_object(SAVER); }

// What save_object wrote, as lines.
string *lines_of(string file) { return explode(read_file(file), "\n"); }

// Of these values a save leaves out the 9 of set_base, the 11, st and the 6 for shared_name: only
// the inherited shared_name, set to 5, is written. The object in ob is nonzero, so its name is
// written, with nothing after it.
object filled() {
  object ob = fresh();
  ob->set_base(7, 9, "b", 5);
  ob->set_under_static(11);
  ob->set_var("i", 3);
  ob->set_var("f", 2.5);
  ob->set_var("s", "q");
  ob->set_var("a", ({ 1, ({ "x" }), ([ "k" : 2.5 ]) }));
  ob->set_var("m", ([ "k" : ({ }) ]));
  ob->set_class(3, "y");
  ob->set_var("ob", this_object());
  ob->set_var("st", 4);
  ob->set_var("shared_name", 6);
  return ob;
}

mixed *test_file_format() {
  object ob = filled();
  int r = ob->save("/data/format");

  // The order of the lines counts too: inherited variables come first. Arrays, mappings and
  // classes end every element with a comma, even the last.
  return ({ ({ r, read_file("/data/format.o") }),
            ({ 1, "#/tests/data/save/saver.c\n"
                  "base_int 7\nbase_str \"b\"\nshared_name 5\n"
                  "i 3\nf 2.50000\ns \"q\"\n"
                  "a ({1,({\"x\",}),([\"k\":2.50000,]),})\n"
                  "m ([\"k\":({}),])\n"
                  "c (/3,\"y\",/)\n"
                  "ob \n" }) });
}

mixed *test_restores_every_kind() {
  object ob = filled(), back = fresh();
  int r;

  ob->save("/data/every");
  r = back->restore("/data/every");
  // The three closing zeros are ob, saved without a value, and st and the object's own
  // shared_name, which the file lacks.
  return ({ ({ r, back->query_base(), back->query_var("i"), back->query_var("f"),
               back->query_var("s"), back->query_var("a")[0], back->query_var("a")[1],
               back->query_var("a")[2]["k"], back->query_var("m")["k"], back->query_var("c"),
               back->query_var("ob"), back->query_var("st"), back->query_var("shared_name") }),
            ({ 1, ({ 7, 0, "b", 5 }), 3, 2.5, "q", 1, ({ "x" }), 2.5, ({ }), ({ 3, "y" }), 0, 0,
               0 }) });
}

mixed *test_zeros_left_out() {
  object ob = fresh();

  ob->set_var("i", 0);
  // The string "0" is not a zero: it is the one value left in the file, while the number 0 in i is
  // dropped.
  ob->set_var("s", "0");
  ob->save("/data/zeros", 0);
  return ({ lines_of("/data/zeros.o"), ({ "#/tests/data/save/saver.c", "s \"0\"" }) });
}

mixed *test_zeros_saved_on_request() {
  object ob = fresh();

  // The flag brings in zeros but not static variables, so ten lines follow the header.
  ob->save("/data/zeros_on", 1);
  return ({ lines_of("/data/zeros_on.o"),
            ({ "#/tests/data/save/saver.c", "base_int 0", "base_str 0", "shared_name 0", "i 0",
               "f 0", "s 0", "a 0", "m 0", "c 0", "ob 0" }) });
}

mixed *test_restore_clears_to_undefined() {
  object ob = fresh(), back = fresh();

  ob->set_var("s", "text");
  ob->save("/data/clears");
  back->set_var("i", 5);
  back->set_var("a", ({ 1 }));
  // A plain restore resets what the file lacks, and to an undefined zero, not to a stored 0.
  back->restore("/data/clears");
  return ({ ({ back->query_var("i"), back->query_undefined("i"), back->query_undefined("a"),
               back->query_var("s") }),
            ({ 0, 1, 1, "text" }) });
}

mixed *test_restore_keep() {
  object ob = fresh(), back = fresh();

  ob->set_var("s", "text");
  ob->save("/data/keep");
  back->set_var("i", 5);
  back->set_var("s", "old");
  // With 1 as second argument the clearing is skipped: i, which the file lacks, keeps its 5, while
  // s still takes the saved text.
  back->restore("/data/keep", 1);
  return ({ ({ back->query_var("i"), back->query_var("s") }), ({ 5, "text" }) });
}

mixed *test_static_inherit_untouched() {
  object back = fresh();

  // Written by hand because save would not produce these lines; the closing 1 overwrites the text
  // of an earlier run.
  write_file("/data/static.o", "#/tests/data/save/saver.c\nunder_static 3\nst 8\nbase_static 2\n", 1);
  back->set_under_static(12);
  back->set_var("st", 4);
  // Restore must neither take these values from the file nor clear the old ones: 12 and 4 survive,
  // and base_static stays 0 instead of becoming 2.
  back->restore("/data/static");
  return ({ ({ back->query_under_static(), back->query_var("st"), back->query_base()[1] }),
            ({ 12, 4, 0 }) });
}

mixed *test_file_names() {
  object ob = fresh();
  int *r = ({ });

  ob->set_var("i", 1);
  rm("/data/named.o");
  // Elements are evaluated from left to right, so each save is done before its file sizes are
  // read. A size of -1 means that there is no such file.
  r += ({ ob->save("/data/named.c"), file_size("/data/named.o") > 0, file_size("/data/named.c") });
  rm("/data/named.o");
  r += ({ ob->save("/data/named"), file_size("/data/named.o") > 0 });
  rm("/data/named.o");
  r += ({ ob->save("/data/named.o"), file_size("/data/named.o") > 0, file_size("/data/named.o.o") });
  r += ({ fresh()->restore("/data/named.c"), file_size("/data/named.o.tmp") });
  return ({ r, ({ 1, 1, -1, 1, 1, 1, 1, -1, 1, -1 }) });
}

mixed *test_refusals() {
  object ob = fresh();

  return ({ ({ catch(ob->save("/forbidden/x")), catch(ob->restore("/forbidden/x")),
               catch(ob->save("/secure/master")), catch(ob->save("/../outside")),
               file_size("/secure/master.o") }),
            ({ "*Denied write permission in save_object().\n",
               "*Denied read permission in restore_object().\n",
               "*Denied write permission in save_object().\n",
               "*Denied write permission in save_object().\n", -1 }) });
}

mixed *test_missing_or_empty_file() {
  object back = fresh();
  int r1, r2;

  back->set_var("i", 5);
  write_file("/data/empty.o", "", 1);
  r1 = back->restore("/data/none");
  r2 = back->restore("/data/empty");
  // Both calls return 0 without an error, and i keeps its 5: the clearing seen in
  // test_restore_clears_to_undefined happens only when there is something to restore.
  return ({ ({ r1, r2, back->query_var("i") }), ({ 0, 0, 5 }) });
}

mixed *test_string_escapes() {
  object ob = fresh(), back = fresh();

  ob->set_var("s", "\"\\\n");
  ob->save("/data/escapes");
  back->restore("/data/escapes");
  // Quote and backslash each get a backslash in front, and the newline is stored as a carriage
  // return. That keeps the value on one line of the file, where index 1 finds it whole.
  return ({ ({ lines_of("/data/escapes.o")[1], back->query_var("s") }),
            ({ "s \"\\\"\\\\\r\"", "\"\\\n" }) });
}

mixed *test_carriage_return_comes_back_as_newline() {
  object ob = fresh(), back = fresh();

  // A saved newline also becomes a carriage return, so restore cannot tell the two apart, and a
  // real carriage return is lost on the round trip.
  ob->set_var("s", "a\rb");
  ob->save("/data/cr");
  back->restore("/data/cr");
  return ({ back->query_var("s"), "a\nb" });
}

mixed *test_objects_saved_as_nothing() {
  object ob = fresh(), back = fresh();

  ob->set_var("a", ({ this_object(), allocate_buffer(2), (: fresh :) }));
  ob->set_var("m", ([ "o" : this_object() ]));
  ob->save("/data/objects");
  back->restore("/data/objects");
  // A value without a saved form leaves an empty place before its comma. The places keep the array
  // at three elements when it is read back, with 0 in each.
  return ({ ({ lines_of("/data/objects.o")[1..], back->query_var("a"), back->query_var("m")["o"] }),
            ({ ({ "a ({,,,})", "m ([\"o\":,])" }), ({ 0, 0, 0 }), 0 }) });
}

mixed *test_int_extremes() {
  object ob = fresh(), back = fresh();

  // Written as a subtraction because 2147483648 on its own is beyond a 32-bit int.
  ob->set_var("i", -2147483647 - 1);
  ob->set_var("a", ({ 2147483647, -1 }));
  ob->save("/data/ints");
  back->restore("/data/ints");
  return ({ ({ lines_of("/data/ints.o")[1..], back->query_var("i"), back->query_var("a") }),
            ({ ({ "i -2147483648", "a ({2147483647,-1,})" }), -2147483647 - 1, ({ 2147483647, -1 }) }) });
}

mixed *test_floats() {
  object ob = fresh(), back = fresh();

  ob->set_var("f", 10000000000.0);
  // Six significant digits are written: -0.125 becomes -0.125000 and 100000.0 becomes 100000. with
  // a bare dot. The values chosen survive that rounding, so the exact comparison below holds.
  ob->set_var("a", ({ -0.125, 100000.0 }));
  ob->save("/data/floats");
  back->restore("/data/floats");
  return ({ ({ lines_of("/data/floats.o")[1..], back->query_var("f"), back->query_var("a") }),
            ({ ({ "f 1.00000e+10", "a ({-0.125000,100000.,})" }), 10000000000.0, ({ -0.125, 100000.0 }) }) });
}

// Each row: the lines after the header, then the variable read back and
// its expected value.
mixed *line_rows = ({
  ({ "i 12abc", "i", 12 }),
  ({ "i abc", "i", 0 }),
  ({ "# a comment\ni 4\n# another", "i", 4 }),
  ({ "unknown 5\ni 6", "i", 6 }),
  ({ "i 1\ni 2", "i", 2 }),
  ({ "s \"no end", "s", "*restore_object(): Illegal string format while restoring s.\n" }),
  ({ "nospace", "i", "*restore_object(): Illegal file format.\n" }),
  ({ "i 1\n\ni 2", "i", "*restore_object(): Illegal file format.\n" }),
  ({ sprintf("%'x'100s 1", ""), "i", "*restore_object(): Illegal file format.\n" }),
  ({ sprintf("%'x'99s 1\ni 3", ""), "i", 3 })
});

mixed *test_line_table() {
  mixed *got = ({ }), *want = ({ });

  foreach (mixed *row in line_rows) {
    object back = fresh();
    mixed err;

    write_file("/data/lines.o", "#/tests/data/save/saver.c\n" + row[0] + "\n", 1);
    err = catch(back->restore("/data/lines"));
    // catch gives 0 when restore succeeds, so the third column of a row can hold either an error
    // text or a value.
    got += ({ err ? err : back->query_var(row[1]) });
    want += ({ row[2] });
  }
  return ({ got, want });
}

mixed *test_format_errors() {
  string *texts = ({ "a ({1,2", "m ([1:2,", "m ([1,2])", "s \"abc", "i -x", "a (x", "c (/1,", "f 1.e5" });
  mixed *got = ({ });

  // Some texts are near misses of valid ones: "i -x" is refused though "i abc" reads as 0 in
  // line_rows, and "f 1.e5" is refused though test_floats reads back 100000. with nothing after
  // the dot.
  foreach (string text in texts) {
    write_file("/data/bad.o", "#/tests/data/save/saver.c\n" + text + "\n", 1);
    got += ({ catch(fresh()->restore("/data/bad")) });
  }
  return ({ got, ({ "*restore_object(): Illegal array format while restoring a.\n",
                    "*restore_object(): Illegal mapping format while restoring m.\n",
                    "*restore_object(): Illegal mapping format while restoring m.\n",
                    "*restore_object(): Illegal string format while restoring s.\n",
                    "*restore_object(): Illegal numeric format while restoring i.\n",
                    "*restore_object(): Illegal general format while restoring a.\n",
                    "*restore_object(): Illegal class format while restoring c.\n",
                    "*restore_object(): Illegal numeric format while restoring f.\n" }) });
}

mixed *test_nesting_limit() {
  object deep = clone_object("/tests/data/save/deep");
  mixed r100, r101;

  deep->nest(100);
  r100 = deep->save("/data/deep100");
  deep->nest(101);
  r101 = catch(deep->save("/data/deep101"));
  // One level past the limit is an error, and then neither the file nor its temporary copy may
  // exist. The length test shows that the 100 levels were really written.
  return ({ ({ r100, strlen(read_file("/data/deep100.o")) > 400, r101,
               file_size("/data/deep101.o"), file_size("/data/deep101.o.tmp") }),
            ({ 1, 1, "*Mappings and/or arrays nested too deep (100) for save_object\n", -1, -1 }) });
}

mixed *test_failed_save_keeps_old_file() {
  object deep = clone_object("/tests/data/save/deep");
  string before;

  deep->nest(3);
  deep->save("/data/kept");
  before = read_file("/data/kept.o");
  // 150 levels exceed the limit of 100, so the next save fails while a good file exists. Its text
  // was read first to show that it stays unchanged.
  deep->nest(150);
  catch(deep->save("/data/kept"));
  return ({ ({ read_file("/data/kept.o") == before, file_size("/data/kept.o.tmp") }), ({ 1, -1 }) });
}

mixed *test_stale_temp_file_not_written_through() {
  object ob = fresh();

  write_file("/data/victim", "precious\n", 1);
  rm("/data/stale.o.tmp");
  // The temporary name is now a second name of the victim file, and a save that wrote into it in
  // place would overwrite "precious". The rm above is needed because link does not replace an
  // existing name.
  link("/data/victim", "/data/stale.o.tmp");
  ob->set_var("i", 1);
  return ({ ({ ob->save("/data/stale"), read_file("/data/victim"), file_size("/data/stale.o.tmp") }),
            ({ 1, "precious\n", -1 }) });
}

mixed *test_destructed_object_saves_nothing() {
  object ob = fresh();
  int r = ob->save_after_destruct("/data/destructed");

  return ({ ({ r, file_size("/data/destructed.o") }), ({ 0, -1 }) });
}

mixed *test_redirected_by_master() {
  object ob = fresh(), back = fresh();

  ob->set_var("i", 42);
  ob->save("/redirect");
  back->restore("/redirect");
  // Neither call names /data/redirected.o, yet the 42 is found there; restore has to follow the
  // same mapping as save to bring it back.
  return ({ ({ lines_of("/data/redirected.o")[1], back->query_var("i") }), ({ "i 42", 42 }) });
}
