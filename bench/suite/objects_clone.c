// The cloned object of the method-call benchmark.
int value, calls;

int add(int x) {
  value = (value + x) & 0xffff;
  calls++;
  return value;
}

int total() { return value + calls; }
