// Holds values whose sizes the memory reports count.
mixed v;
mixed w;

void set(mixed a, mixed b) { v = a; w = b; }
mixed query_v() { return v; }
int local_fn() { return 1; }
function local_pointer() { return (: local_fn :); }
function functional() { return (: 1 :); }
void beat(int on) { set_heart_beat(on); }
void heart_beat() { }
mixed query_w() { return w; }
void move_to(object where) { move_object(where); }
