// The base of things that can be picked up, dropped and looked at.
string short_desc = "a thing";
string long_desc = "It looks quite ordinary.\n";
string *ids = ({ "thing" });

void set_short(string text) { short_desc = text; }
void set_long(string text) { long_desc = text; }
void set_ids(string *names) { ids = names; }

string query_short() { return short_desc; }
string query_long() { return long_desc; }
int id(string name) { return member_array(name, ids) >= 0; }
// The names and describing words commands may use for it ("get red apple").
string *adjectives = ({ });
void set_adjectives(string *words) { adjectives = words; }
string *parse_command_id_list() { return ids; }
string *parse_command_adjectiv_id_list() { return adjectives; }
int query_gettable() { return 1; }

void move(mixed destination) { move_object(destination); }

// When the container goes, the item goes where it stood, or goes too.
void move_or_destruct(object destination) {
  if (destination) move_object(destination);
}
