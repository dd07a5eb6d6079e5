/* Sets for, while, do and foreach loops, left early by break or return or cut short by continue,
   beside a switch inside a foreach. */
int loops(int n, mixed *arr) {
    int i, total;
    for (i = 0; i < n; i++) {
        if (i == 3) continue;
        if (i > 7 && n) break;
        total += i;
    }
    while (n--) total--;
    do { total++; } while (total < 10);
    foreach (int x in arr) {
        if (x) return x;
    }
    return total && (n || i) && arr;
}

int nested(int *xs) {
    int n;
    foreach (int x in xs) {
        switch (x) {
        case 0: break;
        default: n++;
        }
        if (n > 2) break;
    }
    return n;
}
