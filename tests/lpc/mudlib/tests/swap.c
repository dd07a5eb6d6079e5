// Swapping with a "time to swap" of one second: start-up is kept busy past
// it, so that the loop's first sweep finds the objects idle.  Then the
// swapped programs come back on use with their variables; shared programs,
// heart beats and the simul_efun object stay; line numbers are read back
// for an error's location.
inherit "/std/test";

#define DATA "/tests/data/"
#define IDLE_USEC 2300000
#define DUMP "/log/swap_dump"

// Carries the objects from start_later() to verify(), which runs later from a call_out.
mapping o = ([ ]);

void create() {
  area = "swap";
  later = ({ "swapped_out", "swap_stats", "swapped_back_in", "never_swapped",
             "line_numbers_read_back", "summary_reads_programs_back" });
}

// The clone is made before find_object() looks for its blueprint, since cloning is what loads it.
// The values given to idle are those that verify() expects back after the swap.
void start_later() {
  o["idle"] = load_object(DATA "sw_idle");
  o["idle"]->set(({ 1, ({ "two" }), ([ "three" : 3 ]) }), "text");
  o["clone"] = clone_object(DATA "sw_shared");
  o["shared"] = find_object(DATA "sw_shared");
  o["beat"] = load_object(DATA "sw_beat");
  call_out("verify", 0);
  busy_for(IDLE_USEC);
}

string flag_line(object ob, string flag) {
  foreach (string line in explode(debug_info(0, ob), "\n"))
    if (line[0..strlen(flag) - 1] == flag) return line[strlen(flag)..];
  return 0;
}

// Gives the last word of the object's line in the dump, or 0 if it has none. The space added to
// the name keeps a longer name with the same beginning from matching.
string dump_state(object ob) {
  string name = file_name(ob)[1..] + " ";
  rm(DUMP);
  dumpallobj(DUMP);
  foreach (string line in explode(read_file(DUMP), "\n"))
    if (line[0..strlen(name) - 1] == name) return explode(line, " ")[<1];
  return 0;
}

// Returns -1 if no line has the label, so that a missing line differs from a count of 0.
int status_figure(string label) {
  int n;
  foreach (string line in explode(mud_status(1), "\n"))
    if (sscanf(line, label + "%d", n) == 1) return n;
  return -1;
}

// The order of the reports matters. Whatever must be seen while the program is out comes before
// idle->query(), as that call brings it back.
void verify() {
  object idle = o["idle"];
  string *swap_lines = filter(explode(mud_status(1), "\n"),
                              (: $1[0..5] == "Progs " || $1[0..5] == "Freed " || $1 == "No swap file" :));
  report("swapped_out", ({ flag_line(idle, "O_SWAPPED         : "), debug_info(1, idle),
                           dump_state(idle), flag_line(find_object("/secure/simul_efun"), "O_SWAPPED         : ") }),
         ({ "TRUE", "Swapped\n", "SWAPPED(out)", "FALSE" }));
  report("swap_stats", ({ sizeof(swap_lines), swap_lines[0][0..20], status_figure("Progs swapped:") > 0,
                          swap_lines[1][0..20], status_figure("Linenum bytes:") > 0 }),
         ({ 2, "Progs swapped:       ", 1, "Freed bytes:         ", 1 }));
  // The elements are evaluated from left to right, so query() swaps the program in before its
  // flags are read.
  report("swapped_back_in", ({ sprintf("%O", idle->query()), flag_line(idle, "O_SWAPPED         : "), dump_state(idle),
                               flag_line(idle, "swap_num    : ") != "-1" }),
         ({ sprintf("%O", ({ ({ 1, ({ "two" }), ([ "three" : 3 ]) }), "text" })), "FALSE", "SWAPPED(in)", 1 }));
  report("never_swapped", map(({ o["shared"], o["clone"], o["beat"] }), (: flag_line($1, "swap_num    : ") :)),
         ({ "-1", "-1", "-1" }));
  {
    // Taken before fail(), because finding the line of that error reads the line numbers back and
    // must lower this figure.
    int before = status_figure("Linenum bytes:");
    mapping err;
    catch(idle->fail());
    err = master()->query_last_caught_error();
    report("line_numbers_read_back", ({ err["file"], err["line"], status_figure("Linenum bytes:") < before }),
           ({ "tests/data/sw_idle.c", 9, 1 }));
  }
  // memory_summary() has to run before the count is read: it brings the remaining programs in,
  // which leaves 0 swapped.
  report("summary_reads_programs_back", ({ sizeof(memory_summary()["tests/data/sw_idle.c"]),
                                           status_figure("Progs swapped:") }),
         ({ 2, 0 }));
}
