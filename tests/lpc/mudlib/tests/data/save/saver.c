// An object whose variables cover every kind of value, inherited and
// static variables, for save_object and restore_object.
inherit "/tests/data/save/base";
static inherit "/tests/data/save/hidden";

class point {
  int x;
  string y;
}

int i;
float f;
string s;
mixed a;
mapping m;
class point c;
object ob;
static int st;
// Separate from the inherited variable of the same name: set_base() fills that one, set_var() this
// one.
int shared_name;

// A name without a case is ignored silently. "c" has none, because set_class() builds that value.
void set_var(string name, mixed v) {
  switch (name) {
    case "i": i = v; break;
    case "f": f = v; break;
    case "s": s = v; break;
    case "a": a = v; break;
    case "m": m = v; break;
    case "ob": ob = v; break;
    case "st": st = v; break;
    case "shared_name": shared_name = v; break;
  }
}

void set_class(int x, string y) {
  c = new(class point);
  c->x = x;
  c->y = y;
}

mixed query_var(string name) {
  switch (name) {
    case "i": return i;
    case "f": return f;
    case "s": return s;
    case "a": return a;
    case "m": return m;
    // Hands the members out as an array, or 0 while c holds no class value.
    case "c": return c ? ({ c->x, c->y }) : 0;
    case "ob": return ob;
    case "st": return st;
    case "shared_name": return shared_name;
  }
  return "no such variable";
}

// Answers -1 for names other than i, s and a, which keeps them apart from undefinedp()'s 0 and 1.
int query_undefined(string name) {
  switch (name) {
    case "i": return undefinedp(i);
    case "s": return undefinedp(s);
    case "a": return undefinedp(a);
  }
  return -1;
}

int save(string file, int zeros) { return save_object(file, zeros); }
int restore(string file, int keep) { return restore_object(file, keep); }

// The function keeps running after destruct(), so save_object() is called by an object already
// destructed.
int save_after_destruct(string file) {
  destruct(this_object());
  return save_object(file);
}
