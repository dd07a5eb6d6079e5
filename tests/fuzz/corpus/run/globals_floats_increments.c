/* Mixes integers, floats and strings in compound assignments; the globals keep their values, so
   later calls continue from earlier results. */
mixed glob = 3; int gi = 10; float gf = 1.5; mapping gm = ([]);
int plus() { int s; for (int i = 0; i < 25; i++) { gi += 3; gi -= i; s += gi * 2; gi = gi % 100; glob = glob + gi; } return s; }
/* f climbs to 2.25, drops to 1.25, and ends at exactly 2.0. */
mixed floats() { float f = 0.5; for (int i = 0; i < 10; i++) { f += 0.25; gf *= 1.5; if (f > 2) f -= 1; } return ({ f, gf, to_int(gf), gf / 0.5, catch(gf / 0), catch(gi / 0.0) }); }
/* Missing keys count as 0: the postfix form returns 0, the prefix form 1, and both store 1. */
mixed incs() { int a = 1; mixed b = 2.5, c = "s"; a++; ++a; a--; --a; b++; --b; return ({ a, b, catch(c++), catch(--c), gm["x"]++, ++gm["y"], gm }); }
mixed strs() { string s = "abc"; for (int i = 0; i < 5; i++) { s += s[i..i]; s = "q" + s; } return ({ s, s[2], s[<3..], sizeof(s) }); }
