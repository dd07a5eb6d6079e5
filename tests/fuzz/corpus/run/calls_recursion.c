/* Tries recursion with and without a base case, along with optional and gathered arguments. */
int depth;
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
varargs int opt(int a, int b) { int c = a * 10; return c + b; }
int sum(int a, int *rest...) { foreach (int x in rest) a += x; return a; }
int down(int n) { depth++; return n > 0 ? down(n - 1) + 1 : 0; }
int forever(int n) { return forever(n + 1); }
/* The values are 34, 10, 12, 6 and 20; forever has no base case, so catch receives the error that
   stops it. */
mixed run() { return ({ fib(9), opt(1), opt(1, 2), sum(1, 2, 3), down(20), catch(forever(0)) }); }
