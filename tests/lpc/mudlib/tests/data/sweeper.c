// Seen by the sweep of the main loop: counts its resets and clean-ups and
// logs each; clean_up answers what the creation arguments say, and may
// destruct the object or fail instead.  (Any call into the object counts as
// use, so the test sets this up without calling it.)
int resets;
int *clean_args = ({ });
int answer;
string behaviour;

void create(int a, string how) {
  answer = a;
  behaviour = how || "";
}
void touch() {}
int *query() { return ({ resets, sizeof(clean_args) }); }
int *query_clean_args() { return clean_args; }

void reset() {
  resets++;
  debug_message("sweeper: reset " + file_name(this_object()));
}

int clean_up(int refs) {
  clean_args += ({ refs });
  debug_message("sweeper: clean_up " + file_name(this_object()));
  if (behaviour == "destruct") destruct(this_object());
  if (behaviour == "error") error("clean_up failure\n");
  return answer;
}
