// A program with a function pointer to its own code: it may not be
// replaced.
inherit "/tests/data/rp_base";

function keep;

mixed keep_pointer(string file) {
  keep = (: base_var + 1 :);
  return catch(replace_program(file));
}
