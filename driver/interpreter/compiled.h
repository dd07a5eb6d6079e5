// Functions of a program that run as native code compiled into the driver
// instead of as byte code.  Such a program keeps its byte code (for its line
// table, disassembly and anything else that reads it), but the first byte of
// each function with native code is the otherwise illegal opcode 0: entering
// the function there runs its native code in the frame the call set up, and
// the native code returns from that frame as F_RETURN would.
//
// A native functional or anonymous function is a function pointer whose body
// offset lies beyond the program's code (COMPILED_BODY_BASE + its number).
#pragma once

#include <cstdint>

struct program;
struct funp;

using compiled_function = void (*)();

// Body offsets from here on name native bodies.
constexpr uint32_t COMPILED_BODY_BASE = 0x10000;

// Native code nesting: incremented for the time each native function runs.
extern int compiled_depth;
// Pushes the native code made since its last other operation, as many as
// the byte code would have made with one multi-push; 0 at every entry.
extern int compiled_push_run;
// The comparison instruction the native code made last, when nothing else
// followed it (0 otherwise): an if's test fuses it with its branch.
extern int compiled_compare;

// Gives prog native code: fns[i] for own function definition i (null: the
// definition keeps its byte code).  The table is dropped with the program.
void attach_compiled_code(program *prog, const compiled_function *fns, int count);
bool has_compiled_code(const program *prog);
// prog's byte code as it was before the native code was attached (its
// functions' first bytes are opcode 0 since), or null.
const unsigned char *original_code(const program *prog);
// Gives prog the native bodies of its functionals and anonymous functions,
// with whether each may not be bound to another object.
void attach_compiled_bodies(program *prog, const compiled_function *bodies,
                            const bool *not_bindable, int count);
// The number of native body `fn` of prog (a body not attached is
// registered at its first use, as not bindable); *not_bindable is set.
uint32_t compiled_body_number(program *prog, compiled_function fn, bool *not_bindable);

// Runs native code in the frame on top of the control stack.
void run_compiled(compiled_function fn);
// The evaluator met opcode 0 at `at`: runs the native code of the function
// the top frame entered (the function returns from the frame).  False when
// the program has none there: the opcode is then illegal.
bool run_compiled_code(const unsigned char *at);
// Enters the code of the function the top frame was set up for (pc points
// at it): its native code directly, otherwise its byte code.
void enter_function_code();
// Where a native functional's frame starts: the evaluator meets opcode 0.
extern const unsigned char compiled_body_code[1];
