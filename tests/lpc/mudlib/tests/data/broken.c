/* Does not compile, because value() returns a variable that is declared nowhere. */
int value() {
  return missing_variable;
}
