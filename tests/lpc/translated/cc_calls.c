// Calls: inherited functions, simul_efuns, varargs and spread arguments,
// function pointers, functionals, anonymous functions, call_other, the
// call stack and previous_object.
inherit "/data/ct/cc/cc_base";

// Strings come out with quotes, so the number 1 and the string "1" remain distinct in the results.
string show(mixed v) { return sprintf("%O", v); }

int twice(int x) { return x * 2; }
static int hidden(int x) { return x + 1000; }
varargs string opt(string a, string b) { return a + "/" + (b ? b : "none"); }
varargs int count_args(mixed *rest...) { return sizeof(rest); }
int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); }

string who() { return "calls+" + ::who(); }

// Arguments left out of a varargs call are 0: base_sum(1) is 1, and base_sum(1, 2, 3) is 1 + 20 +
// 300 = 321. who() reaches the local function, which adds its prefix to the inherited result.
string *inherited_calls() {
  return map(({ base_add(5), ::base_add(1), who(), base_sum(1), base_sum(1, 2, 3), base_count,
                base_name }), (: show :));
}

string *simul_calls() { return map(({ sq(7), greeting("you"), capitalize("x") }), (: show :)); }

// Spreading puts 4 and 5 in as separate arguments, so base_sum(args...) is 4 + 50 = 54 and
// base_sum(1, args...) is 1 + 40 + 500 = 541.
string *varargs_calls() {
  mixed *args = ({ 4, 5 });
  return map(({ opt("a"), opt("a", "b"), count_args(), count_args(1, 2, 3), count_args(args...),
                base_sum(args...), base_sum(1, args...), fact(10) }), (: show :));
}

string *pointers() {
  function f = (: twice :);
  function g = (: $1 + $2 * 10 :);
  function h = function(int a, int b) { int c = a * b; return c + base_count; };
  function e = (: sizeof :);
  function s = (: sq :);
  function bound = (: twice, 21 :);
  // $(base_count) is evaluated when the pointer is made, while h reads the global at each call.
  function fb = (: $1 + $2 :), fc = (: $(base_count) + $1 :);
  mixed *res = ({ });
  res += ({ evaluate(f, 4), evaluate(g, 1, 2), evaluate(h, 3, 4), evaluate(e, ({ 1, 2 })),
            evaluate(s, 5), evaluate(bound), evaluate(fb, "x", "y"), evaluate(fc, 1) });
  // The comparison is reversed, so the sort gives 3, 2, 1.
  res += ({ map(({ 1, 2, 3 }), (: $1 * $1 :)), filter(({ 1, 2, 3, 4 }), (: $1 % 2 :)),
            sort_array(({ 3, 1, 2 }), (: $2 - $1 :)) });
  res += ({ functionp(f), functionp(h), catch(evaluate((: hidden :), 1)) });
  res += ({ map(({ 1, 2 }), function(int x) { return ({ x, twice(x) }); }) });
  return map(res, (: show :));
}

string *others() {
  mixed *res = ({ });
  res += ({ call_other(this_object(), "twice", 8), this_object()->opt("q"),
            catch(call_other(this_object(), "hidden", 1)) });
  res += ({ call_stack(2), call_stack(3) });
  res += ({ file_name(previous_object()) });
  return map(res, (: show :));
}

// The division fails at the bottom of a chain of calls, which gives the error a trace with several
// frames, arguments and a local.
int level3(int x) { return x / 0; }
int level2(int x) {
  int local = x + 1;
  return level3(local);
}
string *deep_error() { return ({ show(level2(4)) }); }
string *pointer_error() { return ({ show(evaluate((: level2($1) :), 1)) }); }
