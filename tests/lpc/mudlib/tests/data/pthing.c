// An object for parse_command: its id, plural and adjective lists as the
// test sets them (0 for none).
mixed ids, plurals, adjectives;

void setup(mixed i, mixed p, mixed a) { ids = i; plurals = p; adjectives = a; }
void live(string name) { enable_commands(); set_living_name(name); }
void move(object to) { move_object(to); }
mixed parse_command_id_list() { return ids; }
mixed parse_command_plural_id_list() { return plurals; }
mixed parse_command_adjectiv_id_list() { return adjectives; }
