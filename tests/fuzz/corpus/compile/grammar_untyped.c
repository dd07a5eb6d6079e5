// Without strict types: untyped functions and parameters, declarations
// with modifiers only, calls of functions defined further down, and the
// constant expressions of case labels.
static counter;
nomask varargs helper(x, y);

create() {
    counter = later(1, 2);
    counter = helper(3);
}

helper(x, y) {
    return x + y;
}

later(a, b) {
    return a * b;
}

labels(v) {
    switch (v) {
        case !0:
        case ~3:
        case 2 ^ 4:
        case 12 & 13:
        case (1 == 1) + 20:
        case (1 != 1) + 30:
        case (2 >= 1) + 40:
        case (2 < 1) + 50:
        case (3 <= 4) + 60:
        case (5 > 4) + 70:
        case 1 << 7:
        case 300 - 1:
        case 1000 % 7 + 400:
        case 1000 / 3:
            return 1;
        case 500 .. 600:
            return 2;
    }
    switch (v) {
        case ("a" + "b"):
        case (("c")) + "d":
            return 3;
    }
    return 0;
}

bound() {
    function f = (: helper, 1, 2 :);
    function g = (: later, 3 :);
    return evaluate(f) + evaluate(g, 4);
}
