/* Runs expressions as statements, whose values are dropped unless they are assigned to x. */
int g() { return 1; }
int h(int x) { return x; }

void f(mixed x, int i) {
    x == 1;
    i++;
    --i;
    ({ g(), h(2) });
    x ? g() : 3;
    if (x) ; else g();
    if (x != 0) h(x);
    x = time_expression { g(); };
    x = (: h, 1 :);
    x = this_object()->query(1, x);
    return;
}
