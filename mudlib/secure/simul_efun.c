// The simul_efun object of the demo world: functions every LPC file may call
// as if they were efuns.

// The object's name without the leading slash and any clone number.
string base_name(object ob) {
  string *parts = explode(file_name(ob), "#");

  return parts[0];
}
