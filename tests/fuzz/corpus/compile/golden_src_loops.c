/* Runs the loop forms in turn; while (1) is left through its break once a equals b. */
int g(int a) { return a + 1; }

int f(int a, int b) {
    int i, n;
    for (i = 0; i < 10; i++) g(i);
    while (i < n) i--;
    while (i--) ;
    do { g(1); } while (0);
    while (1) {
        if (a == b) break;
        else continue;
    }
    return g(a) || g(b) || a;
}
