// The simul_efun object and its table: LPC functions that compiled code
// calls as if they were efuns.  A name keeps its index for the life of the
// process, across reloads of the object, because compiled programs store it.
#pragma once

struct object;

void init_simul_efun(const char *file);
// Builds the table from ob's program and makes ob the simul_efun object.
void set_simul_efun(object *ob);
// Index of a simul_efun name, or -1.
int find_simul_efun(const char *name);
