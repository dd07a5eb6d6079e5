# Method calls across many cloned objects.
import sys
import time


class Counter:
    def __init__(self):
        self.value = 0
        self.calls = 0

    def add(self, x):
        self.value = (self.value + x) & 0xffff
        self.calls += 1
        return self.value

    def total(self):
        return self.value + self.calls


def run(obs):
    s = 0
    for r in range(4000):
        for ob in obs:
            s = (s + ob.add(r)) & 0xfffffff
    for ob in obs:
        s += ob.total()
    return s


obs = [Counter() for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)]
t0 = time.process_time()
r = run(obs)
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
