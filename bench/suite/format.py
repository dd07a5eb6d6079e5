# Formatted output: numbers and strings through field widths,
# justification and bases.
import time


def run():
    total = 0
    for i in range(300000):
        s = "%5d|%-8s|%x|%s" % (i, "n" + str(i % 13), i * 3, "abc")
        total = (total + len(s) + ord(s[3])) & 0xffffff
    return total


t0 = time.process_time()
r = run()
t1 = time.process_time()
print("checksum %d" % r)
print("seconds %.6f" % (t1 - t0))
