// Low-level emission into the current code area (function code or the
// variable initialisers): opcode and operand bytes, in-place patching, and
// the folding of runs of simple pushes into one multi-push.
#include "compiler/icode.h"

#include <cstdio>
#include <cstring>

#include "compiler/compiler.h"
#include "bytecode/instrs.h"

int current_code_area = A_PROGRAM;

namespace {

// Push combining state.
enum { PUSH_NONE, PUSH_ONE, PUSH_MANY } push_state = PUSH_NONE;
int push_start = 0;       // position of the pending (multi-)push instruction
int push_count = 0;       // items of a multi-push
int first_push_item = 0;  // item byte of the single pending push

unsigned char *area_ptr(int offset) { return mem_block[current_code_area].block + offset; }

}  // namespace

void switch_to_block(int area) {
  end_pushes();
  current_code_area = area;
}

int code_position() { return static_cast<int>(mem_block[current_code_area].current_size); }

void ins_byte(int b) {
  mem_block_area &a = mem_block[current_code_area];
  if (a.current_size < a.max_size) {  // the common case: room in the area
    a.block[a.current_size++] = static_cast<unsigned char>(b);
    return;
  }
  *static_cast<unsigned char *>(allocate_in_mem_block(current_code_area, 1)) =
      static_cast<unsigned char>(b);
}

void ins_short(int w) {
  put_word(static_cast<unsigned char *>(allocate_in_mem_block(current_code_area, 2)),
           static_cast<unsigned>(w) & 0xffff);
}

void ins_int(int32_t n) {
  put_int32(static_cast<unsigned char *>(allocate_in_mem_block(current_code_area, 4)), n);
}

void ins_real(float f) {
  put_float32(static_cast<unsigned char *>(allocate_in_mem_block(current_code_area, 4)), f);
}

void upd_byte(int offset, int b) { *area_ptr(offset) = static_cast<unsigned char>(b); }
void upd_short(int offset, int w) { put_word(area_ptr(offset), static_cast<unsigned>(w) & 0xffff); }
int read_short(int offset) { return static_cast<int>(get_word(area_ptr(offset))); }

void reset_pushes() { push_state = PUSH_NONE; }

void end_pushes() {
  if (push_state == PUSH_MANY) upd_byte(push_start + 1, push_count);
  push_state = PUSH_NONE;
}

void ins_instr(int instr) {
  end_pushes();
  ins_byte(instr);
}

namespace {

// The ordinary instruction of one simple push.
void emit_single_push(int kind, int value) {
  switch (kind) {
    case PUSH_LOCAL:
      ins_byte(F_LOCAL);
      ins_byte(value);
      break;
    case PUSH_GLOBAL:
      ins_byte(F_GLOBAL);
      ins_byte(value);
      break;
    case PUSH_STRING:
      if (value < 256) {
        ins_byte(F_SHORT_STRING);
        ins_byte(value);
      } else {
        ins_byte(F_STRING);
        ins_short(value);
      }
      break;
    case PUSH_NUMBER:
      if (value == 0)
        ins_byte(F_CONST0);
      else if (value == 1)
        ins_byte(F_CONST1);
      else {
        ins_byte(F_BYTE);
        ins_byte(value);
      }
      break;
  }
}

}  // namespace

void try_to_push(int kind, int value) {
  if ((kind == static_cast<int>(PUSH_LOCAL) || kind == static_cast<int>(PUSH_GLOBAL)) &&
      value > 255) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "Too many %s: %d does not fit in a byte operand (at most 255)",
                  kind == static_cast<int>(PUSH_GLOBAL) ? "global variables" : "local variables",
                  value);
    compile_error(buf);
    value = 0;
  }
  if (value > static_cast<int>(PUSH_MAX_OPERAND)) {
    end_pushes();
    emit_single_push(kind, value);
    return;
  }
  int item =
      static_cast<int>(make_push_item(static_cast<unsigned>(kind), static_cast<unsigned>(value)));
  switch (push_state) {
    case PUSH_NONE:
      push_start = code_position();
      emit_single_push(kind, value);
      first_push_item = item;
      push_state = PUSH_ONE;
      break;
    case PUSH_ONE:
      // Rewrite the single push in place into a multi-push of two items.
      mem_block[current_code_area].current_size = static_cast<std::size_t>(push_start);
      ins_byte(F_PUSH);
      ins_byte(2);
      ins_byte(first_push_item);
      ins_byte(item);
      push_count = 2;
      push_state = PUSH_MANY;
      break;
    case PUSH_MANY:
      ins_byte(item);
      ++push_count;
      if (push_count == static_cast<int>(PUSH_MAX_ITEMS)) end_pushes();
      break;
  }
}
