// Run by the swap test with a "time to swap" of one second: once the first
// sweep has swapped an idle object out, its swap file is overwritten in
// place and the object is called.  The driver must stop with its fatal message.
inherit "/std/test";

#define IDLE_USEC 2300000

object idle;

void create() { area = "swap_damaged"; }

void run() {
  idle = load_object("/tests/data/sw_idle");
  call_out("damage", 0);
  busy_for(IDLE_USEC);
}

void damage() {
  foreach (string name in get_dir("/log/"))
    if (name[0..4] == "swap.")
      write_bytes("/log/" + name, 0, repeat_string("x", file_size("/log/" + name)));
  idle->query();
  debug_message("FAIL swap_damaged: the program ran");
}
