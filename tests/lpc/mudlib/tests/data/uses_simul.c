// Compiled only after the simul_efun object has been replaced.
int value() { return sq(7); }
