// Declarations: modifiers and modifier sections, globals with initialisers,
// arrays, classes, prototypes, varargs, every parameter form.
#pragma strict_types

int a, *b, c = 5;
string s = "text" "joined";
float f = 1;
int i = 2.7;
mapping m = ([ "k" : 1, "l" : 2, ]);
mixed *list = ({ 1, "two", 3.0, });
object ob;
function fp;
buffer buf;
static private int hidden;
// Declares locked() ahead of its body, which repeats the same modifiers further down.
nomask protected varargs int locked(int x);

class point {
    int x, y;
    string *labels;
}

class pair {
    mixed first;
    class point where;
}

class point origin;

// A prototype may leave its parameters unnamed; the definition below calls them n and t.
int prototype_only(int, string);
void untyped_args(int x, string y, mixed *z);
varargs void takes_rest(string first, mixed *rest...);

public:
int public_one() { return 1; }

// Applies to the declarations that follow, until the next public: label.
static:
void static_one() { }

public:
void create() {
    class point p = new(class point, x : 1, y : 2);
    class pair q = new(class pair);
    q->first = p->x + p->y;
    // Stores a reference, so q->where and origin share the one point made above.
    q->where = p;
    origin = p;
}

nomask protected varargs int locked(int x) { return x; }

int prototype_only(int n, string t) { return n + strlen(t); }

void untyped_args(int x, string y, mixed *z) { }

// The dots collect the arguments after the first, so takes_rest("a", 1, 2) sets n to 2.
varargs void takes_rest(string first, mixed *rest...) {
    int n = sizeof(rest);
}

int *array_function() { return ({ 1, 2, 3 }); }

private string private_one() { return "p"; };
