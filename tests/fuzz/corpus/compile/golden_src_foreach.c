/* Returns the first element of the first non-empty array inside a. */
mapping m;

mixed f(mixed *a) {
    foreach (mixed *x in a)
        foreach (mixed y in x)
            return y;
    foreach (string k, int v in m) {
        if (v) break;
    }
    return 0;
}
