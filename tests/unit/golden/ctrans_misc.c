/* Covers sscanf, class members, indexes counted from either end, spread arguments and unary
   operators in small functions. */
class point { int x; int y; }

mixed *g;

int parts(string s) {
    string a;
    int n;
    return sscanf(s, "%s %d", a, n);
}

int point_x() {
    class point p = new(class point);
    p->x = 4;
    return p->x;
}

string text(mixed *args) {
    g[1] = 2;
    g[<1] += 3;
    return sprintf("%d %s", args...) + sprintf("%O", g[1..<2]);
}

int mix(int a) { return (a ? -a : ~a) % 3; }
