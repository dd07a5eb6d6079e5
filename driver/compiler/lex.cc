// The LPC lexer: tokens, literals, names, function-pointer openings, and the
// compiler's identifier table.  Characters come from the preprocessor's buffer
// (lex_cpp.cc), which also handles directives, macros and text blocks.
#include "compiler/lex.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/xalloc.h"
#include "bytecode/efun_defs.h"
#include "bytecode/instrs.h"
#include "compiler/scratchpad.h"
#include "values/hash.h"

// ---------------------------------------------------------------------------
// Strings handed to the grammar (identifiers and string constants) live in the
// scratchpad until the grammar frees them or the compilation ends.

static char *lex_string_copy(const char *s, size_t n) {
  // Copying goes by length and not by terminator, so a zero byte that an escape such as \0 put
  // into a string does not cut the copy short.
  char *p = scratch_alloc(n);
  memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// ---------------------------------------------------------------------------
// Function-pointer contexts.

function_context_t function_context_stack[MAX_FUNCTION_DEPTH];
// Innermost open context, or null when none is open. It moves together with last_function_context,
// its index in the stack, where -1 stands for an empty stack.
function_context_t *current_function_context;
int last_function_context = -1;
static int refused_contexts;  // pushes refused because the stack was full

// Opens a context inside the current one and clears its fields, since stack slots are reused. When
// the stack is full the enclosing context stays current and the refusal is counted, so that the
// matching pop does not close a context that is still in use.
void push_function_context() {
  if (last_function_context == MAX_FUNCTION_DEPTH - 1) {
    lex_error("Function pointers nested too deep.");
    refused_contexts++;
    return;
  }
  function_context_t *fc = &function_context_stack[++last_function_context];
  fc->values_list = nullptr;
  fc->num_values = 0;
  fc->bindable = 0;
  fc->num_parameters = 0;
  fc->num_locals = 0;
  fc->parent = current_function_context;
  current_function_context = fc;
}

void pop_function_context() {
  // Refused pushes are the innermost ones, so their pops come first. After two refusals, the next
  // two pops just lower the count, and the third removes a real context.
  if (refused_contexts > 0) {
    refused_contexts--;
    return;
  }
  if (!current_function_context) return;
  current_function_context = current_function_context->parent;
  last_function_context--;
}

// Empties the stack at once, for when the pops that would balance the open contexts will not come.
// The refusal count has to go too, or a later pop would be swallowed.
void drop_function_contexts() {
  current_function_context = nullptr;
  last_function_context = -1;
  refused_contexts = 0;
}

void lex_reset_scanner() { drop_function_contexts(); }

// ---------------------------------------------------------------------------
// Identifier table.

static ident_entry *ident_hash_table[IDENT_HASH_SIZE];
// Each bucket is a circular list. ident_hash_table holds the entry where a search starts, while
// head and tail mark the run of permanent entries; both are null in a bucket without any.
static ident_entry *ident_hash_head[IDENT_HASH_SIZE];
static ident_entry *ident_hash_tail[IDENT_HASH_SIZE];
// Permanent entries that may have received function, global or class slots in this compilation.
// free_unused_identifiers walks this list to take those slots back.
static ident_entry *ident_dirty_list;

constexpr int IHE_BLOCK = 128;
static std::vector<ident_entry *> &ihe_list =
    *new std::vector<ident_entry *>;  // this compilation's blocks
static int num_free;                  // entries left in the last block

constexpr size_t NAME_BLOCK = 4096;
static std::vector<char *> &lnamebuf = *new std::vector<char *>;
// Starting at the block size makes the first alloc_local_name call allocate a block, so back() is
// never used on an empty list.
static size_t lb_index = NAME_BLOCK;

// The mask keeps the result inside the table, which spreads names over all buckets only while
// IDENT_HASH_SIZE is a power of two.
static unsigned ident_hash(const char *name) {
  return static_cast<unsigned>(whashstr(name, 20)) & (IDENT_HASH_SIZE - 1);
}

// Walks the ring once from its current start. It also returns entries that have no meaning at
// present, which lookup_ident filters out.
static ident_entry *find_entry(const char *name, unsigned bucket) {
  ident_entry *start = ident_hash_table[bucket];
  if (!start) return nullptr;
  ident_entry *p = start;
  do {
    if (p->name[0] == name[0] && strcmp(p->name, name) == 0) return p;
    p = p->next;
  } while (p != start);
  return nullptr;
}

ident_entry *lookup_ident(const char *name) {
  unsigned bucket = ident_hash(name);
  ident_entry *p = find_entry(name, bucket);
  if (!p) return nullptr;
  // For names that are not reserved, sem_value counts the meanings the name has now. At zero the
  // entry exists but means nothing, so it is reported as unknown. A reserved word is exempt
  // because its sem_value holds the token's value, which may be 0.
  if (!(p->token & IHE_RESWORD) && p->sem_value <= 0) return nullptr;
  // Only the starting point of the ring moves. The links stay as they are, so the permanent run
  // from head to tail remains in one piece.
  ident_hash_table[bucket] = p;  // move to front
  return p;
}

// Packs names into shared blocks that free_unused_identifiers releases together, so a returned
// name must not be freed singly or kept beyond that call. A name that does not fit in the rest of
// a block starts a new one.
char *alloc_local_name(const char *name) {
  size_t n = strlen(name) + 1;
  if (n > NAME_BLOCK) n = NAME_BLOCK;  // names are far shorter than a block
  if (lb_index + n > NAME_BLOCK) {
    lnamebuf.push_back(static_cast<char *>(xalloc(NAME_BLOCK)));
    lb_index = 0;
  }
  char *p = lnamebuf.back() + lb_index;
  memcpy(p, name, n - 1);
  p[n - 1] = 0;
  lb_index += n;
  return p;
}

// A slot of -1 means the name has no such meaning; 0 is a valid slot. The name, token, sem_value
// and ring link are left to the caller.
static void clear_slots(ident_entry *p) {
  p->local_slot = p->global_slot = p->efun_slot = -1;
  p->function_slot = p->simul_slot = p->class_slot = -1;
  p->next_dirty = nullptr;
  p->dirty = false;
}

static ident_entry *new_compilation_entry() {
  if (num_free == 0) {
    ihe_list.push_back(static_cast<ident_entry *>(xalloc(sizeof(ident_entry) * IHE_BLOCK)));
    num_free = IHE_BLOCK;
  }
  // Entries are handed out from the front of the block: with num_free at 128 the index is 0, and
  // with 1 left it is 127.
  return &ihe_list.back()[IHE_BLOCK - num_free--];
}

// Returns the entry for a name, creating one without any meaning if needed. The caller sets the
// slot and raises sem_value; until then lookup_ident does not report a new entry.
ident_entry *find_or_add_ident(const char *name, int flags) {
  unsigned bucket = ident_hash(name);
  ident_entry *p = find_entry(name, bucket);
  if (p) {
    // A permanent entry outlives the compilation, so it is put on the dirty list before the caller
    // gives it a global-scope slot. The dirty flag keeps it from being linked twice, which would
    // corrupt the list.
    if ((flags & FOA_GLOBAL_SCOPE) && (p->token & IHE_PERMANENT) && !p->dirty &&
        p->function_slot == -1 && p->global_slot == -1 && p->class_slot == -1) {
      p->dirty = true;
      p->next_dirty = ident_dirty_list;
      ident_dirty_list = p;
    }
    return p;
  }
  p = new_compilation_entry();
  p->name = alloc_local_name(name);
  p->token = 0;
  p->sem_value = 0;
  clear_slots(p);
  // Entries of a compilation go behind the bucket's permanent tail.
  if (ident_entry *tail = ident_hash_tail[bucket]) {
    // Placed between the tail and whatever followed it, the new entry stays outside the
    // head-to-tail run, so cleanup can cut it off by relinking the tail to the head.
    p->next = tail->next;
    tail->next = p;
  } else if (ident_entry *entry = ident_hash_table[bucket]) {
    // This bucket has no permanent entries, so the position in the ring does not matter: cleanup
    // sets the whole bucket to null.
    p->next = entry->next;
    entry->next = p;
  } else {
    p->next = p;
    ident_hash_table[bucket] = p;
  }
  return p;
}

// Returns an entry that survives free_unused_identifiers. An entry of the running compilation with
// the same name is not converted, since its block will be freed; a separate one is allocated. The
// token starts at 0, so the caller must set the bits that say what the name is.
ident_entry *find_or_add_perm_ident(const char *name) {
  unsigned bucket = ident_hash(name);
  ident_entry *p = find_entry(name, bucket);
  if (p && (p->token & IHE_PERMANENT)) return p;
  p = static_cast<ident_entry *>(xalloc(sizeof(ident_entry)));
  size_t n = strlen(name) + 1;
  char *copy = static_cast<char *>(xalloc(n));
  memcpy(copy, name, n);
  p->name = copy;
  p->token = 0;
  p->sem_value = 0;
  clear_slots(p);
  if (ident_entry *tail = ident_hash_tail[bucket]) {
    // The new entry follows the old tail directly and becomes the tail, which keeps the permanent
    // run contiguous.
    p->next = tail->next;
    tail->next = p;
    ident_hash_tail[bucket] = p;
  } else {
    if (ident_entry *entry = ident_hash_table[bucket]) {
      p->next = entry->next;
      entry->next = p;
    } else {
      p->next = p;
      ident_hash_table[bucket] = p;
    }
    // First permanent entry of the bucket: it alone forms the run, even when compilation entries
    // share the ring.
    ident_hash_head[bucket] = ident_hash_tail[bucket] = p;
  }
  return p;
}

// Ends a compilation's use of the table: permanent entries lose their function, global and class
// slots, and the other entries go together with their names. Pointers to compilation entries, such
// as those returned with LEX_DEFINED_NAME, are invalid afterwards.
void free_unused_identifiers() {
  for (ident_entry *p = ident_dirty_list; p;) {
    ident_entry *next = p->next_dirty;
    if (p->function_slot != -1) {
      p->function_slot = -1;
      // Each slot taken back lowers the count of meanings by one. An efun that was also defined as
      // a function goes from 2 to 1 and is still found as an efun.
      p->sem_value--;
    }
    if (p->global_slot != -1) {
      p->global_slot = -1;
      p->sem_value--;
    }
    if (p->class_slot != -1) {
      p->class_slot = -1;
      p->sem_value--;
    }
    p->next_dirty = nullptr;
    p->dirty = false;
    p = next;
  }
  ident_dirty_list = nullptr;
  for (int i = 0; i < IDENT_HASH_SIZE; i++) {
    // Searches start at the permanent head again, and closing the ring from tail to head drops the
    // compilation's entries. This must precede the freeing of the blocks, because ring links lead
    // into them.
    ident_hash_table[i] = ident_hash_head[i];
    if (ident_hash_tail[i]) ident_hash_tail[i]->next = ident_hash_head[i];
  }
  for (ident_entry *block : ihe_list) free(block);
  ihe_list.clear();
  // Zero forces a new entry block on next use; lb_index below does the same for names. Without
  // these resets the allocators would reach into lists that are now empty.
  num_free = 0;
  for (char *block : lnamebuf) free(block);
  lnamebuf.clear();
  lb_index = NAME_BLOCK;
}

// Reserved words: the token and the value returned with it.
struct reserved_word {
  const char *name;
  int kind;
  // Stored in the entry's sem_value and handed to the parser as the token's number, so it has to
  // fit in 16 signed bits. For example, "int" yields LEX_BASIC_TYPE with 4.
  int value;
};

// "asm" stays reserved; it has no grammar rule (see the scanner).
constexpr int LEX_RESERVED_ASM = 0;

static const reserved_word reserved_words[] = {
    {"asm", LEX_RESERVED_ASM, 0},
    {"break", LEX_BREAK, 0},
    {"buffer", LEX_BASIC_TYPE, 10},
    {"case", LEX_CASE, 0},
    {"catch", LEX_CATCH, 0},
    {"class", LEX_CLASS, 0},
    {"continue", LEX_CONTINUE, 0},
    {"default", LEX_DEFAULT, 0},
    {"do", LEX_DO, 0},
    {"efun", LEX_EFUN, 0},
    {"else", LEX_ELSE, 0},
    {"float", LEX_BASIC_TYPE, 9},
    {"for", LEX_FOR, 0},
    {"foreach", LEX_FOREACH, 0},
    {"function", LEX_BASIC_TYPE, 8},
    {"if", LEX_IF, 0},
    {"in", LEX_IN, 0},
    {"inherit", LEX_INHERIT, 0},
    {"int", LEX_BASIC_TYPE, 4},
    {"mapping", LEX_BASIC_TYPE, 7},
    {"mixed", LEX_BASIC_TYPE, 1},
    {"new", LEX_NEW, 0},
    {"nomask", LEX_TYPE_MODIFIER, 0x400},
    {"object", LEX_BASIC_TYPE, 6},
    {"parse_command", LEX_PARSE_COMMAND, 0},
    {"private", LEX_TYPE_MODIFIER, 0x800},
    {"protected", LEX_TYPE_MODIFIER, 0x1000},
    {"public", LEX_TYPE_MODIFIER, 0x2000},
    {"return", LEX_RETURN, 0},
    {"sscanf", LEX_SSCANF, 0},
    {"static", LEX_TYPE_MODIFIER, 0x200},
    {"string", LEX_BASIC_TYPE, 5},
    {"switch", LEX_SWITCH, 0},
    {"time_expression", LEX_TIME_EXPRESSION, 0},
    {"varargs", LEX_TYPE_MODIFIER, 0x4000},
    {"void", LEX_BASIC_TYPE, 3},
    {"while", LEX_WHILE, 0},
};

// The lex_kind of a reserved word lives in the entry's low 12 bits as an
// offset from LEX_STRING, so that it fits.
static uint16_t encode_kind(int kind) {
  // LEX_STRING maps to 1 and later kinds count up from there, which leaves 0 free for "asm".
  // decode_kind reverses this, so the two must change together.
  return static_cast<uint16_t>(kind == LEX_RESERVED_ASM ? 0 : kind - LEX_STRING + 1);
}
static int decode_kind(uint16_t token) {
  int low = token & IHE_TOKEN_MASK;
  return low == 0 ? LEX_RESERVED_ASM : low - 1 + LEX_STRING;
}

static bool identifiers_ready;

void init_identifiers() {
  // A second run would raise the sem_value of each efun name again, and the count of meanings
  // would no longer be right.
  if (identifiers_ready) return;
  identifiers_ready = true;
  for (const reserved_word &w : reserved_words) {
    ident_entry *p = find_or_add_perm_ident(w.name);
    p->token = static_cast<uint16_t>(IHE_RESWORD | encode_kind(w.kind));
    p->sem_value = static_cast<int16_t>(w.value);
  }
  for (int i = 0; i < NUM_PREDEFS; i++) {
    ident_entry *p = find_or_add_perm_ident(predefs[static_cast<size_t>(i)].name);
    p->token |= IHE_EFUN;
    // The efun counts as one meaning that cleanup does not take away, so the name stays known from
    // one compilation to the next.
    p->sem_value++;
    p->efun_slot = static_cast<int16_t>(i);
  }
}

// ---------------------------------------------------------------------------
// The scanner.

static inline bool is_name_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
static inline bool is_name_char(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
static inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
static inline bool is_hex_digit(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that is_hex_digit has accepted; 'f' and 'F' both give 15.
static inline int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

static inline void new_line() {
  // The expansion count is per line: it starts again here, so EXPANSION_LIMIT stops runaway macros
  // without limiting a long file.
  nexpands = 0;
  current_line++;
  total_lines++;
}

// Reads a name whose first character was just read; false after a fatal error.
static bool read_name(int first) {
  // Collects the name in yytext, replacing the previous one, and leaves outp on the first
  // character after it. A name may have MAX_TOKEN_LENGTH characters, and its terminator then needs
  // one byte more.
  char *yp = yytext;
  *yp++ = static_cast<char>(first);
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*outp);
    if (!is_name_char(c)) break;
    if (yp >= yytext + MAX_TOKEN_LENGTH) {
      lexerror("Line too long");
      *yp = 0;
      return false;
    }
    *yp++ = static_cast<char>(c);
    outp++;
  }
  *yp = 0;
  return true;
}

// Joins name##name... (yytext holds the first name, the read position is on
// "##").  The joined text is pushed back; false after a fatal error.
static bool paste_tokens(bool function_pointer) {
  std::string joined;
  // A part that names a macro pastes its text, which counts as an expansion:
  // a macro whose text pastes its own name would otherwise expand forever.
  auto add_part = [&joined](const char *name) {
    macro_def *d = lookup_define(name);
    // Here nargs of -1 selects macros whose text can be used directly. Other macros contribute
    // their name, like ordinary identifiers.
    if (d && d->nargs == -1) {
      if (nexpands++ > EXPANSION_LIMIT) {
        lexerror("Too many macro expansions");
        return false;
      }
      // Leading blanks of the macro text are dropped, because a blank between two parts would
      // split the pasted name.
      const char *text = d->exps;
      while (lex_ctype[static_cast<unsigned char>(*text)]) text++;
      joined += text;
    } else {
      joined += name;
    }
    return true;
  };
  if (!add_part(yytext)) return false;
  while (outp[0] == '#' && outp[1] == '#') {
    outp += 2;
    int c = static_cast<unsigned char>(*outp);
    // A part that does not start like a name is left unread. In a##1 the "##" is consumed, and "a"
    // is pushed back with the 1 still waiting in the input.
    if (!is_name_start(c)) break;
    outp++;
    if (!read_name(c) || !add_part(yytext)) return false;
    if (joined.size() > 1024) {
      lexerror("Pasted token is too long");
      return false;
    }
  }
  if (outp[0] == '#') {
    lexerror("Single '#' in identifier -- use '##' for token pasting");
    return false;
  }
  // The caller has already consumed "(:", so it is put back in front of the joined name and the
  // scanner meets the whole opening again.
  if (function_pointer) joined = "(: " + joined;
  add_input(joined.c_str());
  return !lex_fatal;
}

// After a name: pasting, or a stray '#'.  Returns 1 when the name stands,
// 0 when the scanner must restart, -1 after a fatal error.
static int check_paste(bool function_pointer) {
  if (outp[0] != '#') return 1;
  if (outp[1] != '#') {
    lexerror("Single '#' in identifier -- use '##' for token pasting");
    return -1;
  }
  // After pasting, yytext no longer holds a name to use; the result comes back through the input,
  // hence the restart.
  return paste_tokens(function_pointer) ? 0 : -1;
}

// An escape after a backslash.  Returns the character, or -1 when nothing is
// produced (backslash-newline in a string), or -2 at the end of the file.
static int read_escape(bool in_string) {
  int c = lex_getc();
  switch (c) {
    case -1:
      return -2;
    case 'n':
      return '\n';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'b':
      return '\b';
    case 'a':
      return '\a';
    case 'e':
      return 27;
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\'':
      if (in_string) lex_warning("Unknown \\ escape.");
      return '\'';
    case '\n':
      new_line();
      // A string continues on the next line without the newline, while a character constant takes
      // the newline itself as its value.
      return in_string ? -1 : '\n';
    case 'x': {
      if (!is_hex_digit(static_cast<unsigned char>(*outp))) {
        lex_warning("\\x must be followed by a valid hex value; interpreting as 'x' instead.");
        return 'x';
      }
      uint32_t value = 0;
      while (is_hex_digit(static_cast<unsigned char>(*outp))) {
        // Takes any number of digits. Once the value exceeds 0xffffff it stops growing, so it
        // cannot wrap around in 32 bits and pass the range check below.
        if (value <= 0xffffff) value = value * 16 + static_cast<uint32_t>(hex_value(*outp));
        outp++;
      }
      if (value > 255) {
        lex_warning("Illegal character constant.");
        return 'x';
      }
      return static_cast<int>(value);
    }
    default:
      if (c >= '0' && c <= '7') {
        uint32_t value = static_cast<uint32_t>(c - '0');
        // Unlike C, octal escapes do not stop after three digits: \1012 runs through 1, 8, 65 and
        // 522, which is out of range and yields 'x'.
        while (*outp >= '0' && *outp <= '7') {
          if (value <= 0xffffff) value = value * 8 + static_cast<uint32_t>(*outp - '0');
          outp++;
        }
        if (value > 255) {
          lex_warning(in_string ? "Illegal character constant in string."
                                : "Illegal character constant.");
          return 'x';
        }
        return static_cast<int>(value);
      }
      lex_warning("Unknown \\ escape.");
      return c;
  }
}

constexpr size_t MAX_STRING_LENGTH = 1022;

// Reads up to the closing quote. A raw newline is counted and kept in the string, while a
// backslash-newline is counted but adds nothing. After an error the text gathered so far is still
// returned as a string token.
static int read_string(lex_value *value) {
  char buf[MAX_STRING_LENGTH + 2];
  size_t n = 0;
  for (;;) {
    int c = lex_getc();
    if (c == '"') break;
    if (c == -1) {
      lexerror("End of file in string");
      break;
    }
    if (c == '\\') {
      c = read_escape(true);
      if (c == -1) continue;
      if (c == -2) {
        lexerror("End of file in string");
        break;
      }
    } else if (c == '\n') {
      new_line();
    }
    // Tested before storing, so 1022 characters are accepted and the next one is an error.
    if (n >= MAX_STRING_LENGTH) {
      lexerror("String too long");
      break;
    }
    buf[n++] = static_cast<char>(c);
  }
  value->string = lex_string_copy(buf, n);
  return LEX_STRING;
}

static int read_char_constant(lex_value *value) {
  int c = lex_getc();
  if (c == '\\') {
    c = read_escape(false);
  } else if (c == '\n') {
    new_line();
  }
  // The closing quote is tested after one character has been read, so a quote between two quotes
  // is itself a valid constant. The negative end-of-file results cannot pass here.
  if (c >= 0 && lex_peekc() == '\'') {
    outp++;
    value->number = c;
    return LEX_NUMBER;
  }
  if (c == -1 || c == -2) {
    lex_error("Illegal character constant");
    value->number = 0;
    return LEX_NUMBER;
  }
  lex_error("Illegal character constant");
  // Skip to a closing quote on the same line, so that one bad constant gives
  // one message.
  for (const char *p = outp; *p != '\n' && static_cast<unsigned char>(*p) != END_OF_TEXT; p++) {
    if (*p == '\'') {
      outp = const_cast<char *>(p) + 1;
      break;
    }
  }
  value->number = 0;
  return LEX_NUMBER;
}

// Saturates at INT32_MAX and does not wrap: 3000000000 gives 2147483647. Checking after each digit
// keeps the 64-bit value small however long the number is.
static int32_t clamp_decimal(const char *digits, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; i++) {
    v = v * 10 + static_cast<uint64_t>(digits[i] - '0');
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

// Reads hexadecimal, decimal and real numbers. A leading 0 without x has no special meaning, so
// 010 is ten. Signs are not handled here; '-' is a token of its own.
static int read_number(int first, lex_value *value) {
  if (first == '0' && (*outp == 'x' || *outp == 'X')) {
    outp++;
    uint64_t v = 0;
    while (is_hex_digit(static_cast<unsigned char>(*outp))) {
      // Growth stops once the value has passed INT32_MAX, and the result is clamped: 0xffffffff
      // gives 2147483647, not -1.
      if (v <= INT32_MAX) v = v * 16 + static_cast<uint64_t>(hex_value(*outp));
      outp++;
    }
    value->number = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
    return LEX_NUMBER;
  }
  // The caller has just read the first digit through outp, so the number's text begins one
  // character back in the buffer.
  char *start = outp - 1;
  char *dot = nullptr;
  for (;;) {
    char c = *outp;
    if (is_digit(static_cast<unsigned char>(c))) {
      outp++;
    } else if (c == '.') {
      if (dot) {
        // a second '.': the number ends before the first one
        value->number = clamp_decimal(start, static_cast<size_t>(dot - start));
        // In 1..5 outp stands on the second dot and steps back to the first, so the number is 1
        // and the next token is the range operator "..".
        outp--;
        return LEX_NUMBER;
      }
      dot = outp++;
    } else {
      break;
    }
  }
  if (dot) {
    // The copy limits strtof to the characters scanned here. For 1.5e3 it sees just 1.5, and e3 is
    // left for the next token.
    std::string text(start, static_cast<size_t>(outp - start));
    value->real = strtof(text.c_str(), nullptr);
    return LEX_REAL;
  }
  value->number = clamp_decimal(start, static_cast<size_t>(outp - start));
  return LEX_NUMBER;
}

// Skips blanks and newlines, counting lines; returns the next character
// without reading it.
static int skip_white() {
  for (;;) {
    int c = lex_getc();
    if (c == '\n') {
      current_line++;
      total_lines++;
      continue;
    }
    if (c >= 0 && lex_ctype[c]) continue;
    // Puts the character back so that callers can inspect it at outp. At the end of the input
    // nothing was taken, so there is nothing to put back.
    if (c != -1) outp--;
    return c;
  }
}

// After "(:": a named function pointer or an ordinary context.  Returns the
// token, or 0 when the scanner must restart.
static int function_pointer_open(lex_value *value) {
  int c = skip_white();
  if (!is_name_start(c)) {
    // The body does not start with a name, as in (: $1 + 1 :), so it must be an expression with a
    // context of its own.
    push_function_context();
    return LEX_FUNCTION_OPEN;
  }
  outp++;
  if (!read_name(c)) return LEX_EOF;
  int paste = check_paste(true);
  if (paste <= 0) return paste < 0 ? LEX_EOF : 0;
  // The macro's text now stands in the input. Putting "(:" before it makes the scanner repeat the
  // opening, so the expansion is judged as if it had been written there.
  if (expand_define()) {
    add_input("(:");
    return 0;
  }
  if (lex_fatal) return LEX_EOF;
  std::string name = yytext;
  ident_entry *ihe = lookup_ident(yytext);
  if (ihe && !(ihe->token & IHE_RESWORD)) {
    while (*outp == ' ' || lex_ctype[static_cast<unsigned char>(*outp)]) outp++;
    char next = *outp;
    // A name followed directly by ':' or ',' is a candidate for a named pointer. Anything else,
    // such as (: foo + 1 :), is an expression.
    if (next == ':' || next == ',') {
      int kind = 0, slot = 0;
      // The order decides which meaning wins: local, global, function, simul_efun, then efun. A
      // variable followed by ',' leaves kind at 0, and the text is then read as an expression.
      if (ihe->local_slot >= 0) {
        if (next == ':') kind = FP_L_VAR, slot = ihe->local_slot;
      } else if (ihe->global_slot >= 0) {
        if (next == ':') kind = FP_G_VAR, slot = ihe->global_slot;
      } else if (ihe->function_slot >= 0) {
        kind = FP_LOCAL, slot = ihe->function_slot;
      } else if (ihe->simul_slot >= 0) {
        kind = FP_SIMUL, slot = ihe->simul_slot;
      } else if (ihe->efun_slot >= 0) {
        kind = FP_EFUN, slot = ihe->efun_slot;
      }
      if (kind) {
        // Packs the kind into the low byte and the slot above it: slot 3 gives 768 plus the kind.
        // No function context is opened on this path, unlike with LEX_FUNCTION_OPEN.
        value->number = slot * 256 + kind;
        return LEX_NAMED_FUNCTION_OPEN;
      }
    }
  }
  // The name was read merely to look ahead. It goes back into the input so that it becomes the
  // first token of the expression inside the new context.
  add_input(name.c_str());
  push_function_context();
  return LEX_FUNCTION_OPEN;
}

static int dollar(lex_value *value) {
  if (!current_function_context) {
    lex_error("$var illegal outside of function pointer.");
    return '$';
  }
  if (current_function_context->num_parameters == FUNCTION_CONTEXT_ANONYMOUS) {
    lex_error("$var illegal inside anonymous function pointer.");
    return '$';
  }
  // A '$' without a number is returned as a plain character, which leaves the $(...) form to the
  // grammar.
  if (!is_digit(static_cast<unsigned char>(*outp))) return '$';
  int64_t n = 0;
  while (is_digit(static_cast<unsigned char>(*outp))) {
    // Stopping the growth here avoids overflow while the remaining digits are still consumed; such
    // a number is far beyond the limit of 256 anyway.
    if (n < 100000) n = n * 10 + (*outp - '0');
    outp++;
  }
  value->number = 0;
  if (n < 1) {
    lex_error("In function parameter $num, num must be >= 1.");
  } else if (n > 256) {
    lex_error("only 256 parameters allowed.");
  } else {
    // Keeps the highest number used, which becomes the parameter count. $3 raises it to 3 and
    // returns 2, as the token's number counts from 0; a later $1 leaves the count at 3.
    if (n > current_function_context->num_parameters)
      current_function_context->num_parameters = static_cast<int16_t>(n);
    value->number = static_cast<int>(n - 1);
  }
  return LEX_PARAMETER;
}

namespace {
// Takes c when it is the next character.
inline bool next_is(char c) {
  if (*outp != c) return false;
  ++outp;
  return true;
}

// A token that carries which operator it is.
inline int with_value(lex_value *value, int token, int which) {
  value->number = which;
  return token;
}
}  // namespace

// Each pass of the loop reads one character and either returns a token or continues, after blanks,
// comments, directives and expansions. Once lex_fatal is set, further calls return LEX_EOF, so the
// parser comes to an end.
int lex_next_token(lex_value *value) {
  if (lex_fatal) return LEX_EOF;
  for (;;) {
    int c = static_cast<unsigned char>(*outp++);
    switch (c) {
      case END_OF_TEXT:
        // The end mark stays unread, so a further call at the end of the input meets it again and
        // does not run past the buffer.
        outp--;
        if (refill_buffer()) continue;
        if (lex_fatal) return LEX_EOF;
        if (end_of_file_reached()) continue;
        return LEX_EOF;
      case '\n':
        new_line();
        continue;
      case ' ':
      case '\t':
      case '\v':
      case '\f':
      case '\r':
        continue;
      case '#':
        // outp is already past the '#', so outp[-2] is the character before it. A directive is
        // recognised only directly after a newline, so the buffer must have one in front of the
        // first line as well.
        if (outp[-2] == '\n') {
          handle_directive();
          if (lex_fatal) return LEX_EOF;
          continue;
        }
        return ' ';
      case '"':
        return read_string(value);
      case '\'':
        return read_char_constant(value);
      case '@': {
        char *text = nullptr;
        if (handle_text_block(&text)) {
          value->string = lex_string_copy(text, strlen(text));
          // The text block is handed over as allocated memory. The token gets a scratchpad copy,
          // so the original is released here.
          free(text);
          return LEX_STRING;
        }
        if (lex_fatal) return LEX_EOF;
        continue;
      }
      case '(': {
        // Blanks and newlines may separate '(' from the character that completes the opening, so
        // "( {" equals "({". That character is still unread, hence the outp++ in the branches.
        int next = skip_white();
        if (next == '{') {
          outp++;
          return LEX_ARRAY_OPEN;
        }
        if (next == '[') {
          outp++;
          return LEX_MAPPING_OPEN;
        }
        // "(::" is a plain parenthesis followed by "::", as in (::create()), and not a function
        // pointer.
        if (next == ':' && outp[1] != ':') {
          outp++;
          int token = function_pointer_open(value);
          if (token) return token;
          if (lex_fatal) return LEX_EOF;
          continue;
        }
        return '(';
      }
      case '$':
        return dollar(value);
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return read_number(c, value);
      case '!':
        if (next_is('=')) return LEX_NE;
        return LEX_NOT;
      case '%':
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_MOD);
        return '%';
      case '&':
        if (next_is('&')) return LEX_LAND;
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_AND);
        return '&';
      case '*':
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_MULT);
        return '*';
      case '+':
        if (next_is('+')) return LEX_INC;
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_ADD);
        return '+';
      case '-':
        if (next_is('-')) return LEX_DEC;
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_SUB);
        if (next_is('>')) return LEX_ARROW;
        return '-';
      case '.':
        if (next_is('.')) {
          if (next_is('.')) return LEX_DOT_DOT_DOT;
          return LEX_RANGE;
        }
        return ' ';
      case '/':
        if (next_is('*')) {
          skip_comment();
          if (lex_fatal) return LEX_EOF;
          continue;
        }
        if (next_is('/')) {
          skip_line_comment();
          continue;
        }
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_DIV);
        return '/';
      case ':':
        if (next_is(':')) return LEX_COLON_COLON;
        return ':';
      case '<':
        // Longer operators are tried first, so "<<=" is one token and not "<<" followed by "=".
        if (next_is('<')) {
          if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_LSH);
          return LEX_LSH;
        }
        if (next_is('=')) return with_value(value, LEX_ORDER, ORDER_LE);
        return '<';
      case '=':
        if (next_is('=')) return LEX_EQ;
        return with_value(value, LEX_ASSIGN, ASSIGN_PLAIN);
      case '>':
        if (next_is('=')) return with_value(value, LEX_ORDER, ORDER_GE);
        if (next_is('>')) {
          if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_RSH);
          return LEX_RSH;
        }
        // A lone '>' shares LEX_ORDER with "<=" and ">=", while a lone '<' is returned as its own
        // character. The grammar has to handle them separately.
        return with_value(value, LEX_ORDER, ORDER_GT);
      case '^':
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_XOR);
        return '^';
      case '|':
        if (next_is('|')) return LEX_LOR;
        if (next_is('=')) return with_value(value, LEX_ASSIGN, ASSIGN_OR);
        return '|';
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
      case ',':
      case ';':
      case '?':
      case '~':
        return c;
      default:
        if (is_name_start(c)) {
          if (!read_name(c)) return LEX_EOF;
          int paste = check_paste(false);
          if (paste < 0) return LEX_EOF;
          if (paste == 0) continue;
          // Macros are tried before the identifier table, so a macro can replace even a reserved
          // word. The expansion is then scanned from its start.
          if (expand_define()) {
            if (lex_fatal) return LEX_EOF;
            continue;
          }
          if (lex_fatal) return LEX_EOF;
          ident_entry *ihe = lookup_ident(yytext);
          if (ihe) {
            if (ihe->token & IHE_RESWORD) {
              int kind = decode_kind(ihe->token);
              // "asm" is reserved but has no rule: the parser reports it.
              if (kind == LEX_RESERVED_ASM) return ' ';
              value->number = ihe->sem_value;
              return kind;
            }
            value->ihe = ihe;
            return LEX_DEFINED_NAME;
          }
          // Names without a current meaning reach the parser as text. This includes names that
          // have a table entry whose sem_value is 0.
          value->string = lex_string_copy(yytext, strlen(yytext));
          return LEX_IDENTIFIER;
        }
        // Characters that start no token come back as a blank, as "asm" does, which leaves the
        // error report to the parser.
        return ' ';
    }
  }
}
