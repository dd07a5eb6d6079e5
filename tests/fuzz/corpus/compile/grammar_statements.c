// Statements: blocks with locals, if/else, loops of every kind, foreach
// forms, switch with every kind of label, break, continue and return.
#pragma strict_types

int g;
mixed *items = ({ 1, 2, 3 });

int loops(int n) {
    int i, total;
    int *arr = ({ 1, 2 });
    // Locals start at 0. With n = 20 the sum reaches 105 when 14 is added, and the break leaves i
    // at 15 because the increment comes first.
    while (i < n) {
        total += i;
        i++;
        if (total > 100) break;
        else if (total == 50) continue;
    }
    // The body runs before the test, so with n = 0 this still takes i down to -1.
    do {
        i--;
    } while (i > 0);
    for (i = 0; i < 10; i++) total += i;
    for (int j = 0; j < n; j++) {
        if (j % 2) continue;
        total -= j;
    }
    for (;;) { break; }
    // total is set back to 1 and doubled three times, which discards the earlier sums; adding
    // inner below makes the result 11 for any n that isn't negative.
    for (i = 0, total = 1; i < 3; i += 1, total *= 2) ;
    while (n--) ;
    {
        int inner = 3;
        total += inner;
    }
    ;
    return total;
}

void iterate(mapping m) {
    int key;
    mixed value;
    foreach (key in items) g += key;
    foreach (key, value in m) g += key;
    foreach (int x in items) g += x;
    foreach (string k, mixed v in m) g++;
    // The global itself is the loop variable here, so each pass overwrites the sum gathered above.
    foreach (g in items) ;
    foreach (mixed *inner in ({ ({ 1 }) })) {
        foreach (int y in inner) {
            if (y) break;
            continue;
        }
    }
}

string labels(mixed x) {
    switch (x) {
        case 1:
            return "one";
        case 2..5:
            break;
        case -3:
        // The constant labels fold to 11, 9 and 16.
        case 1 + 5 * 2:
        case (8 | 1):
        case 0x20 >> 1:
            return "const";
        default:
            break;
    }
    // Numbers 2 to 5 and unlisted values arrive here. Only "a", "bc", "de" and 0 get past this
    // switch, so the last line answers "no" for 0 and "yes" for the strings.
    switch (x) {
        int local = 2;
        case "a":
        case "b" "c":
        case "d" + "e":
        case 0:
            local++;
            break;
        default:
            return "other";
    }
    switch (x) {
        case 1: case 2: case 3:
            while (1) {
                switch (x) { case 1: break; }
                break;
            }
    }
    if (x) ;
    if (!x) return "no"; else return "yes";
}

void nothing() {
    return;
}

mixed guarded() {
    mixed err = catch {
        int q = 1;
        q = q / 2;
    };
    // The expression form of catch still performs the assignment, and it yields 0 when nothing is
    // raised.
    err = catch(g = 1);
    while (1) {
        catch { g++; };
        break;
    }
    return time_expression { g++; } + time_expression(g--);
}
