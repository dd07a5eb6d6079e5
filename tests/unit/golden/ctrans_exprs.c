/* Combines arithmetic, nested calls, array and mapping literals, updates of globals and slices of
   a string. */
inherit "ctrans_base";

int count = 3;
string name;

int add(int a, int b) { return a + b * 2; }

int length(string s) {
    write(s);
    return strlen(s) + add(1, count);
}

mixed list() { return ({ 1, "two", 1.5 }) + ({ ([ "k": -300 ]) }); }

void set(string n) { name = n; count++; }

string *words(string s) { return explode(s, " ") + ({ s[1..], s[<2] }); }
