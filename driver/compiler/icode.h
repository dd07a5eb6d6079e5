// Low-level emission into the current code area: bytes, words and 32-bit
// operands, forward-branch patching and the combining of simple pushes.
#pragma once

#include <cstdint>

// Area being written (A_PROGRAM or A_INITIALIZER).
extern int current_code_area;
void switch_to_block(int area);
int code_position();  // offset in the current area

void ins_byte(int b);
void ins_short(int w);  // least significant byte first
void ins_int(int32_t n);
void ins_real(float f);
void upd_byte(int offset, int b);
void upd_short(int offset, int w);
int read_short(int offset);

// Push combining, with the multi-push item kinds of the instruction set.
void try_to_push(int kind, int value);
void end_pushes();
// Emits an instruction opcode (closing any combined push first).
void ins_instr(int instr);
void reset_pushes();
