/* Runs through sscanf, ranges, class members and function pointers; f() ends by calling the last
   fp, which doubles 1 to 2. */
class point { int x; int y; }

mixed f(string s, mixed *a) {
    int n;
    string w;
    class point p;
    function fp;
    n = sscanf(s, "%d %s", n, w);
    a = a[1..2] + a[<1..] + ({ a[0], a[<1] });
    p = new(class point, y: 2, x: 1);
    p->x = p->y;
    fp = (: $1 + $(n) :);
    fp = (: write :);
    fp = function(int q) { return q * 2; };
    catch(error("x"));
    write(sprintf("%d", n));
    return evaluate(fp, 1);
}
