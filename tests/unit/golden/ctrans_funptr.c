/* Makes function values in several forms and returns them together with catch and time_expression
   results. */
int twice(int x) { return x * 2; }

mixed make() {
    function f = (: twice :);
    function g = (: $1 + 1 :);
    function h = function(int a) { int b = a; return b + 1; };
    mixed err = catch(twice(1));
    int t = time_expression { twice(2); };
    return ({ f, g, h, err, t, (: strlen, "abc" :) });
}
