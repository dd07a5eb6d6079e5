/* Evaluates expressions in global initialisers and raises errors from functions, pointers and sort
   callbacks, some caught and some not. */
int g = 1 / (sizeof(({})) ? 1 : 1);
mixed h = ({ 1, 2 })[1];
int divz(int x) { return x / (x - x); }
int modz(int x) { return x % 0; }
mixed thrower() { throw(({ "thrown", 1 })); }
mixed run() {
  mixed r = ({ catch(divz(3)), catch(modz(2)), catch(thrower()), catch(error("plain\n")) });
  /* The inner catch turns its error into a value, but divz(2) then fails outside it, so the outer
     catch receives that second error. */
  r += ({ catch(catch(divz(1)) + divz(2)) });
  return r;
}
int uncaught() { int x = 5; x += divz(x); return x; }
mixed in_pointer() { return evaluate(function() { return divz(1); }); }
mixed in_sort() { return sort_array(({ 3, 2, 1 }), (: divz($1) :)); }
