// Keeps characters in memory when the driver cannot write save files: a
// name maps to what the player object would have saved.  Everything kept
// here is lost when the driver stops.
mapping kept = ([ ]);

void store(string name, mapping what) { kept[name] = what; }
mapping query(string name) { return kept[name]; }
