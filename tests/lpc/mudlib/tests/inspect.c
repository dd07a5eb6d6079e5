// Inspection efuns: copy and refs on values, and functions, variables,
// inherits, function_exists, replaceable, the inherit lists, program_info,
// store_variable and fetch_variable on programs and objects.
inherit "/std/test";

// Written by name through store_variable and then read directly, which proves that the variable
// itself changed.
int counter;

// Holds a plain value and an array, so that copying can be checked at both depths.
class point {
  int x;
  mixed *list;
}

void create() {
  area = "inspect";
  cases = ({ "copy_nested", "copy_shares_leaves", "copy_duplicates_shared_parts", "copy_class",
             "copy_depth_limit", "refs_table", "functions_names", "functions_detail",
             "variables_table", "inherits_table", "inherits_older_version",
             "function_exists_table", "store_and_fetch", "store_and_fetch_errors",
             "replaceable_table", "inherit_lists", "program_info_parts",
             "argument_types" });
}

// A file already loaded is not loaded again, so the cases share these objects, and what one case
// does to them is seen by the next.
object data(string name) { return load_object("/tests/data/" + name); }

// Never called; test_function_exists_table looks it up to show that an object finds its own static
// functions.
static int my_static() { return 1; }

mixed *test_copy_nested() {
  mixed *a = ({ 1, ({ 2, 3 }), ([ "k" : ({ 4 }), 5 : "v" ]), 1.5 });
  mixed *c = copy(a);

  // Both writes go into the copy, below its top level. The original must keep 2 and 4 there; a
  // shallow copy would show 9 and 8. Since == compares arrays and mappings by identity, the three
  // comparisons must give 0.
  c[1][0] = 9;
  c[2]["k"][0] = 8;
  return ({ ({ c == a, c[1] == a[1], c[2] == a[2], a[1][0], a[2]["k"][0], c[1][1], c[2][5],
               sizeof(c[2]), c[3] }),
            ({ 0, 0, 0, 2, 4, 3, "v", 2, 1.5 }) });
}

// Strings, objects, functions and buffers are shared, not copied.
mixed *test_copy_shares_leaves() {
  // Function and buffer are held in locals so that the copied elements can be compared with the
  // very same values.
  function f = (: 1 :);
  buffer b = allocate_buffer(2);
  mixed *c = copy(({ this_object(), "s", f, b, 7 }));

  return ({ ({ c[0] == this_object(), c[1], c[2] == f, c[3] == b, c[4] }),
            ({ 1, "s", 1, 1, 7 }) });
}

// An array held twice becomes two separate copies.
mixed *test_copy_duplicates_shared_parts() {
  mixed *inner = ({ 1 });
  mixed *c = copy(({ inner, inner }));

  // Writing to one element leaves the other, and inner itself, at 1, so the sharing within the
  // original is not carried over.
  c[0][0] = 2;
  return ({ ({ c[0] == c[1], c[0] == inner, c[1][0], inner[0] }), ({ 0, 0, 1, 1 }) });
}

mixed *test_copy_class() {
  class point p = new(class point), q;

  p->x = 3;
  p->list = ({ 1 });
  q = copy(p);
  // The copy's list is a separate array: p keeps 1 while q has 2.
  q->list[0] = 2;
  return ({ ({ q == p, q->x, p->list[0], q->list[0] }), ({ 0, 3, 1, 2 }) });
}

// Builds arrays within arrays, counting the empty innermost one as a level: nested(1) is ({ }),
// and nested(100) wraps it 99 times.
mixed nested(int levels) {
  mixed v = ({ });
  for (int i = 1; i < levels; i++) v = ({ v });
  return v;
}

// A hundred levels are accepted and one more is refused. A mapping counts as a level too, so
// nested(100) inside one makes 101.
mixed *test_copy_depth_limit() {
  return ({ ({ sizeof(copy(nested(100))), catch(copy(nested(101))),
               catch(copy(([ 1 : nested(100) ]))) }),
            ({ 1, "*Mappings, arrays and/or classes nested too deep (100) for copy()\n",
               "*Mappings, arrays and/or classes nested too deep (100) for copy()\n" }) });
}

mixed *test_refs_table() {
  mixed *a = ({ 1 }), *b;
  mapping m = ([ ]);
  // Taken before b = a adds a second holder, so it gives 1 where the later refs(a) gives 2. The
  // argument itself is not counted, as the 0 for a fresh array shows, and numbers, floats and
  // strings give -1.
  int one = refs(a);

  b = a;
  return ({ ({ refs(5), refs("abc"), refs(1.5), one, refs(a), refs(m), refs(({ 1 })) }),
            ({ -1, -1, -1, 1, 2, 1, 0 }) });
}

// Sorted because the order of the names is not part of the check. The child's list takes in what
// it inherits, even private functions, and one that is only declared.
mixed *test_functions_names() {
  return ({ ({ sort_array(functions(data("inspect_child")), 1),
               sort_array(functions(data("inspect_base")), 1) }),
            ({ ({ "base_fn", "base_private", "base_static", "child_fn", "create", "pairs",
                  "proto_only" }),
               ({ "base_fn", "base_private", "base_static", "pairs" }) }) });
}

mixed *test_functions_detail() {
  mixed *d = functions(data("inspect_base"), 1);
  mapping by_name = ([ ]);

  // Keyed by name so that the check does not depend on the order of the list.
  foreach (mixed *f in d) by_name[f[0]] = f;
  foreach (mixed *f in functions(data("inspect_child"), 1))
    if (f[0] == "child_fn") by_name["child"] = f;
  // Each entry holds the name, the number of arguments, the return type and then one type per
  // argument. Type texts end in a space, and child_fn has 0 in place of its argument's type.
  return ({ ({ by_name["base_fn"], by_name["base_static"], by_name["base_private"],
               by_name["pairs"], by_name["child"] }),
            ({ ({ "base_fn", 2, "int ", "int ", "string " }),
               ({ "base_static", 0, "static void " }), ({ "base_private", 0, "private int " }),
               ({ "pairs", 1, "class pair * ", "class pair " }),
               ({ "child_fn", 1, "string ", 0 }) }) });
}

// Inherited variables come before the child's own. In the last list the same two base variables
// appear with private added to their types.
mixed *test_variables_table() {
  return ({ ({ variables(data("inspect_child")), variables(data("inspect_child"), 1),
               variables(data("inspect_private"), 1) }),
            ({ ({ "base_var", "hidden_var", "child_var", "numbers" }),
               ({ ({ "base_var", "int " }), ({ "hidden_var", "static string " }),
                  ({ "child_var", "mapping " }), ({ "numbers", "int * " }) }),
               ({ ({ "base_var", "private int " }),
                  ({ "hidden_var", "static private string " }) }) }) });
}

// A leading slash or a trailing .c makes no difference. An object does not inherit itself, a base
// does not inherit its child, and a file that is not loaded gives 0 and no error.
mixed *test_inherits_table() {
  object child = data("inspect_child"), grand = data("inspect_grandchild");
  string base = "/tests/data/inspect_base", mid = "/tests/data/inspect_child";

  return ({ ({ inherits(base, child), inherits(base, grand), inherits(base + ".c", grand),
               inherits("tests/data/inspect_child", grand), inherits(mid, child),
               inherits("/tests/data/inspect_grandchild", child),
               inherits("/tests/data/never_loaded", child), inherits("/std/test", this_object()) }),
            ({ 1, 1, 1, 1, 0, 0, 0, 1 }) });
}

// A child compiled against the first program of a base that is reloaded
// since inherits a different program of the same name.
mixed *test_inherits_older_version() {
  object child = data("inspect_old_child");
  // Has to be asked before the reload: the answer is 1 while the programs match and 2 once the
  // name stands for a newer one.
  int before = inherits("/tests/data/inspect_old_base", child);

  destruct(find_object("/tests/data/inspect_old_base"));
  data("inspect_old_base");
  return ({ ({ before, inherits("/tests/data/inspect_old_base", child) }), ({ 1, 2 }) });
}

// The answer is the file holding the definition in use, so base_fn is found in the child even when
// asked of the grandchild. Static and private functions of another object need the third argument,
// and one that is only declared gives 0. Without an object, this one is searched.
mixed *test_function_exists_table() {
  object child = data("inspect_child");

  return ({ ({ function_exists("base_fn", child), function_exists("child_fn", child),
               function_exists("base_static", child), function_exists("base_static", child, 1),
               function_exists("base_private", child, 1), function_exists("no_such", child),
               function_exists("proto_only", child), function_exists("test_refs_table"),
               function_exists("run"), function_exists("my_static"),
               function_exists("base_fn", data("inspect_grandchild")) }),
            ({ "/tests/data/inspect_child", "/tests/data/inspect_child", 0,
               "/tests/data/inspect_base", "/tests/data/inspect_base", 0, 0, "/tests/inspect",
               "/std/test", "/tests/inspect", "/tests/data/inspect_child" }) });
}

// Also fetches area, which this program inherits, so the lookup by name must reach beyond its own
// variables.
mixed *test_store_and_fetch() {
  store_variable("counter", 5);
  return ({ ({ counter, fetch_variable("counter"), fetch_variable("area") }),
            ({ 5, 5, "inspect" }) });
}

mixed *test_store_and_fetch_errors() {
  return ({ ({ catch(fetch_variable("nope")), catch(store_variable("nope", 1)) }),
            ({ "*No variable named 'nope'!\n", "*No variable named 'nope'!\n" }) });
}

// A list passed in must name both create and foo before thick counts as replaceable; foo alone
// gives 0. The list with the assembled string and the number 1 is expected to give 0 as well.
mixed *test_replaceable_table() {
  object thick = data("inspect_thick");
  string built = "fo";

  built += "o";
  return ({ ({ replaceable(data("inspect_thin")), replaceable(data("inspect_base")),
               replaceable(thick), replaceable(thick, ({ "create", "foo" })),
               replaceable(thick, ({ "foo" })), replaceable(thick, ({ "create", built, 1 })),
               replaceable(data("inspect_grandchild")) }),
            ({ 1, 0, 0, 1, 0, 0, 1 }) });
}

// The shallow list stops at the direct parent, while inherit_list agrees with the deep one. The
// names carry .c, and a program without parents gives an empty array.
mixed *test_inherit_lists() {
  object grand = data("inspect_grandchild");

  return ({ ({ deep_inherit_list(grand), shallow_inherit_list(grand), inherit_list(grand),
               inherit_list(), shallow_inherit_list(data("inspect_base")) }),
            ({ ({ "/tests/data/inspect_child.c", "/tests/data/inspect_base.c" }),
               ({ "/tests/data/inspect_child.c" }),
               ({ "/tests/data/inspect_child.c", "/tests/data/inspect_base.c" }),
               ({ "/std/test.c" }), ({ }) }) });
}

// Every part's size, and the parts add up to the total.
mixed *test_program_info_parts() {
  int h, c, f, s, v, k, i, t, total, all_total;
  string text = program_info(data("inspect_child"));
  // n reaches 9 only if every line of the text matches, so a renamed or reordered part shows up
  // here.
  int n = sscanf(text, "\nheader size: %d\ncode size: %d\nfunction size: %d\nstring size: %d\n"
                       "var size: %d\nclass size: %d\ninherit size: %d\nsaved type size: %d\n\n"
                       "total size: %d\n", h, c, f, s, v, k, i, t, total);
  string all = program_info();

  // %*s skips the text before the total without storing it. The figure covers all programs, so it
  // must exceed that of one.
  sscanf(all, "%*stotal size: %d\n", all_total);
  return ({ ({ n, h + c + f + s + v + k + i + t == total, h > 0 && c > 0 && i > 0, t,
               all_total > total }),
            ({ 9, 1, 1, 0, 1 }) });
}

// Arguments of the wrong type, as the run-time check reports them.
mixed *test_argument_types() {
  // Declared mixed so that the compiler cannot reject the calls and the wrong type reaches the
  // check at run time.
  mixed five = 5;

  return ({ ({ catch(functions(five)), catch(function_exists("f", five)),
               catch(inherits(five, this_object())), catch(fetch_variable(five)) }),
            ({ "*Bad argument 1 to functions()\nExpected: object Got: 5.\n",
               "*Bad argument 2 to function_exists()\nExpected: object Got: 5.\n",
               "*Bad argument 1 to inherits()\nExpected: string Got: 5.\n",
               "*Bad argument 1 to fetch_variable()\nExpected: string Got: 5.\n" }) });
}
