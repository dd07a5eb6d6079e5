# Mapping insert, lookup and delete with int keys and with string keys.
import time


def run():
    n, s = 20000, 0
    for r in range(10):
        m = {}
        for i in range(n):
            m[i * 3] = i
        for i in range(n * 3):
            s = (s + m.get(i, 0)) & 0xffffff
        for i in range(0, n, 2):
            m.pop(i * 3, None)
        s += len(m)
        for i in range(0, n * 3, 3):
            s = (s + m.get(i, 0)) & 0xffffff
        ms = {}
        for i in range(n):
            ms["k" + str(i)] = i
        for i in range(n):
            s = (s + ms.get("k" + str(i * 7 % n), 0)) & 0xffffff
        for i in range(0, n, 3):
            ms.pop("k" + str(i), None)
        s += len(ms)
    return s


t0 = time.process_time()
r = run()
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
