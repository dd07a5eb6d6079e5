# Sorting by the library sort with a comparison function.
import functools
import time


def cmp(a, b):
    if a < b:
        return -1
    return 1 if a > b else 0


def run():
    n, x, cs = 50000, 7, 0
    for r in range(3):
        a = [0] * n
        for i in range(n):
            x = (x * 1103515245 + 12345) & 0x7fffffff
            a[i] = x % 1000000
        a = sorted(a, key=functools.cmp_to_key(cmp))
        for i in range(n):
            cs = (cs * 31 + a[i]) % 1000003
    return cs


t0 = time.process_time()
r = run()
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
