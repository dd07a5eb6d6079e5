# A world-like macro benchmark: every tick each monster moves, and the
# world counts the monsters in each room and the crowded rooms.
import sys
import time


class Monster:
    def __init__(self):
        self.pos = self.hp = self.xp = self.seed = 0

    def setup(self, i):
        self.seed = i * 7919 + 1
        self.pos = i % 1024
        self.hp = 100
        self.xp = 0

    def tick(self, t):
        seed = (self.seed * 1103515245 + 12345) & 0x7fffffff
        self.seed = seed
        d = (seed >> 4) & 3
        if d == 0:
            self.pos = (self.pos + 1) & 1023
        elif d == 1:
            self.pos = (self.pos + 1023) & 1023
        elif d == 2:
            self.pos = (self.pos + 32) & 1023
        else:
            self.pos = (self.pos + 992) & 1023
        self.hp -= (seed >> 8) % 10
        if self.hp <= 0:
            self.hp = 100
            self.xp += 1
        elif self.hp < 50:
            self.hp += 3
        return self.pos


    def query_xp(self):
        return self.xp


def run(obs):
    s = 0
    for i in range(len(obs)):
        obs[i].setup(i)
    for t in range(2000):
        occ = {}
        for i in range(len(obs)):
            p = obs[i].tick(t)
            occ[p] = occ.get(p, 0) + 1
        crowded = 0
        for v in occ.values():
            if v > 2:
                crowded += 1
        s = (s * 7 + len(occ) + crowded) & 0xffffff
    for i in range(len(obs)):
        s += obs[i].query_xp()
    return s


obs = [Monster() for _ in range(int(sys.argv[1]) if len(sys.argv) > 1 else 1000)]
t0 = time.process_time()
r = run(obs)
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
