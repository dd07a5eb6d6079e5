// Formatted output: numbers and strings through sprintf's field widths,
// justification and bases.
int run(mixed obs) {
  int i, total = 0;
  string s;
  for (i = 0; i < 300000; i++) {
    s = sprintf("%5d|%-8s|%x|%s", i, "n" + (i % 13), i * 3, "abc");
    total = (total + strlen(s) + s[3]) & 0xffffff;
  }
  return total;
}
