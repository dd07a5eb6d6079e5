# Call-heavy recursion: doubly recursive fib and tak.
import sys
import time


def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def tak(x, y, z):
    if y >= x:
        return z
    return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))


sys.setrecursionlimit(10000)
t0 = time.process_time()
r = fib(30) + tak(24, 16, 8)
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
