/* Gives globals their starting values; create() then raises x from 5 to 6. */
int x = 5;
string s = "a" + "b";
mapping m = ([ "k": 1 ]);
float r = 1;

void create() {
    x = x + 1;
}
