// time, ctime, localtime, uptime and random.  The driver runs in the fixed
// time zone "IST-5:30" (5 hours 30 minutes east of UTC, no summer time).
inherit "/std/test";

void create() {
  area = "time";
  cases = ({ "time_and_uptime", "ctime_text", "localtime_fields", "random_range" });
}

mixed *test_time_and_uptime() {
  int t = time(), up = uptime();

  return ({ ({ t > 1700000000, t == time(), up >= 0 && up < 600 }), ({ 1, 1, 1 }) });
}

mixed *test_ctime_text() {
  return ({ ({ ctime(0), ctime(1000000000) }),
            ({ "Thu Jan  1 05:30:00 1970", "Sun Sep  9 07:16:40 2001" }) });
}

mixed *test_localtime_fields() {
  return ({ ({ localtime(0), localtime(1000000000), localtime(-86400)[5] }),
            ({ ({ 0, 30, 5, 1, 0, 1970, 4, 0, 19800, "IST" }),
               ({ 40, 16, 7, 9, 8, 2001, 0, 251, 19800, "IST" }), 1969 }) });
}

mixed *test_random_range() {
  int in_range = 1;
  mapping seen = ([ ]);

  for (int i = 0; i < 300; i++) {
    int r = random(10);
    if (r < 0 || r > 9) in_range = 0;
    seen[r] = 1;
  }
  return ({ ({ random(0), random(-5), random(1), in_range, sizeof(seen) > 1 }),
            ({ 0, 0, 0, 1, 1 }) });
}
