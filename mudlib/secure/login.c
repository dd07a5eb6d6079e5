// The object a new connection first belongs to.  For now it greets the
// user and shows that the connection reached the world.
void logon() {
  write("Welcome to the Tesmo demo world.\n");
}
