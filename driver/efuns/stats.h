// Efuns that report on the driver's own state: memory use by category
// (mud_status, memory_info, memory_summary, malloc_status), the object dump
// file (dumpallobj), process resource usage (rusage), diagnostic dumps of
// one object (debug_info).  (The compiled-program status, lpc_info, is
// lpc_to_c/link.cc's.)  The sections they print come from the modules that own the tables; this
// module adds them up.  The handlers are declared by efuns/efun_table.h.
#pragma once

struct object;
struct svalue;

// Bytes a value holds beyond its own slot, as the memory reports count
// them.
int svalue_size(const svalue *v);
// Bytes of ob's variables: 8 per slot plus what each value holds.
int data_size(object *ob);
// What memory_info(ob) reports: data, unshared program and the record.
int object_memory(object *ob);
// The driver's total, as the short mud_status prints it.
int total_memory();
