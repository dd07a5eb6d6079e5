// Driver statistics: the short and verbose mud_status reports, memory_info
// and memory_summary over known values, the object dump file, rusage,
// debug_info, malloc_status, lpc_info and reclaim_objects.  Figures that
// depend on the machine are checked by the shape of their lines.
inherit "/std/test";

#define SIZER "/tests/data/st_sizer"
#define DUMP "/log/obj_dump"

void create() {
  area = "stats";
  cases = ({ "short_status_lines", "short_status_total", "verbose_status_sections",
             "value_sizes", "memory_info_errors", "memory_summary_shares", "malloc_status",
             "dump_lines", "dump_errors", "rusage_keys", "debug_info_flags",
             "debug_info_list_position", "debug_info_program", "debug_info_variables",
             "debug_info_errors", "lpc_info_header", "reclaim_counts", "reclaim_depth" });
}

object sizer(mixed a, mixed b) {
  object o = clone_object(SIZER);
  o->set(a, b);
  return o;
}

// The label of each line of a report, up to its first digit.
string *labels(string text) {
  string *out = ({ });
  foreach (string line in explode(text, "\n")) {
    // i stops at the first digit, or at the end of a line without one, such as the row of dashes.
    // Only spaces are then trimmed, so the tabs stay part of the label.
    int i = 0;
    while (i < strlen(line) && (line[i] < '0' || line[i] > '9')) i++;
    while (i > 0 && line[i - 1] == ' ') i--;
    out += ({ line[0..i - 1] });
  }
  return out;
}

mixed *test_short_status_lines() {
  return ({ labels(mud_status()),
            ({ "Sentences:\t\t\t", "Objects:\t\t\t", "Prog blocks:\t\t\t", "Arrays:\t\t\t\t",
               "Mappings:\t\t\t", "Mappings(nodes):\t\t", "Interactives:\t\t\t",
               "Obj table overhead:\t\t", "All strings:\t\t\t", "call out:\t\t\t",
               "\t\t\t\t\t --------", "Total:\t\t\t\t\t" }) });
}

mixed *test_short_status_total() {
  // Both totals are taken back to back, before explode allocates arrays that would count into a
  // later figure.
  int silent = memory_info();
  string text = mud_status(0);
  string *lines = explode(text, "\n");
  int objects, object_bytes, total, users, user_bytes, sum, n, b;
  // %d skips the tabs between the label and its figure. The indexes rely on the line order checked
  // in test_short_status_lines.
  sscanf(lines[1], "Objects:%d %d", objects, object_bytes);
  sscanf(lines[6], "Interactives:%d %d", users, user_bytes);
  sscanf(lines[<1], "Total:%d", total);
  // Every figure of the first seven lines (but the node count) and of the
  // sections counts into the total.
  foreach (int i in ({ 0, 1, 2, 3, 4, 6, 7, 8, 9 })) {
    string rest;
    // Label, count and bytes make at least three matches; a line with a single figure gives two
    // and adds nothing.
    if (sscanf(lines[i], "%s:%d %d%s", rest, n, b, rest) >= 3) sum += b;
  }
  return ({ ({ objects == sizeof(objects()), users, user_bytes, total >= sum, total == silent }),
            ({ 1, 0, 0, 1, 1 }) });
}

mixed *test_verbose_status_sections() {
  string *lines = explode(mud_status(1), "\n");
  string *want = ({ "Open-file-test succeeded.", "add_message statistics",
                    "Hash table of living objects:", "Function cache information",
                    "Swap information:", "No swap file", "Object name hash table status:",
                    "Heart beat information:", "All strings:", "Call out information:" });
  int in_order = 1;
  // Each heading becomes its line index, or -1 if it is missing. The order check alone would not
  // notice an absent first heading, as -1 lies below any position, so the result also looks for -1
  // in at.
  int *at = map(want, (: member_array($1, $(lines)) :));
  string cwd;
  sscanf(lines[1], "current working directory: %s", cwd);
  for (int i = 1; i < sizeof(at); i++)
    if (at[i] <= at[i - 1]) in_order = 0;
  // Each section from the living names on follows an empty line; so does
  // the add_message section, after the working directory.
  foreach (int i in ({ 1, 2, 3, 4, 6, 7, 8, 9 }))
    if (at[i] < 1 || lines[at[i] - 1] != "") in_order = 0;
  return ({ ({ in_order, member_array(-1, at), sizeof(cwd) > 0,
               file_size(".tesmo_test_file"), sizeof(filter(lines, (: $1[0..5] == "Total:" :))) }),
            ({ 1, -1, 1, -1, 0 }) });
}

mixed *test_value_sizes() {
  object zero = sizer(0, 0);
  int base = memory_info(zero);
  mixed *cases = ({ "abcd", ({ 1, 2 }), ([ 1 : 2 ]), allocate_buffer(3), ({ "ab" }),
                    zero->functional(), zero->local_pointer(), 7, 1.5, this_object() });
  // Each value sits in a new clone, so subtracting base leaves its own cost: "abcd" is 4
  // characters and a terminator, 5; ({ 1, 2 }) is 4 + 2 * 8 = 20; ({ "ab" }) is 4 + 8 + 3 = 15.
  // Numbers and object references fit in the variable itself and add 0.
  mixed *got = map(cases, (: memory_info(sizer($1, 0)) - $(base) :));
  return ({ got, ({ 5, 20, 36, 14, 15, 28, 14, 0, 0, 0 }) });
}

mixed *test_memory_info_errors() {
  // A mixed variable lets the wrong type past the compiler, so the error comes from the call
  // itself. The slice below keeps the first 33 characters, the first line of the message with its
  // newline.
  mixed not_object = "x";
  return ({ ({ catch(memory_info(not_object))[0..32], memory_info(this_object()) > memory_info(sizer(0, 0)) }),
            ({ "*Bad argument 1 to memory_info()\n", 1 }) });
}

mixed *test_memory_summary_shares() {
  // Clones from earlier cases may still hold values, so only the growth over this snapshot is
  // compared. Without an entry for the program it starts from zero.
  mapping before = memory_summary()["tests/data/st_sizer.c"] || ([ "v" : 0, "w" : 0 ]);
  object a = sizer(({ 1, 2 }), 5), b = sizer(({ 1, 2 }), 6);
  mapping m = memory_summary(), sizes = m["tests/data/st_sizer.c"];
  // An array of two numbers: (4 + 8 + 8) / 1 + 8; a number: 8.
  return ({ ({ sort_array(keys(sizes), 1), sizes["v"] - before["v"], sizes["w"] - before["w"],
               mapp(m["tests/stats.c"]) }),
            ({ ({ "v", "w" }), 28 + 28, 16, 1 }) });
}

mixed *test_malloc_status() { return ({ malloc_status(), "Using system malloc.\n" }); }

mixed *test_dump_lines() {
  object room = sizer(0, 0), thing = sizer(0, 0);
  string *lines, line, name, env, state;
  int size, refs, zero;
  string hb;
  // The heart beat and the move give the hb and env fields something to show: HB and the name of
  // room.
  thing->beat(1);
  thing->move_to(room);
  rm(DUMP);
  dumpallobj(DUMP);
  lines = explode(read_file(DUMP), "\n");
  // File names are dumped without the leading slash. The space at the end keeps a clone number
  // such as 1 from also matching 12.
  name = file_name(thing)[1..] + " ";
  line = filter(lines, (: $1[0..strlen($(name)) - 1] == $(name) :))[0];
  sscanf(line, "%s %d ref %d %s %s (%d)%s", name, size, refs, hb, env, zero, state);
  return ({ ({ sizeof(lines) == sizeof(objects()), strlen(line[0..19]), name, size == memory_info(thing),
               hb, env, zero, state, sizeof(filter(lines, (: $1[0] == '/' :))) }),
            ({ 1, 20, file_name(thing)[1..], 1, "HB", file_name(room)[1..], 0, " ", 0 }) });
}

mixed *test_dump_errors() {
  return ({ ({ catch(dumpallobj("/forbidden/dump")), catch(dumpallobj("/no/such/dir/dump")) }),
            ({ "*Invalid path '/forbidden/dump' for writing.\n",
               "*Unable to open '/no/such/dir/dump' for writing.\n" }) });
}

mixed *test_rusage_keys() {
  mapping r = rusage();
  return ({ ({ sort_array(keys(r), 1), r["utime"] >= 0, r["maxrss"] > 0 }),
            ({ sort_array(({ "utime", "stime", "maxrss", "ixrss", "idrss", "isrss", "minflt",
                             "majflt", "nswap", "inblock", "oublock", "msgsnd", "msgrcv",
                             "nsignals", "nvcsw", "nivcsw" }), 1), 1, 1 }) });
}

// The object after ob in the object list: the one made before it.
object previous_clone(object ob) {
  object *all = objects();
  // The list runs from newest to oldest, so one place further on is the older neighbour. The
  // oldest object has none, and asking for it would index past the end.
  return all[member_array(ob, all) + 1];
}

mixed *test_debug_info_flags() {
  object o = sizer(0, 0);
  string *lines = explode(debug_info(0, o), "\n");
  return ({ lines[0..10] + lines[14..16],
            ({ "O_HEART_BEAT      : FALSE", "O_IS_WIZARD       : FALSE",
               "O_ENABLE_COMMANDS : FALSE", "O_CLONE           : TRUE",
               "O_VIRTUAL         : FALSE", "O_DESTRUCTED      : FALSE",
               "O_SWAPPED         : FALSE", "O_ONCE_INTERACTIVE: FALSE",
               "O_RESET_STATE     : FALSE", "O_WILL_CLEAN_UP   : FALSE",
               "O_WILL_RESET: TRUE", "swap_num    : -1",
               "name        : '" + file_name(o) + "'",
               "next_all    : OBJ(" + file_name(previous_clone(o)) + ")" }) });
}

mixed *test_debug_info_list_position() {
  object a = sizer(0, 0), b = sizer(0, 0);
  // b is the newer clone and so heads the list, with a just behind it at position 1. An object
  // made between the clones and these calls would shift both.
  string *la = explode(debug_info(0, a), "\n"), *lb = explode(debug_info(0, b), "\n");
  return ({ ({ la[<2..], lb[<1] }),
            ({ ({ "Previous object in object list: OBJ(" + file_name(b) + ")",
                  "position in object list:1" }),
               "This object is the head of the object list." }) });
}

mixed *test_debug_info_program() {
  string *lines = explode(debug_info(1, sizer(0, 0)), "\n");
  return ({ ({ labels(implode(lines, "\n")), lines[1] }),
            ({ ({ "program ref's", "Name /tests/data/st_sizer.c", "program size",
                  "runtime function table", "compiler function table", "num strings",
                  "num vars", "num inherits", "total size" }),
               "Name /tests/data/st_sizer.c" }) });
}

mixed *test_debug_info_variables() {
  return ({ ({ debug_info(2, sizer(5, "x")), debug_info(2, sizer(({ 1 }), 0)) }),
            ({ "v: 5\nw: \"x\"\n", "v: ({ /* sizeof() == 1 */\n    1\n  })\nw: 0\n" }) });
}

mixed *test_debug_info_errors() {
  // The cases above use kinds 0, 1 and 2; 3 is out of range.
  return ({ catch(debug_info(3, this_object())), "*Bad argument 1 to debug_info()\n" });
}

mixed *test_lpc_info_header() {
  return ({ lpc_info(), sprintf("%30s  Loaded  Using compiled program\n", "Program") });
}

mixed *test_reclaim_counts() {
  object victim = sizer(0, 0), keeper = sizer(0, 0);
  mapping m;
  // References to objects destructed in earlier cases are cleared first, so that the count below
  // covers victim alone.
  reclaim_objects();
  // Four references go in: two in the array, one of them nested, and two in the mapping, as a key
  // and in the array under "k". Reclaiming turns array elements into 0 but drops the whole entry
  // whose key is gone, leaving "k".
  keeper->set(({ 1, victim, ({ victim }) }), ([ victim : 1, "k" : ({ victim }) ]));
  destruct(victim);
  m = keeper->query_w();
  return ({ ({ reclaim_objects(), keys(keeper->query_w()), keeper->query_v(), reclaim_objects() }),
            ({ 4, ({ "k" }), ({ 1, 0, ({ 0 }) }), 0 }) });
}

// Values nested deeper than 25 levels are left alone.
mixed nest(mixed v, int levels) {
  for (int i = 0; i < levels; i++) v = ({ v });
  return v;
}

mixed *test_reclaim_depth() {
  object victim = sizer(0, 0), shallow = sizer(0, 0), deep = sizer(0, 0);
  reclaim_objects();
  // With a limit of 25 levels, the victim 10 arrays down is found and the one 30 down is not, so
  // the count is 1 and not 2.
  shallow->set(nest(victim, 10), 0);
  deep->set(nest(victim, 30), 0);
  destruct(victim);
  return ({ reclaim_objects(), 1 });
}
