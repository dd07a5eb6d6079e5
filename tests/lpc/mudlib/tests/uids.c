// User ids: creator_file decides, the backbone and root rules, seteuid,
// export_uid, and loading or cloning without an effective id.
inherit "/std/test";

// The tests share this object's effective id. One that gives it up must set it back to "Tests"
// before it returns, or later tests could not load or clone.
void create() {
  area = "uids";
  cases = ({ "own_ids", "master_ids", "creator_gives_ids", "backbone_takes_loader_euid",
             "same_creator_takes_loader_ids", "root_file_loaded_by_master", "clone_gets_ids",
             "creator_not_a_string", "seteuid_allowed", "seteuid_refused",
             "seteuid_bad_argument", "no_euid_cannot_load", "no_euid_cannot_clone",
             "seteuid_0_then_back", "export_uid_to_object_with_euid", "export_uid",
             "export_uid_without_euid", "geteuid_of_function_pointer" });
}

mixed *test_own_ids() { return ({ ({ getuid(), geteuid() }), ({ "Tests", "Tests" }) }); }

mixed *test_master_ids() {
  return ({ ({ getuid(master()), geteuid(master()) }), ({ "Root", "Root" }) });
}

mixed *test_creator_gives_ids() {
  object ob = load_object("/u/alice/thing");

  return ({ ({ getuid(ob), geteuid(ob) }), ({ "alice", "alice" }) });
}

mixed *test_backbone_takes_loader_euid() {
  object ob = load_object("/std/lib");

  return ({ ({ getuid(ob), geteuid(ob) }), ({ "Tests", "Tests" }) });
}

mixed *test_same_creator_takes_loader_ids() {
  object ob = load_object("/tests/data/plain");

  return ({ ({ getuid(ob), geteuid(ob) }), ({ "Tests", "Tests" }) });
}

// The master makes the call so that the loader has the id "Root"; a load from here would have
// "Tests" as its loader.
mixed *test_root_file_loaded_by_master() {
  object ob = master()->load_for_test("/secure/helper");

  return ({ ({ getuid(ob), geteuid(ob) }), ({ "Root", "Root" }) });
}

mixed *test_clone_gets_ids() {
  object ob = clone_object("/u/alice/thing");

  return ({ ({ getuid(ob), geteuid(ob) }), ({ "alice", "alice" }) });
}

// The find_object() call shows that the failed load leaves no object behind under that name.
mixed *test_creator_not_a_string() {
  return ({ ({ catch(load_object("/tests/data/nocreator/thing")),
               find_object("/tests/data/nocreator/thing") }),
            ({ "*Illegal object to load: return value of master::creator_file() was not a string.\n",
               0 }) });
}

mixed *test_seteuid_allowed() {
  int r = seteuid("Tests");

  return ({ ({ r, geteuid() }), ({ 1, "Tests" }) });
}

mixed *test_seteuid_refused() {
  int r = seteuid("Forbidden");

  return ({ ({ r, geteuid() }), ({ 0, "Tests" }) });
}

// An integer other than 0 is an error, while 0 is accepted and gives up the id.
mixed *test_seteuid_bad_argument() {
  return ({ catch(seteuid(3)),
            "*Bad argument 1 to seteuid()\n" });
}

mixed *test_no_euid_cannot_load() {
  object box = load_object("/u/bob/box");
  mixed err;

  // The box loads the file itself, because the id that counts is that of the object making the
  // call. It must be a file that is not loaded yet, since a loaded object would simply be found;
  // hence plain2 and not plain.
  box->drop_euid();
  err = catch(box->try_load("/tests/data/plain2"));
  return ({ ({ geteuid(box), err }), ({ 0, "*Can't load objects when no effective user.\n" }) });
}

mixed *test_no_euid_cannot_clone() {
  mixed err;

  // The catch lets the next seteuid() run although the clone fails.
  seteuid(0);
  err = catch(clone_object("/tests/data/plain"));
  seteuid("Tests");
  return ({ err, "*Object must call seteuid() prior to calling clone_object().\n" });
}

mixed *test_seteuid_0_then_back() {
  int a = seteuid(0), b;
  mixed mid = geteuid();

  b = seteuid("Tests");
  return ({ ({ a, mid, b, geteuid() }), ({ 1, 0, 1, "Tests" }) });
}

// The export is refused with 0 because ob still has an effective id, and its uid stays "alice".
mixed *test_export_uid_to_object_with_euid() {
  object ob = clone_object("/u/alice/thing");

  return ({ ({ export_uid(ob), getuid(ob) }), ({ 0, "alice" }) });
}

mixed *test_export_uid() {
  object box = clone_object("/u/bob/box");

  // The target must have no effective id to accept the export. Only its uid changes then; its
  // effective id stays 0.
  box->drop_euid();
  return ({ ({ export_uid(box), getuid(box), geteuid(box) }), ({ 1, "Tests", 0 }) });
}

mixed *test_export_uid_without_euid() {
  object box = clone_object("/u/bob/box");
  mixed err;

  // Here the caller lacks an id, and that is an error, not a result of 0.
  seteuid(0);
  err = catch(export_uid(box));
  seteuid("Tests");
  return ({ err, "*Illegal to export uid 0\n" });
}

// The pointer is made before its owner drops the id, yet gives 0: the owner's present id is read,
// not the one it had when the pointer was made.
mixed *test_geteuid_of_function_pointer() {
  object box = clone_object("/u/bob/box");
  function f = box->pointer();

  box->drop_euid();
  return ({ ({ geteuid(load_object("/u/alice/thing")->pointer()), geteuid(f) }), ({ "alice", 0 }) });
}
