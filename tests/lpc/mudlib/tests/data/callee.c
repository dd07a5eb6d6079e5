// Called from the calls tests.
object who_called() { return previous_object(); }
string how_called() { return origin(); }
static int hidden() { return 1; }
private int secret() { return 2; }
// Local calls reach static and private functions, so this gives 1 + 2 = 3.
int visible() { return hidden() + secret(); }
int count_args(mixed *args...) { return sizeof(args); }
mixed second(mixed a, mixed b) { return b; }
// The target sees this object as its previous_object().
object relay(object target) { return target->who_called(); }
