// The program dump: inherits, code bytes, function, variable and string
// tables of a compiled program, an instruction-by-instruction disassembly with
// decoded operands, and the line-number tables.
#include "interpreter/disassembler.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "compiler/program.h"
#include "base/error.h"
#include "bytecode/instrs.h"

// Turns a compiled program into readable text. dump_text writes the header tables and, depending
// on the flag bits, goes on to disassemble_range for the instructions and line_numbers_text for
// the line tables. These helpers append to one std::string, which the public functions then either
// return or write to a file in a single call. The program is only read. The two hooks below are
// the state shared with the rest of the driver: they start as null, and the code that uses them
// tests for that and has a fallback.
const char *(*simul_efun_name_lookup)(int index) = nullptr;
bool (*dump_prog_path_check)(const char *path, std::string *real_path) = nullptr;

namespace {

// The format attribute makes the compiler check the arguments against the format string, as it
// does for printf.
void addf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void addf(std::string &out, const char *fmt, ...) {
  // One call adds at most 1023 characters, since vsnprintf cuts the rest. Text that may be longer
  // has to be appended to out directly.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  out += buf;
}

// The limit counts characters read, not characters written. A newline counts once but comes out as
// two characters, so 29 newlines give 58 characters.
std::string shown(const char *text, std::size_t max) {
  std::string s;
  std::size_t n = 0;
  for (const char *p = text; *p && n < max; ++p, ++n) {
    if (*p == '\n')
      s += "\\n";
    else
      s += *p;
  }
  return s;
}

// Returns null when no definition is found, so the callers need their own replacement text. Those
// that take the index from the bytecode also compare it with num_functions first.
const char *function_name(const program *prog, int index) {
  const function_def *d = find_function_definition(prog, index, nullptr);
  return d ? d->name : nullptr;
}

// Falls back to the decimal number, written into buf, when no lookup is installed or the lookup
// has no name for the index. The result may therefore point into buf and has to be used before buf
// is written again.
const char *simul_name(int index, char *buf, std::size_t size) {
  if (simul_efun_name_lookup)
    if (const char *n = simul_efun_name_lookup(index)) return n;
  std::snprintf(buf, size, "%d", index);
  return buf;
}

// One column per bit, lowest bit first, with '-' for a clear bit. A value of 0x05 has bits 0 and 2
// set and gives "i-s----". Bits above the seventh are not shown.
std::string flag_column(uint16_t f) {
  static const char letters[] = "iuspdav";
  std::string s;
  for (int b = 0; b < 7; ++b) s += (f & (1 << b)) ? letters[b] : '-';
  return s;
}

// A switch table seen while decoding a switch instruction but not yet reached. The table sits
// further on in the code, so its position is remembered until the walk gets there. All positions
// are offsets from the start of the code; start is the first byte of the table and end is one past
// its last.
struct pending_table {
  // Address of the switch instruction itself, printed so that a reader can match the table with
  // it.
  int switch_at;
  int kind;
  int start, end;
};

// One switch table, as the dump lists it.
void dump_switch_table(std::string &out, const unsigned char *code, const pending_table &t,
                       const program *prog) {
  addf(out, "      switch table (for %04x)\n", t.switch_at);
  // A direct table is a row of 2-byte addresses followed by a 4-byte minimum value. A table of 14
  // bytes thus has (14 - 4) / 2 = 5 slots, and the minimum starts 4 bytes before the end.
  if (switch_is_direct(static_cast<unsigned>(t.kind))) {
    int slots = (t.end - t.start - 4) / 2;
    for (int i = 0; i < slots; ++i) addf(out, "\t%2d: %04x\n", i, get_word(code + t.start + 2 * i));
    addf(out, "\tminval = %d\n", get_int32(code + t.end - 4));
    return;
  }
  // The other layouts use 6-byte entries, a 4-byte key and then a 2-byte address. The kind decides
  // whether the key is an integer or stands for a string.
  bool strings = !switch_is_int(static_cast<unsigned>(t.kind));
  // Testing at + 6 keeps an incomplete last entry from being read past the end of the table.
  for (int at = t.start; at + 6 <= t.end; at += 6) {
    int32_t key = get_int32(code + at);
    unsigned addr = get_word(code + at + 4);
    const char *s = nullptr;
    // A string key is turned back into text by computing the key of each program string until one
    // matches. Key 0 is not looked up, and a key without a match is printed as a number.
    if (strings && key != 0 && prog)
      for (int i = 0; i < prog->num_strings; ++i)
        if (string_switch_key(prog->strings[i]) == key) {
          s = prog->strings[i];
          break;
        }
    if (s)
      addf(out, "\t\"%s\"\t%04x\n", disassem_string(s).c_str(), addr);
    else
      addf(out, "\t%-4d\t%04x\n", key, addr);
  }
}

// Walks the code from start to end, decoding one instruction per round and moving pc past its
// operands. prog may be null: function headings are then left out, and operands that need its
// tables are shown as numbers or placeholders.
void disassemble_range(std::string &out, const unsigned char *code, int start, int end,
                       const program *prog) {
  struct named {
    int address;
    const char *name;
  };
  std::vector<named> functions;
  if (prog)
    for (int i = 0; i < prog->num_functions; ++i) {
      uint16_t f = prog->function_flags[i];
      // These entries have no code of their own in this program, so there is no address to put a
      // heading at. Skipping inherited ones also matters for the next lines, because the def half
      // of the entry is read only for functions that are not inherited.
      if (f & (FUNC_INHERITED | FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_ALIAS)) continue;
      runtime_function_u e = find_func_entry(prog, i);
      // Keeps an index outside the definition table from being used to read it.
      if (e.def.def_index >= prog->num_function_defs) continue;
      const function_def &d = prog->function_defs[e.def.def_index];
      functions.push_back({static_cast<int>(d.address), d.name});
    }
  // next_fn only moves forward during the walk, so the headings must be in address order. The
  // stable sort keeps functions with equal addresses in table order.
  std::stable_sort(functions.begin(), functions.end(),
                   [](const named &a, const named &b) { return a.address < b.address; });
  std::size_t next_fn = 0;
  // Used as a stack. Only the last table pushed is compared with pc, which relies on the table of
  // an inner switch lying before the table of the switch around it.
  std::vector<pending_table> tables;
  char sbuf[64];

  int pc = start;
  while (pc < end) {
    // Table bytes are not instructions, and decoding them as such would put the rest of the
    // listing out of step. After the table the loop starts over, because another table may begin
    // right where this one ended.
    if (!tables.empty() && pc >= tables.back().start) {
      dump_switch_table(out, code, tables.back(), prog);
      pc = tables.back().end;
      tables.pop_back();
      continue;
    }
    // A loop rather than a single test, since several functions can share an address and an
    // address may have been passed in the middle of an instruction or table.
    while (next_fn < functions.size() && pc >= functions[next_fn].address) {
      addf(out, "\n;; Function %s\n", functions[next_fn].name);
      ++next_fn;
    }
    // pc moves on while operands are decoded, so the address of the opcode is kept for the printed
    // line.
    int at = pc;
    int op = code[pc++];
    std::string text;
    const char *name = get_f_name(op);
    std::string name_buf;
    // Decodes a forward branch. The distance counts from the offset operand itself, not from the
    // next instruction: an operand at 0010 holding 0006 prints "0006 (0016)". pc must stand on the
    // operand when this is called.
    auto fwd = [&](void) {
      unsigned off = get_word(code + pc);
      addf(text, "%04x (%04x)", off, static_cast<unsigned>(pc + static_cast<int>(off)));
      pc += 2;
    };
    // The same for backward branches, with the distance subtracted: an operand at 0020 holding
    // 0010 gives the target 0010.
    auto back = [&](void) {
      unsigned off = get_word(code + pc);
      addf(text, "%04x (%04x)", off, static_cast<unsigned>(pc - static_cast<int>(off)));
      pc += 2;
    };
    switch (op) {
      // A count byte followed by that many item bytes, each with its kind in the top bits and its
      // operand below. This case writes its whole line itself and so skips the common output at
      // the end of the loop.
      case F_PUSH: {
        int n = code[pc++];
        addf(out, "%04x: push ", at);
        for (int i = 0; i < n; ++i) {
          unsigned item = code[pc++];
          static const char *kinds[] = {"string", "number", "global", "local"};
          // The shift by 6 turns the kind bits into an index, so 0x40 becomes 1 and prints
          // "number". The order of the names has to follow the kind values.
          addf(out, "%s%s %i", i ? ", " : "", kinds[push_item_kind(item) >> 6],
               static_cast<int>(push_item_operand(item)));
        }
        out += "\n";
        continue;
      }
      // The opcode carries the argument count, which is why these four must be numbered
      // consecutively: F_EFUN_2_ARGS - F_EFUN_0_ARGS is 2. The count is printed only for efuns
      // that accept a varying number of arguments.
      case F_EFUN_0_ARGS:
      case F_EFUN_1_ARG:
      case F_EFUN_2_ARGS:
      case F_EFUN_3_ARGS: {
        int efun = efun_from_byte(code[pc++]);
        name = get_f_name(efun);
        if (instrs[efun].min_arg != instrs[efun].max_arg) addf(text, "%d", op - F_EFUN_0_ARGS);
        break;
      }
      // The count byte comes before the efun byte, so the two reads must stay in this order.
      case F_EFUN_N_ARGS: {
        int n = code[pc++];
        int efun = efun_from_byte(code[pc++]);
        name = get_f_name(efun);
        addf(text, "%d", n);
        break;
      }
      case F_NUMBER:
        addf(text, "%d", get_int32(code + pc));
        pc += 4;
        break;
      case F_REAL:
        addf(text, "%f", static_cast<double>(get_float32(code + pc)));
        pc += 4;
        break;
      case F_BYTE:
        addf(text, "%d", code[pc]);
        ++pc;
        break;
      // The operand holds the magnitude of a negative number; a byte of 5 prints as -5.
      case F_NBYTE:
        addf(text, "-%d", code[pc]);
        ++pc;
        break;
      case F_STRING:
      case F_SHORT_STRING: {
        // The two forms differ only in the width of the string index, two bytes or one. pc must
        // advance by the matching amount.
        int s = op == F_STRING ? static_cast<int>(get_word(code + pc)) : code[pc];
        pc += op == F_STRING ? 2 : 1;
        if (prog && s < prog->num_strings)
          addf(text, "\"%s\"", disassem_string(prog->strings[s]).c_str());
        else
          addf(text, "<out of range %d>", s);
        break;
      }
      case F_AGGREGATE:
      case F_AGGREGATE_ASSOC:
        addf(text, "%d", get_word(code + pc));
        pc += 2;
        break;
      case F_BRANCH_WHEN_ZERO:
      case F_BRANCH_WHEN_NON_ZERO:
      case F_BRANCH:
      case F_BRANCH_NE:
      case F_BRANCH_GE:
      case F_BRANCH_LE:
      case F_BRANCH_EQ:
      case F_LOR:
      case F_LAND:
        fwd();
        break;
      case F_BBRANCH_WHEN_ZERO:
      case F_BBRANCH_WHEN_NON_ZERO:
      case F_BBRANCH:
      case F_BBRANCH_LT:
      case F_NEXT_FOREACH:
        back();
        break;
      case F_LOOP_COND_LOCAL: {
        int a = code[pc], b = code[pc + 1];
        // back() reads the offset at pc and measures from there, so both local numbers have to be
        // skipped first. The other loop instructions below follow the same rule.
        pc += 2;
        addf(text, "LV%d < LV%d bbranch_when_non_zero ", a, b);
        back();
        break;
      }
      case F_LOOP_COND_NUMBER: {
        int a = code[pc];
        int32_t k = get_int32(code + pc + 1);
        // One byte for the local and four for the constant it is compared with.
        pc += 5;
        addf(text, "LV%d < %d bbranch_when_non_zero ", a, k);
        back();
        break;
      }
      case F_LOOP_INCR:
      case F_TRANSFER_LOCAL:
      case F_LOCAL:
      case F_LOCAL_LVALUE:
      case F_VOID_ASSIGN_LOCAL:
        addf(text, "LV%d", code[pc]);
        ++pc;
        break;
      case F_WHILE_DEC: {
        addf(text, "LV%d--, branch ", code[pc]);
        ++pc;
        back();
        break;
      }
      case F_FOREACH: {
        int flags = code[pc++];
        int first = code[pc++];
        addf(text, "(%s) %s %i", (flags & FOREACH_MAPPING) ? "mapping" : "array",
             (flags & FOREACH_LEFT_GLOBAL) ? "global" : "local", first);
        // The second variable is present only when looping over a mapping. Reading it for an array
        // would swallow the next opcode.
        if (flags & FOREACH_MAPPING) {
          int second = code[pc++];
          addf(text, ", %s %i", (flags & FOREACH_RIGHT_GLOBAL) ? "global" : "local", second);
        }
        break;
      }
      case F_CATCH:
        addf(text, "%04x", get_word(code + pc));
        pc += 2;
        break;
      // Three operand bytes: a 2-byte function index and the argument count. The index is checked
      // before the name lookup.
      case F_CALL: {
        int f = static_cast<int>(get_word(code + pc));
        int n = code[pc + 2];
        pc += 3;
        const char *fn = prog && f < prog->num_functions ? function_name(prog, f) : nullptr;
        if (fn)
          addf(text, "%-12s %5d", fn, n);
        else
          addf(text, "<out of range %d>", f);
        break;
      }
      case F_CALL_INHERITED: {
        int i = code[pc];
        int f = static_cast<int>(get_word(code + pc + 1));
        int n = code[pc + 3];
        pc += 4;
        if (prog && i < prog->num_inherits) {
          // The function index belongs to the inherited program, so both the range check and the
          // name lookup use that program and not prog.
          const program *ip = prog->inherits[i].prog;
          const char *fn = f < ip->num_functions ? function_name(ip, f) : nullptr;
          if (fn)
            addf(text, "%30s::%-12s %5d", ip->name, fn, n);
          else
            addf(text, "<out of range in %30s - %d>", ip->name, f);
        } else {
          addf(text, "<out of range in %30s - %d>", "?", f);
        }
        break;
      }
      case F_GLOBAL:
      case F_GLOBAL_LVALUE: {
        int g = code[pc++];
        const char *vn = prog ? variable_name(prog, g) : nullptr;
        if (vn)
          text = vn;
        else
          addf(text, "<out of range %d>", g);
        break;
      }
      case F_MEMBER:
      case F_MEMBER_LVALUE:
      case F_SSCANF:
      case F_PARSE_COMMAND:
        addf(text, "%d", code[pc]);
        ++pc;
        break;
      // The first byte holds the kind, masked with FP_MASK, and the kind decides how many operand
      // bytes follow.
      case F_FUNCTION_CONSTRUCTOR: {
        int kind = code[pc++];
        switch (kind & static_cast<int>(FP_MASK)) {
          case FP_LOCAL: {
            int f = static_cast<int>(get_word(code + pc));
            pc += 2;
            const char *fn = prog && f < prog->num_functions ? function_name(prog, f) : nullptr;
            if (fn)
              addf(text, "<local_fun> %s", fn);
            else
              addf(text, "<local_fun> <out of range %d>", f);
            break;
          }
          case FP_EFUN:
            addf(text, "<efun> %s", get_f_name(static_cast<int>(get_word(code + pc))));
            pc += 2;
            break;
          case FP_SIMUL:
            addf(text, "<simul_efun> \"%s\"",
                 simul_name(static_cast<int>(get_word(code + pc)), sbuf, sizeof sbuf));
            pc += 2;
            break;
          case FP_FUNCTIONAL:
            // Three operand bytes are skipped and the first, the argument count, is printed. pc
            // then stands on the body, which the main loop lists as ordinary instructions after
            // "Code:".
            addf(text, "<functional, %d args>\nCode:", code[pc]);
            pc += 3;
            break;
          case FP_ANONYMOUS: {
            int args = code[pc], locals = code[pc + 1];
            unsigned len = get_word(code + pc + 2);
            pc += 4;
            // The length counts from the end of the operands. With pc at 0030 and a length of 0010
            // the body ends at 0040.
            addf(text, "<anonymous function, %d args, %d locals, ends at %04x>\nCode:", args,
                 locals, static_cast<unsigned>(pc) + len);
            break;
          }
        }
        break;
      }
      case F_SIMUL_EFUN: {
        int s = static_cast<int>(get_word(code + pc));
        int n = code[pc + 2];
        pc += 3;
        addf(text, "\"%s\" %d", simul_name(s, sbuf, sizeof sbuf), n);
        break;
      }
      case F_NEW_CLASS:
      case F_NEW_EMPTY_CLASS: {
        int k = code[pc++];
        // A class stores its name as an index into the string table, hence the double lookup.
        if (prog && k < prog->num_classes)
          text = prog->strings[prog->classes[k].name];
        else
          addf(text, "%d", k);
        break;
      }
      case F_EXPAND_VARARGS: {
        int d = code[pc++];
        if (d)
          addf(text, "%d from top of stack", d);
        else
          text = "top of stack";
        break;
      }
      // Seven operand bytes: the kind, then table start, table end and default address at two
      // bytes each. The table is described later, when the walk reaches it.
      case F_SWITCH: {
        int kind = code[pc];
        int ts = static_cast<int>(get_word(code + pc + 1));
        int te = static_cast<int>(get_word(code + pc + 3));
        int df = static_cast<int>(get_word(code + pc + 5));
        pc += 7;
        addf(out, "%04x: switch\n", at);
        addf(out, "      type: %02x table: %04x-%04x deflt: %04x\n", kind, ts, te, df);
        // Only a table that lies ahead of pc and ends within the range is remembered. An earlier
        // start or a reversed range would send pc backwards, and a later end would read past the
        // code.
        if (ts >= pc && te >= ts && te <= end) tables.push_back({at, kind, ts, te});
        continue;
      }
      // An opcode without a case is taken to have no operand bytes. A new opcode that has some
      // needs a case here, or each line after it may be decoded from the wrong position.
      default:
        break;
    }
    addf(out, "%04x: %s %s\n", at, name, text.c_str());
  }
}

}  // namespace

std::string disassem_string(const char *text) {
  if (!text) return "0";
  return shown(text, 29);
}

// start and end are offsets from code, and the printed addresses are too.
void disassemble(std::FILE *f, const unsigned char *code, int start, int end, const program *prog) {
  std::string out;
  disassemble_range(out, code, start, end, prog);
  std::fputs(out.c_str(), f);
}

namespace {

void line_numbers_text(std::string &out, const program *prog) {
  if (!has_line_info(prog)) {
    out += "Failed to load line numbers\n";
    return;
  }
  line_tables t = read_line_tables(prog);
  out += "\nabsolute line -> (file, line) table:\n";
  // The table is a flat list of pairs, a line count and a file id. Ids start at 1, so id 1 names
  // strings[0], and an id outside the string table is shown as "?".
  for (int i = 0; i < t.num_file_pairs; ++i) {
    int lines = t.file_pairs[2 * i], id = t.file_pairs[2 * i + 1];
    const char *name = id >= 1 && id <= prog->num_strings ? prog->strings[id - 1] : "?";
    addf(out, "%i lines from %i [%s]\n", lines, id, name);
  }
  out += "\naddress -> absolute line table:\n";
  int at = 0;
  // Each run takes three bytes. The first is the number of code bytes it covers and run_line
  // decodes the line from the run. The addresses are not stored but summed up: at 10 (hex), a run
  // of 5 bytes prints as 10-14, and the next one starts at 15.
  for (int i = 0; i < t.num_runs; ++i) {
    const unsigned char *r = t.runs + 3 * i;
    addf(out, "%4x-%4x: %i\n", at, at + r[0] - 1, run_line(r));
    at += r[0];
  }
}

// The tables are written in every case; the flag bits only add the disassembly and the line
// numbers, independently of each other.
void dump_text(std::string &out, const program *prog, int flags) {
  addf(out, "NAME: /%s\n", prog->name);
  out += "INHERITS:\n";
  out += "\tname                    fio    vio\n";
  out += "\t----------------        ---    ---\n";
  for (int i = 0; i < prog->num_inherits; ++i)
    addf(out, "\t%-20s  %5d  %5d\n", prog->inherits[i].prog->name,
         prog->inherits[i].function_index_offset, prog->inherits[i].variable_index_offset);
  out += "PROGRAM:";
  for (int i = 0; i < prog->code_size; ++i) {
    if (i % 16 == 0) addf(out, "\n\t%04x: ", i);
    addf(out, "%02d ", prog->code[i]);
  }
  out += "\n";
  out += "FUNCTIONS:\n";
  out += "      name                  offset  flags  fio  # locals  # args\n";
  out += "      --------------------- ------ ------- ---  --------  ------\n";
  for (int i = 0; i < prog->num_functions; ++i) {
    uint16_t f = prog->function_flags[i];
    const char *name = function_name(prog, i);
    // A null pointer must not reach the %s conversions below.
    if (!name) name = "?";
    runtime_function_u e = find_func_entry(prog, i);
    std::string fl = flag_column(f);
    // The flag tells which half of the entry is valid. An inherited function shows the number of
    // the inherit in the offset column and its index there under fio; other functions show their
    // code address and their counts of locals and arguments.
    if (f & FUNC_INHERITED) {
      addf(out, "%4d: %-20s  %5d  %7s %5d\n", i, name, e.inh.inherit, fl.c_str(),
           e.inh.function_index);
    } else {
      unsigned address = e.def.def_index < prog->num_function_defs
                             ? prog->function_defs[e.def.def_index].address
                             : 0;
      addf(out, "%4d: %-20s  %5u  %7s      %7d   %5d\n", i, name, address, fl.c_str(),
           e.def.num_local, e.def.num_arg);
    }
  }
  out += "VARIABLES:\n";
  for (int i = 0; i < prog->num_variables_defined; ++i)
    addf(out, "%4d: %-12s\n", i, prog->variable_names[i]);
  out += "STRINGS:\n";
  for (int i = 0; i < prog->num_strings; ++i) {
    addf(out, "%4d: ", i);
    out += shown(prog->strings[i], 32);
    out += "\n";
  }
  if (flags & DUMP_DISASSEMBLE) {
    out += "\n;;;  *** Disassembly ***\n";
    disassemble_range(out, prog->code, 0, prog->code_size, prog);
  }
  if (flags & DUMP_LINE_NUMBERS) {
    out += "\n;;;  *** Line Number Info ***\n";
    line_numbers_text(out, prog);
  }
}

}  // namespace

void dump_line_numbers(std::FILE *f, const program *prog) {
  std::string out;
  line_numbers_text(out, prog);
  std::fputs(out.c_str(), f);
}

void dump_prog_to(std::FILE *f, const program *prog, int flags) {
  std::string out;
  dump_text(out, prog, flags);
  std::fputs(out.c_str(), f);
}

std::string dump_prog_to_string(const program *prog, int flags) {
  std::string out;
  dump_text(out, prog, flags);
  return out;
}

std::string disassemble_to_string(const program *prog) {
  std::string out;
  disassemble_range(out, prog->code, 0, prog->code_size, prog);
  return out;
}

void dump_prog(const program *prog, const char *file, int flags) {
  // Starts as the name given, so there is a usable path even if the check does not fill one in.
  std::string path = file;
  if (dump_prog_path_check) {
    if (!dump_prog_path_check(file, &path)) error("Invalid path '%s' for writing.\n", file);
  } else if (!path.empty() && path[0] == '/') {
    path.erase(0, 1);
  }
  std::FILE *f = std::fopen(path.c_str(), "w");
  // error() must not return here, since the lines after it use f. The same holds for a refused
  // path above.
  if (!f) error("Unable to open '/%s' for writing.\n", path.c_str());
  dump_prog_to(f, prog, flags);
  std::fclose(f);
}
