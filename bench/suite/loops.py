# Integer loops: a linear congruential sequence with arithmetic and
# branches, then a sieve over an int array.
import time


def run():
    x, s, n, count = 1, 0, 60000, 0
    for i in range(3000000):
        x = (x * 1103515245 + 12345) & 0x7fffffff
        if x % 3 == 0:
            s += x % 7
        elif x & 1:
            s -= 1
        else:
            s += (x >> 8) & 3
    for rep in range(10):
        flags = [0] * (n + 1)
        for i in range(2, n + 1):
            if not flags[i]:
                count += 1
                for j in range(i + i, n + 1, i):
                    flags[j] = 1
    return s + count


t0 = time.process_time()
r = run()
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
