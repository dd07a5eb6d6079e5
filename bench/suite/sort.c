// Array building and sorting with a comparison function: a quicksort
// written in the language, calling cmp for every comparison.
int cmp(int a, int b) {
  if (a < b) return -1;
  return a > b;
}

void quicksort(int *a, int lo, int hi) {
  int i, j, p, t;
  while (lo < hi) {
    p = a[(lo + hi) / 2];
    i = lo;
    j = hi;
    while (i <= j) {
      while (cmp(a[i], p) < 0) i++;
      while (cmp(a[j], p) > 0) j--;
      if (i <= j) {
        t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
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
    quicksort(a, 0, n - 1);
    for (i = 0; i < n; i++) cs = (cs * 31 + a[i]) % 1000003;
  }
  return cs;
}
