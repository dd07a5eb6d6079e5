// Reloaded by the inspection tests while a child still holds its first
// program.
int old_base() { return 1; }
