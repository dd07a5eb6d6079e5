// Expressions: every operator, assignment form, index and range form,
// member access, calls of every kind, sscanf, parse_command, function
// pointers of every kind and the literals.
#pragma strict_types

int gi;
string gs;
float gf;
mixed *ga = ({ 1, 2, 3, 4 });
mapping gm = ([ ]);

class rec { int n; string label; }

int helper(int x) { return x + 1; }
varargs int spread_target(int a, int b) { return a + b; }

int arithmetic(int a, int b, float f) {
    int r;
    // The inner ?: puts 1 in place of a zero b, so the division cannot fail.
    r = a + b - a * b / (b ? b : 1) % 7;
    r = (a | b) ^ (a & b);
    // Shifts group from the left: an a of 3 gives 12 and then 6.
    r = a << 2 >> 1;
    r = -a + ~b + !a;
    // && binds tighter than ||, so the last two comparisons form one operand.
    r = a == b || a != b && a < b;
    r = a <= b || a >= b || a > b;
    f = f + 1;
    f = f * 2.5 - a / 2.0;
    r += 1; r -= 1; r *= 2; r /= 2; r %= 3;
    r &= 7; r |= 8; r ^= 1; r <<= 1; r >>= 1;
    ++r; --r; r++; r--;
    r = a ? b : a;
    r = to_int(f);
    gf = to_float(a);
    r = (int)ga[0];
    gs = (string)gm["k"];
    r = (void)helper(1);
    gs = "a" + "b" + a + f;
    gs += "x";
    gs += 5;
    r = 1 + 2 * 3 - 4 / 2;
    gf = 1.5 * 2 + 0.5;
    // The comma yields its right operand, so the caller gets a and not r.
    return r, a;
}

mixed indexing(string s, mapping m, class rec c) {
    mixed *a = ({ 1, 2, 3 });
    mixed x;
    x = a[0];
    x = a[<1];
    x = a[1..2];
    // < counts from the end: with three elements <2 is index 1, so this is ({ 2 }).
    x = a[<2..1];
    x = a[<3..<1];
    x = a[0..<2];
    x = a[1..];
    x = a[<2..];
    x = s[0];
    x = s[1..<1];
    x = m["key"];
    m["key"] = 1;
    a[0] = 5;
    a[<1] = 6;
    // Replaces the first two elements; after the two assignments above, a becomes ({ 7, 8, 6 }).
    a[0..1] = ({ 7, 8 });
    c->n = 3;
    c->label = "l";
    x = c->n;
    x = ({ 10, 20, 30 })[1];
    x = ({ 10, 20, 30 })[<1];
    return x;
}

void calls(object o, function f, mixed *args) {
    int n;
    string a, b;
    mixed r;
    n = helper(1);
    // Each element of args becomes an argument of its own.
    n = spread_target(args...);
    r = this_object();
    r = efun::this_object();
    r = o->query_name();
    r = o->query_other(1, "two", args...);
    r = (*f)(1, 2);
    r = evaluate(f, 3);
    // sscanf first puts 12 in n and "ab" in a; then its count of matches, 2, replaces the 12.
    n = sscanf("12 ab", "%d %s", n, a);
    n = sscanf("x", "%s", b);
    n = parse_command("get all", o, "'get' %s", a);
    r = call_other(o, "x");
    r = new("/obj/thing");
    r = efun::new("/obj/thing");
    r = sizeof(({ 1, 2 }));
    r = sizeof(args);
    // catch gives 0 when no error is raised, so the 2 from helper() is not kept.
    r = catch(helper(1));
    r = undefinedp(r);
}

mixed pointers(int x) {
    function f;
    f = (: helper :);
    f = (: helper, 1 :);
    f = (: strlen :);
    f = (: write, "hello" :);
    f = (: gi :);
    f = (: $1 + $2 :);
    f = (: helper($1) :);
    // $(x) is evaluated when the pointer is made, $1 when it is called.
    f = (: $(x) + $1 :);
    f = (: gi + 1 :);
    f = function(int a, int b) { return a + b + gi; };
    f = function() { int local = 2; return local; };
    // Called with 1 and 2 below, this hands back the inner pointer, not a number.
    f = (: (: $1 :) :);
    return evaluate(f, 1, 2);
}

function nested_declarations() {
    function g = function(int a) { int b = a; return b; }, h = g;
    return h;
}

mixed literals() {
    mapping m = ([ "a" : 1, "b" : ({ 2 }), ]);
    mixed *a = ({ });
    mixed *b = ({ 1, ({ 2, 3 }), ([ ]), });
    string s = "line one\n" "line two\t" "quote \" done";
    int c = 'a';
    float f = 1.0 + 0.25;
    return ({ m, a, b, s, c, f, 0x1f, -5 });
}
