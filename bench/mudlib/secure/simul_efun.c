// The benchmark mudlib defines no simulated efuns.
