// Remembers its creation arguments and counts.
mixed *args;
int count;

void create(mixed a, mixed b) {
  args = ({ a, b });
  count = 1;
}
mixed *query_args() { return args; }
void bump() { count++; }
int query_count() { return count; }
