// The text hash shared by the driver's name tables: Pearson's permutation
// method run twice with different seeds, giving 16 bits.
#pragma once

// Hash of at most maxn characters of s (stopping at the NUL), 0..65535.
int whashstr(const char *s, int maxn);
// The same over exactly len characters (len >= 1, no NUL among them).
int whashstr_n(const char *s, int len);
