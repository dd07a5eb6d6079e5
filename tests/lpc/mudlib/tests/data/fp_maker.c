// Makes function pointers of every kind for the funptr tests, and can ask
// the master to refuse binding pointers to it.
int unbindable;

int twice(int x) { return x * 2; }
function local() { return (: twice :); }
function functional() { return (: $1 + 1 :); }
function anonymous() { return function(int a) { return a * 3; }; }
function efun_ptr() { return (: this_object :); }
function bound() { return (: twice, 4 :); }
void set_unbindable() { unbindable = 1; }
int query_unbindable() { return unbindable; }
// A comparison that destructs this object at its second call, by pointer
// or by name.
int calls;
int self_destructing(int a, int b) {
  if (++calls == 2) destruct(this_object());
  return a - b;
}
function self_destructing_ptr() { return (: self_destructing :); }
function self_destructing_functional() { return (: self_destructing($1, $2) :); }
