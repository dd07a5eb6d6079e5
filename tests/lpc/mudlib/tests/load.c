// Loading objects from source.
inherit "/std/test";

void create() {
  area = "load";
  cases = ({ "plain", "same_object_for_both_spellings", "inherit_loads_base_first",
             "missing_file", "compile_error_text", "compile_error_log_file",
             "consecutive_slashes", "inherit_self", "inherit_missing", "valid_object_refuses",
             "refused_leaves_nothing", "find_without_load", "file_name", "simul_efun",
             "illegal_path", "inherit_chain_within_limit", "inherit_chain_too_deep",
             "simul_efun_stands_for_efun", "efun_override_asks_master", "efun_override_refused", "long_name_refused",
             "illegal_path_forms", "names_beginning_with_dots" });
}

mixed *test_plain() { return ({ load_object("/tests/data/plain")->value(), 42 }); }

// The leading slash and the ending ".c" are both optional, and the two spellings must lead to one
// object, not to two copies of the file.
mixed *test_same_object_for_both_spellings() {
  return ({ load_object("tests/data/plain") == load_object("/tests/data/plain.c"), 1 });
}

// Only the child is asked for; that the base can be found afterwards shows that it was loaded on
// the way.
mixed *test_inherit_loads_base_first() {
  object child = load_object("/tests/data/child");
  return ({ ({ child->value(), objectp(find_object("/tests/data/base")) }), ({ 11, 1 }) });
}

// A missing file is no error: load_object gives 0 and so does the catch. Compare
// test_inherit_missing, where the missing file is an inherited one and the load fails with an
// error.
mixed *test_missing_file() {
  return ({ ({ load_object("/tests/data/nothing_here"), catch(load_object("/tests/data/nothing_here")) }),
            ({ 0, 0 }) });
}

mixed *test_compile_error_text() {
  mixed err, *log;

  // Clearing first makes log[0] the entry of this load. An entry holds the file name at 0 and the
  // message at 1; the caught error names only the object, while line and cause reach the master's
  // log.
  master()->clear_compile_log();
  err = catch(load_object("/tests/data/broken"));
  log = master()->query_compile_log();
  // With an empty log the 0 gives a plain mismatch instead of an index error that would hide err.
  return ({ ({ err, sizeof(log) ? log[0][1] : 0 }),
            ({ "*Error in loading object '/tests/data/broken'\n",
               "tests/data/broken.c line 2: Undefined variable 'missing_variable'\n" }) });
}

mixed *test_compile_error_log_file() {
  mixed *log;

  master()->clear_compile_log();
  catch(load_object("/tests/data/broken"));
  log = master()->query_compile_log();
  return ({ sizeof(log) ? log[0][0] : 0, "tests/data/broken.c" });
}

mixed *test_consecutive_slashes() {
  return ({ catch(load_object("/tests//data/plain")),
            "*Filenames with consecutive /'s in them aren't allowed (/tests//data/plain).\n" });
}

mixed *test_inherit_self() {
  return ({ catch(load_object("/tests/data/self")), "*Illegal to inherit self.\n" });
}

mixed *test_inherit_missing() {
  return ({ catch(load_object("/tests/data/orphan")),
            "*Inherited file '/tests/data/nonexistent' does not exist!\n" });
}

mixed *test_valid_object_refuses() {
  return ({ catch(load_object("/tests/data/refused")),
            "*master object: valid_object() denied permission to load '/tests/data/refused'.\n" });
}

// Loads the file again itself, so the result does not depend on test_valid_object_refuses having
// run before.
mixed *test_refused_leaves_nothing() {
  catch(load_object("/tests/data/refused"));
  return ({ find_object("/tests/data/refused"), 0 });
}

mixed *test_find_without_load() {
  // The initializers run from left to right, so before is looked up ahead of the load. It is 0
  // only as long as nothing else loads plain2 earlier, which is why no other test here uses that
  // file.
  object before = find_object("/tests/data/plain2"), loaded = load_object("/tests/data/plain2");
  return ({ ({ before, objectp(loaded), find_object("/tests/data/plain2") == loaded }),
            ({ 0, 1, 1 }) });
}

mixed *test_file_name() {
  return ({ ({ file_name(load_object("/tests/data/plain")), file_name(this_object()) }),
            ({ "/tests/data/plain", "/tests/load" }) });
}

mixed *test_simul_efun() { return ({ ({ sq(7), greeting("you") }), ({ 49, "hello you" }) }); }

// A "." component and a '#' would give a second object of a file, or one
// that looks like a clone; the test script writes /tests/data/odd#0.c.
mixed *test_illegal_path_forms() {
  // The first path has no leading slash, yet its message shows '/./tests/data/plain': the slash is
  // added before the path is checked.
  string *paths = ({ "./tests/data/plain", "/tests/./data/plain", "/tests/data/odd#0" });
  mixed *got = ({ });

  // Each path gives a pair of error text and lookup, so a refused name must also leave no object
  // behind under that name.
  foreach (string path in paths)
    got += ({ ({ catch(load_object(path)), find_object(path) }) });
  return ({ got, ({ ({ "*Illegal path name '/./tests/data/plain'.\n", 0 }),
                    ({ "*Illegal path name '/tests/./data/plain'.\n", 0 }),
                    ({ "*Illegal path name '/tests/data/odd#0'.\n", 0 }) }) });
}

// Written by the test script as well.
mixed *test_names_beginning_with_dots() {
  // Only a component that is exactly "." or ".." is refused; names that merely begin with dots
  // load like others.
  return ({ ({ load_object("/tests/data/.plan")->value(), load_object("/tests/data/..dots")->value() }),
            ({ 1, 2 }) });
}

// The path would lead back to the existing plain.c, but a ".." component is refused wherever it
// leads.
mixed *test_illegal_path() {
  return ({ catch(load_object("/tests/../tests/data/plain")),
            "*Illegal path name '/tests/../tests/data/plain'.\n" });
}

// The chains are written by the test script: c0 inherits c1 inherits ...
mixed *test_inherit_chain_within_limit() {
  return ({ load_object("/tests/fits/c0")->level(), 0 });
}

// Counting from c0, c30 is the 31st file of the chain and the first past the limit of 30. The
// error ends the loads of all its heirs too, so c0 cannot be found either.
mixed *test_inherit_chain_too_deep() {
  return ({ ({ catch(load_object("/tests/deep/c0")), find_object("/tests/deep/c0") }),
            ({ "*Inherit chain too deep: > 30 when trying to load 'tests/deep/c30'.\n", 0 }) });
}

mixed *test_simul_efun_stands_for_efun() {
  return ({ load_object("/tests/data/override_allowed")->simul(), "C:x" });
}

mixed *test_efun_override_asks_master() {
  mixed *asked;

  // Makes sure the master has been asked even when this test runs alone. The record is not cleared
  // first, since an object that is already loaded is not compiled again and would not ask a second
  // time.
  load_object("/tests/data/override_allowed");
  asked = master()->query_override_requests();
  return ({ sizeof(asked) ? asked[0] : 0,
            ({ "/tests/data/override_allowed", "capitalize", "/tests/data/override_allowed.c" }) });
}

// A refused override is a compile error, so as in test_compile_error_text the reason stands in the
// log and not in the caught error.
mixed *test_efun_override_refused() {
  mixed err, *log;

  master()->clear_compile_log();
  err = catch(load_object("/tests/data/override_denied"));
  log = master()->query_compile_log();
  return ({ ({ err, sizeof(log) ? log[0][1] : 0 }),
            ({ "*Error in loading object '/tests/data/override_denied'\n",
               "tests/data/override_denied.c line 1: Invalid simulated efunction override\n" }) });
}

// A name too long for the loader is refused, not cut to a shorter file name.
mixed *test_long_name_refused() {
  // The format pads with 'a' to a width of 300; with the 7 characters of "/tests/" the name has
  // 307, well past the 199 allowed.
  string name = "/tests/" + sprintf("%'a'300s", "");
  return ({ ({ catch(load_object(name)), find_object(name) }),
            ({ "*File name too long: at most 199 characters (" + name + ").\n", 0 }) });
}
