// String building and splitting: implode, explode, comparison and
// concatenation of short strings.
int run(mixed obs) {
  int r, i, j, total;
  string *arr, *parts;
  string s, line;
  for (r = 0; r < 2000; r++) {
    arr = allocate(500);
    for (i = 0; i < 500; i++) arr[i] = "k" + ((i * 7 + r) % 97);
    s = implode(arr, ",");
    parts = explode(s, ",");
    total += sizeof(parts) + strlen(s);
    for (i = 0; i < sizeof(parts); i++)
      if (parts[i] == "k5") total++;
    line = "";
    for (j = 0; j < 40; j++) line += "ab" + j;
    total += strlen(line);
  }
  return total;
}
