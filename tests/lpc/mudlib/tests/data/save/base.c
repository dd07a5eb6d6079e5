// Inherited state of the saved object: saved first, in declaration order.
int base_int;
static int base_static;
string base_str;
int shared_name;

void set_base(int i, int st, string s, int sh) {
  base_int = i;
  base_static = st;
  base_str = s;
  shared_name = sh;
}
mixed *query_base() { return ({ base_int, base_static, base_str, shared_name }); }
