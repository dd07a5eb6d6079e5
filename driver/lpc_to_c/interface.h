// The records of programs compiled into the driver from their C translation,
// and the switch support the translated code calls.  This driver carries no
// compiled-in programs: its table holds only the terminating null.
#pragma once

#include <cstdint>

struct svalue;

// A row of a string switch table: the label text (a shared string once the
// table is fixed) and its case number; a null text ends the table.
struct string_switch_entry_t {
  const char *string;
  int index;
};

// A row of a range switch table: a value and its case number.  Case -1 marks
// the low bound of a range whose high bound and case are the next row; case
// -2 ends the table.
struct range_switch_entry_t {
  int32_t value;
  int index;
};

// One compiled-in program: its name (without ".c"), its C functions in the
// order of its own definitions, and its string switch tables (null-ended).
struct interface_t {
  const char *fname;
  void (**jump_table)();
  string_switch_entry_t **string_switch_tables;
  // The checksum stored in the program's 'B' binary when the build saw it
  // (0: not known); a binary written by a later translation does not go
  // with this code.
  uint32_t binary_check;
  // The bodies of its functionals and anonymous functions in the order the
  // translation numbered them (null-ended), when the build listed them.
  void (*const *functionals)();
};

// The compiled-in programs, ended by a null.
extern interface_t *interface[];

// Turns the texts of each table into shared strings (the tables keep their
// references) and sorts each table by string identity.
void fix_switches(string_switch_entry_t **tables);

// The case number of the string value *sp in a fixed table of `size` rows,
// or -1 when the string is not one of its labels.
int c_string_switch_lookup(const svalue *sp, const string_switch_entry_t *table, int size);
// The case number of value in a range table, or -1.
int c_range_switch_lookup(int32_t value, const range_switch_entry_t *table, int size);
