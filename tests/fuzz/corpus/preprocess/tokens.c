/* comment */ // line
int a = 0x1f + 017 + 1.5e3 + '\n' + 'x';
string s = "esc\t\"q\\";
mixed f = (: $1 + $2 :);
mapping m = ([ "a" : 1 ]);
// These operators don't form an expression; the line is only meaningful as a row of tokens.
x->y::z ... .. <<= >>= != == <= >= && || ++ --
#define LONG(a,b,c,d) a b c d
LONG(1,
2,3,
4)
