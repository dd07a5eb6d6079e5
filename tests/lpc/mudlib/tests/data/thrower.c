// Raises errors for the error tests, and tells who called it.
int divide(int a, int b) { return a / b; }
object caller() { return previous_object(); }
void fail(string why) { error(why); }
