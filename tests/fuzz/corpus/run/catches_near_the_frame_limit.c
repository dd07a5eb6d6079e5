/* Recurses with a catch open at every level up to the neighbouring thresholds 47, 48 and 49, while
   d reports the size of the call stack. */
mixed d(int n) { return ({ sizeof(call_stack(0)), n }); }
mixed e(int n) { catch { return n > 47 ? n : e(n + 1); }; return -1; }
mixed e2(int n) { catch { return n > 48 ? n : e2(n + 1); }; return -1; }
mixed e3(int n) { catch { return n > 49 ? n : e3(n + 1); }; return -1; }
