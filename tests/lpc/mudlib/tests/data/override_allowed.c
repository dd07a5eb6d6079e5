/* Calls capitalize by plain name, which a simul_efun may replace, and through efun::, which
   bypasses it. */
string simul() { return capitalize("x"); }
string real() { return efun::capitalize("x"); }
