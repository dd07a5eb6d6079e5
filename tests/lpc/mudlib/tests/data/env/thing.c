// A configurable object for the environment, command and message tests: it
// answers to its ids, can live, records its init calls in the shared log,
// keeps what it hears, and moves or stays when its environment goes.
#define LOG "/tests/data/env/log"

string name = "thing";
string *ids = ({ });
string *heard = ({ });
object kick_to;       // init sends the meeting living object there
int stays;            // move_or_destruct does not move
int fragile;          // destructs itself on hearing anything
object doomed;        // destructed by this object's init
mixed *actions = ({ });  // ({ function, verb, flags }) given at init
mixed *calls = ({ });

void setup(string n, int live) {
  name = n;
  ids = ({ n });
  if (live) enable_commands();
}
string query_name() { return name; }
void set_ids(string *list) { ids = list; }
int id(string s) { return member_array(s, ids) >= 0; }
void set_kick_to(object ob) { kick_to = ob; }
void set_doomed(object ob) { doomed = ob; }
void set_stays(int on) { stays = on; }
void set_actions(mixed *list) { actions = list; }
mixed *query_calls() { return calls; }

void init() {
  object who = this_player();

  LOG->add(name + " init by " + (who ? who->query_name() : "none"));
  for (int i = 0; i < sizeof(actions); i++) add_action(actions[i][0], actions[i][1], actions[i][2]);
  if (kick_to && who && environment(who) == environment()) who->do_move(kick_to);
  if (doomed) destruct(doomed);
}

void set_fragile(int on) { fragile = on; }
void catch_tell(string s) {
  heard += ({ s });
  if (fragile) destruct(this_object());
}
void receive_message(mixed cls, string s) { heard += ({ cls + ":" + s }); }
string *query_heard() { return heard; }
void clear_heard() { heard = ({ }); }

void do_move(mixed dest) { move_object(dest); }
void live(int on) {
  if (on)
    enable_commands();
  else
    disable_commands();
}
int move_or_destruct(object dest) {
  LOG->add(name + " leaves for " + (dest ? dest->query_name() : "nowhere"));
  if (dest && !stays) move_object(dest);
  return 0;
}

// Run as this object.
int do_command(string cmd) { return command(cmd); }
mixed *query_commands() { return commands(); }
void do_say(string s, mixed exclude) {
  if (exclude)
    say(s, exclude);
  else
    say(s);
}
void do_shout(string s) { shout(s); }
object do_present(mixed what) { return present(what); }
mixed environment_after_destruct() {
  destruct(this_object());
  return catch(environment());
}

// Command functions.  Each records ({ function, verb, argument,
// argument undefined }).
void note(string fn, string arg) { calls += ({ ({ fn, query_verb(), arg, undefinedp(arg) }) }); }
int accept(string arg) {
  note("accept", arg);
  return 1;
}
int reject(string arg) {
  note("reject", arg);
  return 0;
}
int remove_and_reject(string arg) {
  note("remove_and_reject", arg);
  remove_action("remove_and_reject", query_verb());
  return 0;
}
int remove_and_accept(string arg) {
  note("remove_and_accept", arg);
  remove_action("remove_and_accept", query_verb());
  return 1;
}
int move_away_and_reject(string arg) {
  note("move_away_and_reject", arg);
  move_object(kick_to);
  return 0;
}
int forced_inner(string arg) {
  note("forced_inner", arg);
  return this_player()->do_command("wave");
}
function accept_pointer() { return (: accept :); }
