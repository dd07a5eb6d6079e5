// Integer loops: a linear congruential sequence with arithmetic and
// branches, then a sieve over an int array.
int run(mixed obs) {
  int x = 1, s = 0, i, j, n = 60000, count = 0, rep;
  int *flags;
  for (i = 0; i < 3000000; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    if (x % 3 == 0)
      s += x % 7;
    else if (x & 1)
      s -= 1;
    else
      s += (x >> 8) & 3;
  }
  for (rep = 0; rep < 10; rep++) {
    flags = allocate(n + 1);
    for (i = 2; i <= n; i++) {
      if (!flags[i]) {
        count++;
        for (j = i + i; j <= n; j += i) flags[j] = 1;
      }
    }
  }
  return s + count;
}
