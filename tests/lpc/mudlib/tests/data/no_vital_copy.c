// While this object is loaded, new copies of the master and the simul_efun
// object fail in their creation (the master test uses it).
int marker() { return 1; }
