// Run by the swap test with a "time to swap" of one second: once the first
// sweep has swapped an idle object out, its swap file is overwritten in
// place and the object is called.  The driver must stop with its fatal
// message.  With a "time to swap" of 0 there is no swap file and the call
// succeeds.
inherit "/std/test";

#define IDLE_USEC 2300000

object idle;

void create() { area = "swap_damaged"; }

void run() {
  idle = load_object("/tests/data/sw_idle");
  idle->set(({ }), "intact");
  call_out("damage", 0);
  busy_for(IDLE_USEC);
}

void damage() {
  string *files = filter(get_dir("/log/"), (: $1[0..4] == "swap." :));
  debug_message("swap_damaged: swap files " + sizeof(files));
  foreach (string name in files)
    write_bytes("/log/" + name, 0, repeat_string("x", file_size("/log/" + name)));
  debug_message("swap_damaged: called after the damage, got " + idle->query()[1]);
}
