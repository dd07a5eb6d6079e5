// The master's creator_file answers 0 for this file.
int ping() { return 1; }
