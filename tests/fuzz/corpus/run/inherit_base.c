/* Calls inherited functions by plain name and by qualified name; cv is added to the inherited
   over, so run sets it before its loop. */
inherit "base";
int cv;
int over() { return cv + ::over(); }
mixed run() {
  int s;
  cv = 4; set_var(3, 1, 2);
  for (int i = 0; i < 10; i++) s += twice(i) + calls_over() + base::over() + over();
  return ({ s, query_var(), query_name(), catch(fails(2)) });
}
int uncaught() { return fails(1); }
