// Base of every test object: runs the cases the object names and reports
// each as "ok <area> <case>" or "FAIL <area> <case>: ..." in the debug log,
// then "end <area>".  A case is a function test_<case> returning
// ({ got, expected }).

string area;
string *cases = ({ });

string show(mixed v) {
  if (intp(v)) return "" + v;
  if (stringp(v)) return "\"" + v + "\"";
  if (objectp(v)) return file_name(v);
  if (pointerp(v)) {
    string s = "({ ";
    for (int i = 0; i < sizeof(v); i++) s += show(v[i]) + ", ";
    return s + "})";
  }
  return typeof(v);
}

int same(mixed a, mixed b) {
  if (pointerp(a) && pointerp(b)) {
    if (sizeof(a) != sizeof(b)) return 0;
    for (int i = 0; i < sizeof(a); i++)
      if (!same(a[i], b[i])) return 0;
    return 1;
  }
  return a == b;
}

void run() {
  for (int i = 0; i < sizeof(cases); i++) {
    mixed res;
    mixed err = catch(res = call_other(this_object(), "test_" + cases[i]));
    if (err)
      debug_message("FAIL " + area + " " + cases[i] + ": error " + show(err));
    else if (!pointerp(res) || sizeof(res) != 2)
      debug_message("FAIL " + area + " " + cases[i] + ": no result pair");
    else if (same(res[0], res[1]))
      debug_message("ok " + area + " " + cases[i]);
    else
      debug_message("FAIL " + area + " " + cases[i] + ": expected " + show(res[1]) + " got " +
                    show(res[0]));
  }
  debug_message("end " + area);
}
