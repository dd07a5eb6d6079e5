// Array literals that the compiler folds: sizeof of a literal and a literal
// indexed by a constant, with calls and spreads among the elements.
inherit "/std/test";

int calls;

void create() {
  area = "literals";
  cases = ({ "sizeof_with_call_keeps_locals", "sizeof_runs_every_element", "sizeof_counts_spreads",
             "index_past_spreads", "empty_spread" });
}

int five() { return 5; }
int bump() { return ++calls; }

// The folded count must leave the stack as it found it: the locals
// assigned after it keep their own values.
mixed *test_sizeof_with_call_keeps_locals() {
  mixed a;
  int n;

  n = sizeof(({ five() }));
  a = 42;
  return ({ ({ n, a }), ({ 1, 42 }) });
}

mixed *test_sizeof_runs_every_element() {
  int n;

  calls = 0;
  n = sizeof(({ bump(), 1, bump() }));
  return ({ ({ n, calls }), ({ 3, 2 }) });
}

mixed *test_sizeof_counts_spreads() {
  mixed *c = ({ 7, 8, 9 });

  return ({ ({ sizeof(({ c... })), sizeof(({ 0, c..., c... })) }), ({ 3, 7 }) });
}

mixed *test_index_past_spreads() {
  mixed *c = ({ 7, 8, 9 });

  return ({ ({ ({ c... })[0], ({ c..., 5 })[1], ({ 5, c... })[<1], ({ c..., 5 })[3] }),
            ({ 7, 8, 9, 5 }) });
}

mixed *test_empty_spread() {
  mixed *c = ({ });

  return ({ ({ sizeof(({ c... })), ({ c..., 5 })[0] }), ({ 0, 5 }) });
}
