/* Switches on values, strings and ranges; in word() and band() an unmatched value reaches the
   final return 0. */
int which(mixed x) {
    switch (x) {
    case 1: return 10;
    case 2: case 3: break;
    default: return 0;
    }
    return -1;
}

int word(string s) {
    switch (s) {
    case "one": return 1;
    case "t\"wo\n": return 2;
    }
    return 0;
}

int band(int v) {
    switch (v) {
    case 1..10: return 1;
    case 20: return 2;
    case 100..200: return 3;
    }
    return 0;
}
