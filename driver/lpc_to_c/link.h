// Programs compiled into the driver from their C translation: the start-up
// registration, the linking of a loaded program to its C functions, and
// their status report (the efun lpc_info, declared by efuns/efun_table.h).
#pragma once

#include <functional>
#include <vector>

struct program;
struct function_def;

// At start-up: fixes the string switch tables of every compiled-in program
// and makes the loader take such a program from its 'B' binary.
void init_lpc_to_c();

// Gives prog's own definitions (neither prototype, undefined nor alias) the
// C functions of `functions` (null-ended), taken in the order of `stored`
// (the definitions as the translation listed them).  False, with nothing
// changed, when the table does not fit the program.
bool link_jump_table(program *prog, void (**functions)(), const std::vector<function_def> &stored);

// Calls visit(pc) for each instruction of code[start, end) in order,
// stepping over switch tables; stops when visit returns false.  False when
// the code does not read as instructions.
bool walk_instructions(const unsigned char *code, unsigned start, unsigned end,
                       const std::function<bool(unsigned pc)> &visit);
