/* Picks results by integer cases; f(2) falls into case 3, leaves the first switch with x at 3 and
   returns 1. */
int f(int x) {
    switch (x) {
    case 1: return 10;
    case 2:
    case 3: x++; break;
    }
    switch (x) {
    case 1..5: return 1;
    case 7: return 7;
    default: return -1;
    }
}

int g(int x) {
    switch (x) {
    case 1: return 1;
    case 2: return 2;
    case 10: return 10;
    }
    return 0;
}
