// Base of every test object: runs the cases the object names and reports
// each as "ok <area> <case>" or "FAIL <area> <case>: ..." in the debug log,
// then "end <area>".  A case is a function test_<case> returning
// ({ got, expected }).
//
// Cases that need the main loop (heart beats, call-outs) are named in
// `later`: run() then calls start_later() after the other cases, the object
// reports each of them with report() once the loop has run it, and the area
// ends with the last one.

string area;
string *cases = ({ });
string *later = ({ });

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

void check(string name, mixed res) {
  if (!pointerp(res) || sizeof(res) != 2)
    debug_message("FAIL " + area + " " + name + ": no result pair");
  else if (same(res[0], res[1]))
    debug_message("ok " + area + " " + name);
  else
    debug_message("FAIL " + area + " " + name + ": expected " + show(res[1]) + " got " +
                  show(res[0]));
}

void run() {
  for (int i = 0; i < sizeof(cases); i++) {
    mixed res;
    mixed err = catch(res = call_other(this_object(), "test_" + cases[i]));
    if (err)
      debug_message("FAIL " + area + " " + cases[i] + ": error " + show(err));
    else
      check(cases[i], res);
  }
  if (sizeof(later))
    call_other(this_object(), "start_later");
  else
    debug_message("end " + area);
}

// Reports a case of `later`; the last one ends the area.
void report(string name, mixed got, mixed expected) {
  if (member_array(name, later) < 0) return;
  check(name, ({ got, expected }));
  later -= ({ name });
  if (!sizeof(later)) debug_message("end " + area);
}

int query_waiting() { return sizeof(later) > 0; }

// Keeps the driver busy for about `usecs` microseconds of real time.
void busy_for(int usecs) {
  int spent, rounds;
  while (spent < usecs && rounds++ < 1000000) {
    spent += time_expression {
      for (int i = 0; i < 10000; i++)
        ;
    };
    reset_eval_cost();
  }
}
