# String building and splitting: implode, explode, comparison and
# concatenation of short strings.
import time


def run():
    total = 0
    for r in range(2000):
        arr = [None] * 500
        for i in range(500):
            arr[i] = "k" + str((i * 7 + r) % 97)
        s = ",".join(arr)
        parts = s.split(",")
        total += len(parts) + len(s)
        for i in range(len(parts)):
            if parts[i] == "k5":
                total += 1
        line = ""
        for j in range(40):
            line += "ab" + str(j)
        total += len(line)
    return total


t0 = time.process_time()
r = run()
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
