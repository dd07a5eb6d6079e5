// Destructs itself and tells what this_object() is afterwards.
mixed go() {
  destruct(this_object());
  return this_object();
}
