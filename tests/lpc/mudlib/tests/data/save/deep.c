// Holds one value nested as deep as asked.
mixed v;

void nest(int levels) {
  v = 1;
  for (int n = 0; n < levels; n++) v = ({ v });
}
int save(string file) { return save_object(file); }
