// Mappings built and read by indexing: the order of int keys follows the
// table (highest bucket first, each chain from its newest entry), through
// growth and deletion; foreach reads each value when it reaches its key.
inherit "/std/test";

void create() {
  area = "mappings";
  cases = ({ "int_keys_in_table_order", "order_after_deletion_and_growth",
             "foreach_reads_current_values", "number_keys" });
}

// 40 keys from -100 up in steps of 7, each made by += on its missing entry.
mapping build() {
  mapping m = ([ ]);
  for (int i = 0; i < 40; i++) m[i * 7 - 100] += i + 1;
  return m;
}

mixed *test_int_keys_in_table_order() {
  mapping m = build();
  mixed *v = values(m);
  int ok = 1;
  foreach (int k in keys(m)) ok = ok && m[k] == (k + 100) / 7 + 1;
  return ({ ({ keys(m), sizeof(m), ok, v[0], v[39] }),
            ({ ({ -16, -9, -2, -30, -23, -37, -44, -51, -58, -65, -72, -79, -86, -93, -100,
                  173, 166, 159, 152, 145, 138, 131, 124, 117, 110, 103, 96, 89, 82, 75, 68,
                  61, 54, 47, 40, 33, 26, 19, 12, 5 }),
               40, 1, 13, 16 }) });
}

mixed *test_order_after_deletion_and_growth() {
  mapping m = build();
  for (int i = 0; i < 40; i += 3) map_delete(m, i * 7 - 100);
  for (int i = 0; i < 5; i++) m[1000 + i * 16] = i;
  return ({ keys(m), ({ 1016, -9, -2, 1000, -30, -23, -44, -51, -65, -72, -86, -93, 166, 159,
                        145, 138, 124, 117, 103, 96, 82, 75, 61, 54, 1064, 40, 33, 1048, 19,
                        1032, 12 }) });
}

// The body changes entries not reached yet: a deleted key still comes
// (its value an undefined 0), a new key does not, a changed value shows.
mixed *test_foreach_reads_current_values() {
  mapping m = ([ ]);
  mixed *seen = ({ });
  for (int i = 0; i < 20; i++) m[i * 20] = i;
  foreach (int k, mixed v in m) {
    seen += ({ k, v, undefinedp(v) });
    if (k == 380) {
      map_delete(m, 360);
      m[340] = "x";
      m[5000] = 1;
    }
  }
  return ({ seen[0..11], ({ 380, 19, 0, 360, 0, 1, 340, "x", 0, 320, 16, 0 }) });
}

// Negative keys, an int and a float of the same value (one entry), and a
// missing entry against a stored 0.
mixed *test_number_keys() {
  mapping m = ([ ]);
  m[-1] = "a";
  m[-17] = "b";
  m[0] = "c";
  m[0.0] += "d";
  m[7] = 0;
  return ({ ({ m[-1], m[-17], m[0], sizeof(m), undefinedp(m[7]), undefinedp(m[8]), m[-33] }),
            ({ "a", "b", "cd", 4, 0, 1, 0 }) });
}
