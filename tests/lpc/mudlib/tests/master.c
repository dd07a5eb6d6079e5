// Destructing the master object: a replacement is loaded first, and the old
// master stays when the replacement cannot be loaded.
inherit "/std/test";

void create() {
  area = "master";
  cases = ({ "refused_copy_keeps_old_master", "refused_copy_leaves_one_master",
             "failed_copy_leaves_one_master", "failed_copy_leaves_one_simul_efun_object",
             "destruct_loads_new_master", "new_master_has_root_ids", "new_master_answers",
             "destruct_simul_efun_object" });
}

// The old master itself is asked about its replacement, so the flag set on it turns its own
// destruct() into an error.
mixed *test_refused_copy_keeps_old_master() {
  object old = master();
  mixed err;

  old->set_refuse_copy(1);
  err = catch(destruct(old));
  // The same object stays master, so a flag left set would refuse the new copy in the later cases
  // too.
  old->set_refuse_copy(0);
  return ({ ({ err, master() == old, objectp(old) }),
            ({ "*master object: valid_object() denied permission to load '/secure/master'.\n", 1, 1 }) });
}

// Makes no attempt of its own; a count of 2 would show a refused copy left behind.
mixed *test_refused_copy_leaves_one_master() {
  return ({ ({ find_object("/secure/master") == master(), sizeof(children("/secure/master")) }),
            ({ 1, 1 }) });
}

// The copy whose create() fails is gone with the failure: the old object
// alone has the name, and destructing it later works.
mixed *vital_copy_fails(string file) {
  object old = find_object(file), marker = load_object("/tests/data/no_vital_copy");
  mixed err = catch(destruct(old));

  // Removed before any result is read, so the failure the marker brings about ends with this one
  // destruct().
  destruct(marker);
  return ({ err, find_object(file) == old, sizeof(children(file)) });
}

mixed *test_failed_copy_leaves_one_master() {
  return ({ vital_copy_fails("/secure/master") + ({ master() == find_object("/secure/master") }),
            ({ "*no new master now\n", 1, 1, 1 }) });
}

// sq() comes from the simul_efun object, so the 9 shows that the old one still answers calls.
mixed *test_failed_copy_leaves_one_simul_efun_object() {
  return ({ vital_copy_fails("/secure/simul_efun") + ({ sq(3) }),
            ({ "*no new simul_efun object now\n", 1, 1, 9 }) });
}

// A variable holding a destructed object reads as 0, hence the expected 0 for old; fresh is
// fetched only after the destruct.
mixed *test_destruct_loads_new_master() {
  object old = master(), fresh;

  destruct(old);
  fresh = master();
  return ({ ({ objectp(fresh), old, find_object("/secure/master") == fresh,
               sizeof(children("/secure/master")) }),
            ({ 1, 0, 1, 1 }) });
}

mixed *test_new_master_has_root_ids() {
  return ({ ({ getuid(master()), geteuid(master()) }), ({ "Root", "Root" }) });
}

// Puts two decisions to the current master: the uid of a loaded object, and leave to load one.
mixed *test_new_master_answers() {
  object ob = load_object("/u/alice/thing");

  return ({ ({ getuid(ob), catch(load_object("/tests/data/refused")) }),
            ({ "alice", "*master object: valid_object() denied permission to load '/tests/data/refused'.\n" }) });
}

mixed *test_destruct_simul_efun_object() {
  object old = find_object("/secure/simul_efun"), fresh;

  destruct(old);
  fresh = find_object("/secure/simul_efun");
  return ({ ({ old, objectp(fresh), sq(6), greeting("again"),
               load_object("/tests/data/uses_simul")->value() }),
            ({ 0, 1, 36, "hello again", 49 }) });
}
