// Sorting by the sort efun with a comparison function pointer.
int cmp(int a, int b) {
  if (a < b) return -1;
  return a > b;
}

int run(mixed obs) {
  int n = 50000, x = 7, i, r, cs = 0;
  int *a;
  for (r = 0; r < 3; r++) {
    a = allocate(n);
    for (i = 0; i < n; i++) {
      x = (x * 1103515245 + 12345) & 0x7fffffff;
      a[i] = x % 1000000;
    }
    a = sort_array(a, (: cmp :));
    for (i = 0; i < n; i++) cs = (cs * 31 + a[i]) % 1000003;
  }
  return cs;
}
