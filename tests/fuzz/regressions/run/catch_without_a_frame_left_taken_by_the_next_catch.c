/* Recurses through nested catches with no base case, until a limit intervenes. */
int depth, calls;
mixed p(int n) { depth = n; calls++; return catch(evaluate((: p :), n + 1)); }
mixed top() { mixed r = p(0); return ({ r, depth, calls }); }
mixed top2() { mixed r; calls = 0; r = catch(p(0)); return ({ r, depth, calls }); }
