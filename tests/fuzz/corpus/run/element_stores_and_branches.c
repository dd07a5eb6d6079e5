/* Stores array elements of changing type and takes many comparison branches; indexes outside the
   arrays and operators on wrong types are caught and returned. */
int *arr = allocate(5); mapping mm = ([ 1 : 2 ]);
mixed elems() {
  int *a = allocate(4); mixed *b = ({ 1, 2, 3, 4 });
  for (int i = 0; i < 40; i++) {
    a[i % 4] = a[(i + 1) % 4] + i; b[i % 4] = b[i % 4] + 1; arr[i % 5] = a[i % 4];
    /* The element changes from number to string and back in every round, and its final value is
       then copied two places on. */
    b[i % 4] = "s"; b[i % 4] = i; b[(i + 2) % 4] = b[i % 4];
  }
  return ({ a, b, arr, catch(a[4] = 0), catch(b[-5] = 1), catch(arr[5]), catch(a["x"]) });
}
mixed nested() {
  mixed *a = ({ ({ 1, 2 }), ({ 3, 4 }) });
  for (int i = 0; i < 10; i++) { a[i % 2][i % 2] += i; a[i % 2] = ({ i, a[i % 2][0] }); }
  return a;
}
/* The first five rounds cancel out, the next 45 bring s to 45, and the last ten add 20, giving 65.
   s steps from 59 to 61, so the test for 60 never holds. */
int cmpbranch() { int s; for (int i = 0; i < 100; i++) { if (i < 50) s++; else if (i >= 90) s += 2; if (s == 60) s += 100; if (5 > i) s--; } return s; }
mixed bad_types() { mixed x = "a"; int s; return ({ catch(s = x < 2), catch(s = x + 1), catch(x++), catch(x -= 1), catch(s = 2 - x), x }); }
