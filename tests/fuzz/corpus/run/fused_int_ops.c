/* Works integer locals, globals and array elements through arithmetic and comparisons in loops,
   then catches division by zero, bad indexes and type mismatches. */
int g = 7, z; int *ga = ({ 1, 2, 3, 4 });
int f(int a, int b) { return a * 3 - b; }
mixed run() {
  int s, i, j, *a = allocate(10); mixed *m = ({ 1, "x", 2.5, ({ 3 }), 0 });
  for (i = 0; i < 40; i++) {
    s += 3; s -= 1; s *= 1; s = s + 100; s = s - 99; s = s & 0xffff; s = s | 1; s = s ^ 2;
    /* The two shifts cancel out, and the remainder keeps s below 1000 before the branches below
       add to it. */
    s = s << 1; s = s >> 1; s = s % 1000; j = i * 2; j = i - 5; j = 5 - i;
    if (i < 10) s++; if (i > 30) s--; if (i == 17) s += 17; if (i != 3) s ^= 1;
    if (i <= 2 || i >= 38) s += f(i, 2);
    a[i % 10] = i; a[i % 10] += 2; a[(i + 3) % 10] = a[i % 10] - 1; s += a[i % 10];
    if (a[i % 10] > 20) s -= a[(i + 1) % 10];
    /* From 7, g cycles through 9, 6, 4 and back to 7, so the branch is taken every other round. */
    g = g * 5 % 13; if (g > 6) s += g; ga[i % 4] = g; s += ga[(i + 1) % 4];
  }
  /* Ends with j at 105, the first multiple of 7 that isn't below 100. */
  j = 0; while (j < 100) j += 7;
  return ({ s, j, a, g, ga, catch(s = s / z), catch(s = s % z), catch(a[10] = 1), catch(a[-11]),
            catch(s = m[1] - 1), catch(s = m[3] * 2), m[0] + 1, m[2] + 1 });
}
int exhaust_in_fused() { int s; for (int i = 0; i < 1000000; i++) { s += 2; if (s > 7) s -= 3; } return s; }
/* The loop has no condition, so it runs until the evaluation limit stops it. */
int exhaust_in_elements() { int *a = allocate(5); for (int i = 0; ; i++) a[i % 5] = a[(i + 1) % 5] + 1; }
