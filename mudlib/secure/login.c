// The object a new connection first belongs to: it asks for a name and a
// password, creates new characters, and hands the connection to the body
// of the character (taking it over from an older connection if need be).
#include <globals.h>

#define MAX_TRIES 3

object body;       // the character being logged in, not yet in the world
string name;
string first_password;
int tries;

void enter(int is_new);

void ask_name() {
  write("By what name are you known? ");
  input_to("got_name");
}

void logon() {
  write("\n"
        "      *      L A N T E R N F O L D      *\n"
        "  a small village in the hills, run by Tesmo\n\n");
  ask_name();
}

// Names are 2 to 12 small letters.
int valid_name(string text) {
  if (sizeof(text) < 2 || sizeof(text) > 12) return 0;
  for (int i = 0; i < sizeof(text); i++)
    if (text[i] < 'a' || text[i] > 'z') return 0;
  return 1;
}

void got_name(string text) {
  object other;

  name = lower_case(text || "");
  if (name == "quit") {
    write("Goodbye.\n");
    destruct(this_object());
    return;
  }
  if (!valid_name(name)) {
    write("A name is 2 to 12 letters, a to z.\n");
    ask_name();
    return;
  }
  other = find_living(name);
  if (other && base_name(other) != PLAYER_OB) {
    write("That name belongs to someone who lives here already.\n");
    ask_name();
    return;
  }
  if (body) destruct(body);
  body = clone_object(PLAYER_OB);
  if (body->restore(name)) {
    write("Password: ");
    input_to("got_password", 1);
    return;
  }
  body->set_name(name);
  write("Welcome, newcomer.  Choose a password: ");
  input_to("got_new_password", 1);
}

void got_password(string typed) {
  write("\n");
  if (!body->check_password(typed || "")) {
    if (++tries >= MAX_TRIES) {
      write("Wrong password.  Goodbye.\n");
      destruct(body);
      destruct(this_object());
      return;
    }
    write("Wrong password.\n");
    ask_name();
    return;
  }
  body->set_name(name);
  enter(0);
}

void got_new_password(string typed) {
  write("\n");
  if (!typed || sizeof(typed) < 4) {
    write("A password needs at least 4 characters.  Choose a password: ");
    input_to("got_new_password", 1);
    return;
  }
  first_password = typed;
  write("Type it again: ");
  input_to("confirm_password", 1);
}

void confirm_password(string typed) {
  write("\n");
  if (typed != first_password) {
    first_password = 0;
    write("The two did not match.  Choose a password: ");
    input_to("got_new_password", 1);
    return;
  }
  body->set_password(crypt(typed, 0));
  first_password = 0;
  body->save_me();
  enter(1);
}

// A body of that name already in the world gets the connection: it was
// asleep, or another connection is playing it and is closed now.
void enter(int is_new) {
  object old = find_living(name);

  if (old && base_name(old) == PLAYER_OB) {
    destruct(body);
    if (interactive(old)) {
      tell_object(old, "Someone has logged in as you from elsewhere.  Goodbye.\n");
      remove_interactive(old);
    }
    exec(old, this_object());
    old->reconnected();
    destruct(this_object());
    return;
  }
  exec(body, this_object());
  body->enter_world(is_new);
  body = 0;
  destruct(this_object());
}

// A connection that drops during the login leaves nothing behind.
void net_dead() {
  if (body) destruct(body);
  destruct(this_object());
}
