// Call-heavy recursion: doubly recursive fib and tak.
int fib(int n) {
  if (n < 2) return n;
  return fib(n - 1) + fib(n - 2);
}

int tak(int x, int y, int z) {
  if (y >= x) return z;
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
}

int run(mixed obs) {
  return fib(30) + tak(24, 16, 8);
}
