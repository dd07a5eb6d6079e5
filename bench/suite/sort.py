# Array building and sorting with a comparison function: a quicksort
# written in the language, calling cmp for every comparison.
import time


def cmp(a, b):
    if a < b:
        return -1
    return 1 if a > b else 0


def quicksort(a, lo, hi):
    while lo < hi:
        p = a[(lo + hi) // 2]
        i, j = lo, hi
        while i <= j:
            while cmp(a[i], p) < 0:
                i += 1
            while cmp(a[j], p) > 0:
                j -= 1
            if i <= j:
                a[i], a[j] = a[j], a[i]
                i += 1
                j -= 1
        if j - lo < hi - i:
            quicksort(a, lo, j)
            lo = i
        else:
            quicksort(a, i, hi)
            hi = j


def run():
    n, x, cs = 50000, 7, 0
    for r in range(3):
        a = [0] * n
        for i in range(n):
            x = (x * 1103515245 + 12345) & 0x7fffffff
            a[i] = x % 1000000
        quicksort(a, 0, n - 1)
        for i in range(n):
            cs = (cs * 31 + a[i]) % 1000003
    return cs


t0 = time.process_time()
r = run()
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
