// Formatted output: sprintf, printf and the printed form of values.
//
// The formatter walks the format once.  Literal text is copied; each
// directive formats one argument (or every element of an array argument)
// into the output.  Column (=) and table (#) fields may need more lines than
// the one they start on: they stay pending and print their next line each
// time the format ends a line, at the column where they started.
//
// Every limit is checked before text is written: the output never passes
// OUTBUF_MAX characters (the "BUFF_SIZE overflowed..." error), whatever the
// widths and precisions asked for.
#include "efuns/sprintf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "efuns/efun_table.h"
#include "compiler/program.h"
#include "interpreter/disassembler.h"
#include "base/error.h"
#include "interpreter/function.h"
#include "bytecode/instrs.h"
#include "interpreter/interpret.h"
#include "objects/swap.h"
#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

void tell_object_by_catch_tell(object *ob, const char *text) {
  copy_and_push_string(text);
  safe_apply("catch_tell", ob, 1, CALLER_DRIVER);
}

}  // namespace

void (*printf_tell_object)(object *ob, const char *text) = tell_object_by_catch_tell;

namespace {

// ------------------------------------------------------------ scratch state
// Set while the master's object_name apply runs for the printed form of an
// object; the formatter's globals are in use then and may not be re-entered.
int guard = 0;

enum sprintf_error_code {
  ERR_BUFF_OVERFLOW = 1,
  ERR_TO_FEW_ARGS,
  ERR_INVALID_STAR,
  ERR_PRES_EXPECTED,
  ERR_INVALID_FORMAT_STR,
  ERR_INCORRECT_ARG_S,
  ERR_CST_REQUIRES_FS,
  ERR_BAD_INT_TYPE,
  ERR_UNDEFINED_TYPE,
  ERR_UNEXPECTED_EOS,
  ERR_NULL_PS,
  ERR_ARRAY_EXPECTED,
};

const char *sprintf_error_text(int code) {
  switch (code) {
    case ERR_BUFF_OVERFLOW:
      return "BUFF_SIZE overflowed...";
    case ERR_TO_FEW_ARGS:
      return "More arguments specified than passed.";
    case ERR_INVALID_STAR:
      return "Incorrect argument type to *.";
    case ERR_PRES_EXPECTED:
      return "Expected presision not found.";
    case ERR_INVALID_FORMAT_STR:
      return "Error in format string.";
    case ERR_INCORRECT_ARG_S:
      return "Incorrect argument to type %%s.";
    case ERR_CST_REQUIRES_FS:
      return "Column/table mode requires a field size.";
    case ERR_BAD_INT_TYPE:
      return "!feature - bad integer type!";
    case ERR_UNDEFINED_TYPE:
      return "!feature - undefined type!";
    case ERR_UNEXPECTED_EOS:
      return "Unexpected end of format string.";
    case ERR_NULL_PS:
      return "Null pad string specified.";
    case ERR_ARRAY_EXPECTED:
      return "Array expected.";
    default:
      return nullptr;
  }
}

enum justification { JUST_RIGHT, JUST_LEFT, JUST_CENTRE };

// A column or table field that still has lines to print.
struct pending_field {
  bool table = false;
  // column: the text and how far it is used up
  std::string text;
  size_t pos = 0;
  bool prev_newline = false;  // the previous piece ended at a newline
  // table: the items and the layout
  std::vector<std::string> items;
  int rows = 0, cols = 0, col_width = 0, rem_width = 0, line = 0;
  // both
  std::string pad;  // empty: spaces
  bool pad_given = false;
  int width = 0, pres = 0;
  justification just = JUST_RIGHT;
  size_t start_col = 0;
};

[[noreturn]] void sprintf_error(int code);

// The output of a call, in a block of the largest size allowed.  The
// writers check the room first (ensure_room); each write checks it again.
class output_text {
 public:
  size_t size() const { return n_; }
  const char *data() const { return text_; }
  void clear() { n_ = 0; }
  void append(const char *s, size_t k) {
    check(k);
    copy_chars(text_ + n_, s, k);
    n_ += k;
  }
  void append(size_t k, char c) {
    check(k);
    std::memset(text_ + n_, c, k);
    n_ += k;
  }
  void push_back(char c) { append(&c, 1); }
  // The characters after the last newline.
  size_t column() const {
    size_t k = n_;
    while (k > 0 && text_[k - 1] != '\n') --k;
    return n_ - k;
  }

 private:
  void check(size_t k) const {
    if (k > static_cast<size_t>(OUTBUF_MAX) - n_) sprintf_error(ERR_BUFF_OVERFLOW);
  }
  size_t n_ = 0;
  char text_[OUTBUF_MAX];
};

struct format_piece;

struct formatter_state {
  output_text obuff;
  std::vector<pending_field> csts;
  int cur_arg = -1;
  // The pieces of the format being parsed, while they are kept for reuse;
  // a width or precision read from the arguments stops the keeping.
  bool keeping = false;
  std::vector<format_piece> *kept = nullptr;
};
formatter_state state;

[[noreturn]] void sprintf_error(int code) {
  const char *what = sprintf_error_text(code);
  if (!what) error("undefined error in (s)printf!\n");
  char text[160];
  std::snprintf(text, sizeof text, "(s)printf(): %s (arg: %d)\n", what, state.cur_arg);
  // The error routine formats its message once more: "%%" reads as "%".
  std::string shown;
  for (const char *p = text; *p; ++p) {
    shown += *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  error("%s", shown.c_str());
}

// Room for n more characters of output, or the overflow error.
void ensure_room(long n) {
  if (n < 0 || static_cast<long>(state.obuff.size()) + n > OUTBUF_MAX)
    sprintf_error(ERR_BUFF_OVERFLOW);
}

void out_add(const char *text, size_t n) {
  ensure_room(static_cast<long>(n));
  state.obuff.append(text, n);
}

// n pad characters: the pad string cycled from its start.
void add_pad(const std::string &pad, long n) {
  if (n <= 0) return;
  ensure_room(n);
  if (pad.size() <= 1) {
    state.obuff.append(static_cast<size_t>(n), pad.empty() ? ' ' : pad[0]);
    return;
  }
  for (size_t k = 0, p = 0; k < static_cast<size_t>(n); ++k) {
    state.obuff.push_back(pad[p]);
    if (++p == pad.size()) p = 0;
  }
}

// n characters written by `emit`, justified in a field of `width`; never
// cut by the width.
template <typename Emit>
void add_justified_by(size_t n, const std::string &pad, long width, justification just,
                      bool trailing, Emit emit) {
  long room = width - static_cast<long>(n);
  if (room <= 0) {
    emit();
    return;
  }
  ensure_room(width);
  switch (just) {
    case JUST_RIGHT:
      add_pad(pad, room);
      emit();
      break;
    case JUST_LEFT:
      emit();
      if (trailing) add_pad(pad, room);
      break;
    case JUST_CENTRE:
      add_pad(pad, room - room / 2);
      emit();
      if (trailing) add_pad(pad, room / 2);
      break;
  }
}

// The text justified in a field of `width`; never cut by the width.
void add_justified(const char *text, size_t n, const std::string &pad, long width,
                   justification just, bool trailing) {
  add_justified_by(n, pad, width, just, trailing, [&] { out_add(text, n); });
}

size_t current_column() { return state.obuff.column(); }

// One line of a column field.  Returns true when its text is used up.
bool column_line(pending_field &f, bool trailing) {
  const char *t = f.text.data() + f.pos;
  size_t rem = f.text.size() - f.pos;
  size_t wrap = static_cast<size_t>(f.pres);
  size_t len = 0, used = 0;
  bool newline = false;
  const void *nl = std::memchr(t, '\n', rem < wrap + 1 ? rem : wrap + 1);
  if (nl) {
    len = static_cast<size_t>(static_cast<const char *>(nl) - t);
    used = len + 1;
    newline = true;
  } else if (rem <= wrap) {
    len = used = rem;
  } else if (t[wrap] == ' ') {
    len = used = wrap;
  } else {
    // Cut after the last space within the wrap width; a line with no space
    // is cut at the wrap width.
    size_t j = wrap;
    while (j > 0 && t[j - 1] != ' ') --j;
    len = used = j > 0 ? j : wrap;
  }
  add_justified(t, len, f.pad, f.width, f.just, trailing);
  f.pos += used;
  f.prev_newline = newline;
  if (!newline)
    while (f.pos < f.text.size() && f.text[f.pos] == ' ') ++f.pos;
  return f.pos >= f.text.size();
}

// One line of a table field.  Returns true when the table is finished.
bool table_line(pending_field &f, bool others_follow) {
  for (int j = 0; j < f.cols; ++j) {
    size_t idx = static_cast<size_t>(j) * static_cast<size_t>(f.rows) + static_cast<size_t>(f.line);
    if (idx < f.items.size()) {
      const std::string &item = f.items[idx];
      size_t n = item.size() < static_cast<size_t>(f.col_width) ? item.size()
                                                                : static_cast<size_t>(f.col_width);
      add_justified(item.data(), n, f.pad, f.col_width, f.just,
                    f.pad_given || j < f.cols - 1 || others_follow);
    } else if (f.pad_given) {
      add_pad(f.pad, f.col_width);
    }
  }
  if (f.pad_given) add_pad(f.pad, f.rem_width);
  ++f.line;
  return f.line >= f.rows;
}

// The format ended a line: every pending field prints its next line, each
// at its own column, until none is left.
void flush_pending_fields() {
  bool column_newline = false;
  while (!state.csts.empty()) {
    out_add("\n", 1);
    for (size_t i = 0; i < state.csts.size();) {
      size_t col = current_column();
      if (col < state.csts[i].start_col)
        add_pad(std::string(), static_cast<long>(state.csts[i].start_col - col));
      bool others = i + 1 < state.csts.size();
      pending_field &f = state.csts[i];
      bool done = f.table ? table_line(f, others) : column_line(f, others);
      if (done) {
        column_newline = !f.table && !f.text.empty() && f.text.back() == '\n';
        state.csts.erase(state.csts.begin() + static_cast<long>(i));
      } else {
        ++i;
      }
    }
  }
  if (column_newline) out_add("\n", 1);
}

// ------------------------------------------------------------ directives
struct directive {
  char type = 0;
  justification just = JUST_RIGHT;
  bool left = false, centre = false;
  bool sign_space = false, sign_plus = false;
  bool array_mode = false, column = false, table = false;
  long width = 0, pres = 0;
  std::string pad;
  bool pad_given = false;
};

// Keeps widths far from overflow; anything this large overflows the output.
constexpr long WIDTH_CAP = 100000000;

void start_column_field(const directive &d, std::string text, bool trailing) {
  pending_field f;
  f.text = std::move(text);
  f.pad = d.pad;
  f.pad_given = d.pad_given;
  f.width = static_cast<int>(d.width);
  f.pres = static_cast<int>(d.pres && d.pres < d.width ? d.pres : d.width);
  f.just = d.just;
  f.start_col = current_column();
  ensure_room(d.width);
  if (!column_line(f, trailing)) state.csts.push_back(std::move(f));
}

void start_table_field(const directive &d, const std::string &text, bool trailing) {
  pending_field f;
  f.table = true;
  f.pad = d.pad;
  f.pad_given = d.pad_given;
  f.width = static_cast<int>(d.width);
  f.just = d.just;
  size_t from = 0;
  size_t longest = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string::npos) nl = text.size();
    f.items.push_back(text.substr(from, nl - from));
    if (nl - from > longest) longest = nl - from;
    from = nl + 1;
  }
  long n = static_cast<long>(f.items.size());
  if (n == 0) return;
  long cols;
  if (d.pres) {
    cols = d.pres;
  } else {
    cols = d.width / (static_cast<long>(longest) + 2);
    if (cols < 1) cols = 1;
    if (n > cols && n % cols) {
      long rows = (n - 1) / cols + 1;
      cols -= (cols - n % cols) / rows;
    }
  }
  f.col_width = static_cast<int>(d.width / cols);
  f.rem_width = static_cast<int>(d.width % cols);
  if (n < cols) {
    f.rem_width += static_cast<int>((cols - n) * f.col_width);
    cols = n;
  }
  f.cols = static_cast<int>(cols);
  f.rows = static_cast<int>((n - 1) / cols + 1);
  f.start_col = current_column();
  ensure_room(d.width);
  if (!table_line(f, trailing)) state.csts.push_back(std::move(f));
}

void format_string(const directive &d, const char *text, size_t n, bool line_continues, bool more) {
  // In column and table mode the precision is the wrap width or the column
  // count, not a cut.
  if (d.column || d.table) {
    if (!d.width) sprintf_error(ERR_CST_REQUIRES_FS);
    if (d.table)
      start_table_field(d, std::string(text, n), line_continues || more);
    else
      start_column_field(d, std::string(text, n), line_continues || more);
    return;
  }
  if (d.pres && d.pres < static_cast<long>(n)) n = static_cast<size_t>(d.pres);
  bool trailing = line_continues || more || n == 0 || text[n - 1] != '\n';
  add_justified(text, n, d.pad, d.width, d.just, trailing);
}

// An integer as printf's d, i, o, x, X or c conversion writes it: the sign,
// the zeros a precision asks for, then the digits (or the character).
struct integer_text {
  static constexpr int ROOM = 12;
  char sign = 0;
  long zeros = 0;
  int first = ROOM;  // the digits are digits[first .. ROOM)
  char digits[ROOM];

  size_t size() const {
    return (sign ? 1u : 0u) + static_cast<size_t>(zeros) + static_cast<size_t>(ROOM - first);
  }
};

template <unsigned Shift>
void power_of_two_digits(integer_text &t, uint32_t u, const char *digits) {
  do {
    t.digits[--t.first] = digits[u & ((1u << Shift) - 1)];
    u >>= Shift;
  } while (u);
}

// `sign` is the character for non-negative numbers (0 for none); `pres` the
// minimum number of digits (0 for none).
integer_text convert_integer(char type, int32_t value, char sign, long pres) {
  integer_text t;
  uint32_t u = static_cast<uint32_t>(value);
  switch (type) {
    case 'c': {
      // A character 0 would end the string early: it adds nothing.
      char c = static_cast<char>(static_cast<unsigned char>(u));
      if (c) t.digits[--t.first] = c;
      return t;
    }
    case 'o':
      power_of_two_digits<3>(t, u, "01234567");
      break;
    case 'x':
      power_of_two_digits<4>(t, u, "0123456789abcdef");
      break;
    case 'X':
      power_of_two_digits<4>(t, u, "0123456789ABCDEF");
      break;
    default:  // d, i
      if (value < 0) {
        t.sign = '-';
        u = 0u - u;
      } else {
        t.sign = sign;
      }
      t.first = static_cast<int>(decimal_digits(t.digits + integer_text::ROOM, u) - t.digits);
  }
  long n = integer_text::ROOM - t.first;
  if (pres > n) t.zeros = pres - n;
  return t;
}

[[noreturn]] void number_type_error(char type) {
  error("ERROR: (s)printf(): Incorrect argument type to %%%c.\n", type);
}

void format_float(const directive &d, const svalue *v, bool line_continues, bool more) {
  char conv[24];
  int k = 0;
  conv[k++] = '%';
  if (d.sign_space != d.sign_plus) conv[k++] = d.sign_plus ? '+' : ' ';
  long pres = d.pres;
  if (pres > OUTBUF_MAX) sprintf_error(ERR_BUFF_OVERFLOW);
  if (pres) k += std::snprintf(conv + k, sizeof conv - static_cast<size_t>(k), ".%ld", pres);
  conv[k++] = 'f';
  conv[k] = '\0';
  if (v->type != SV_FLOAT) number_type_error('f');
  std::vector<char> buf(static_cast<size_t>(pres) + 64);
  int n = std::snprintf(buf.data(), buf.size(), conv, static_cast<double>(v->u.real));
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= buf.size()) n = static_cast<int>(buf.size()) - 1;
  add_justified(buf.data(), static_cast<size_t>(n), d.pad, d.width, d.just, line_continues || more);
}

void format_number(const directive &d, const svalue *v, bool line_continues, bool more) {
  if (d.type == 'f') {
    format_float(d, v, line_continues, more);
    return;
  }
  // A precision makes no sense for a character.
  long pres = d.type == 'c' ? 0 : d.pres;
  if (pres > OUTBUF_MAX) sprintf_error(ERR_BUFF_OVERFLOW);
  if (v->type != SV_INT) number_type_error(d.type);
  char sign = d.sign_space != d.sign_plus ? (d.sign_plus ? '+' : ' ') : 0;
  integer_text t = convert_integer(d.type, v->u.number, sign, pres);
  size_t n = t.size();
  add_justified_by(n, d.pad, d.width, d.just, line_continues || more, [&] {
    ensure_room(static_cast<long>(n));
    if (t.sign) state.obuff.push_back(t.sign);
    if (t.zeros) state.obuff.append(static_cast<size_t>(t.zeros), '0');
    state.obuff.append(t.digits + t.first, static_cast<size_t>(integer_text::ROOM - t.first));
  });
}

void value_text(const svalue *v, std::string &out, int indent, bool trailing, bool suppress,
                int depth);

void format_value(const directive &d, const svalue *v, bool line_continues, bool more) {
  switch (d.type) {
    case 's': {
      if (v->type == SV_STRING) {
        format_string(d, v->u.string, static_cast<size_t>(svalue_strlen(v)), line_continues, more);
      } else if ((v->type == SV_INT && v->u.number == 0) ||
                 (v->type == SV_OBJECT && object_is_destructed(v->u.ob))) {
        format_string(d, "0", 1, line_continues, more);
      } else {
        sprintf_error(ERR_INCORRECT_ARG_S);
      }
      return;
    }
    case 'O': {
      std::string text;
      value_text(v, text, 0, false, false, 0);
      if (text.size() > static_cast<size_t>(OUTBUF_MAX)) sprintf_error(ERR_BUFF_OVERFLOW);
      format_string(d, text.data(), text.size(), line_continues, more);
      return;
    }
    case 'd':
    case 'i':
    case 'c':
    case 'o':
    case 'x':
    case 'X':
    case 'f':
      format_number(d, v, line_continues, more);
      return;
    default:
      sprintf_error(ERR_UNDEFINED_TYPE);
  }
}

// Holds one reference for as long as a directive works on a value that LPC
// code (the master's object_name) might otherwise release.
struct value_hold {
  svalue v;
  explicit value_hold(const svalue *from) {
    if (from)
      assign_svalue_no_free(&v, from);
    else
      v = const0;
  }
  ~value_hold() { free_svalue(&v); }
  value_hold(const value_hold &) = delete;
  value_hold &operator=(const value_hold &) = delete;
};

// The value of the current argument (for "*" and the directive itself).
const svalue *next_argument(int argc, svalue *argv) {
  if (state.cur_arg >= argc) sprintf_error(ERR_TO_FEW_ARGS);
  return &argv[state.cur_arg];
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a number or "*" at format[i]; returns false when there is neither.
bool read_number(const char *format, size_t &i, long &value, int argc, svalue *argv) {
  if (format[i] == '*') {
    state.keeping = false;
    const svalue *a = next_argument(argc, argv);
    if (a->type != SV_INT) sprintf_error(ERR_INVALID_STAR);
    value = a->u.number < 0 ? 0 : a->u.number;
    ++state.cur_arg;
    ++i;
    return true;
  }
  if (!is_digit(format[i])) return false;
  value = 0;
  while (is_digit(format[i])) {
    if (value < WIDTH_CAP) value = value * 10 + (format[i] - '0');
    ++i;
  }
  return true;
}

// Parses the directive whose "%" is at format[i]; leaves i on its type
// character.
directive parse_directive(const char *format, size_t &i, int argc, svalue *argv) {
  directive d;
  ++state.cur_arg;
  next_argument(argc, argv);
  ++i;
  for (;;) {
    char c = format[i];
    switch (c) {
      case '\0':
        sprintf_error(ERR_INVALID_FORMAT_STR);
      case ' ':
        d.sign_space = true;
        break;
      case '+':
        d.sign_plus = true;
        break;
      case '-':
        d.left = true;
        break;
      case '|':
        d.centre = true;
        break;
      case '=':
        d.column = true;
        break;
      case '#':
        d.table = true;
        break;
      case '@':
        d.array_mode = true;
        break;
      case '\'': {
        std::string pad;
        ++i;
        for (;;) {
          if (format[i] == '\0') sprintf_error(ERR_UNEXPECTED_EOS);
          if (format[i] == '\'') break;
          if (format[i] == '\\') {
            ++i;
            if (format[i] == '\0') sprintf_error(ERR_UNEXPECTED_EOS);
          }
          pad += format[i++];
        }
        if (pad.empty()) sprintf_error(ERR_NULL_PS);
        d.pad = pad;
        d.pad_given = true;
        break;
      }
      case '.':
      case ':': {
        ++i;
        long value = 0;
        if (!read_number(format, i, value, argc, argv)) sprintf_error(ERR_PRES_EXPECTED);
        d.pres = value;
        if (c == ':') d.width = value;
        next_argument(argc, argv);
        continue;
      }
      case 's':
      case 'd':
      case 'i':
      case 'c':
      case 'o':
      case 'x':
      case 'X':
      case 'f':
      case 'O':
        d.type = c;
        d.just = d.left && d.centre ? JUST_RIGHT
                 : d.left           ? JUST_LEFT
                 : d.centre         ? JUST_CENTRE
                                    : JUST_RIGHT;
        return d;
      default:
        if (c == '0' && (format[i + 1] == '*' || (format[i + 1] >= '1' && format[i + 1] <= '9'))) {
          d.pad.assign(1, '0');
          d.pad_given = true;
          break;
        }
        if (is_digit(c) || c == '*') {
          read_number(format, i, d.width, argc, argv);
          next_argument(argc, argv);
          continue;
        }
        sprintf_error(ERR_INVALID_FORMAT_STR);
    }
    ++i;
  }
}

// Formats the current argument by a parsed directive.
void run_directive(const directive &d, bool line_continues, svalue *argv) {
  const svalue *arg = &argv[state.cur_arg];
  if (!d.array_mode) {
    // Only the printed form of a value runs LPC code (the master's
    // object_name), which might release the argument meanwhile.
    if (d.type != 'O') {
      format_value(d, arg, line_continues, false);
      return;
    }
    value_hold hold(arg);
    format_value(d, &hold.v, line_continues, false);
    return;
  }
  if (arg->type != SV_ARRAY) sprintf_error(ERR_ARRAY_EXPECTED);
  value_hold hold(arg);
  array *a = hold.v.u.arr;
  for (int k = 0; k < a->size; ++k) {
    value_hold element(&a->item[k]);
    format_value(d, &element.v, line_continues, k + 1 < a->size);
  }
}

// ------------------------------------------------------------ kept formats
// A program uses few formats, again and again: each is parsed once into its
// pieces, kept in a small table by its text, and later calls with the same
// text run the pieces.  A format that takes a width or a precision from the
// arguments ("*") is parsed every time.
struct format_piece {
  enum kind_t : uint8_t { TEXT, LINE_END, DIRECTIVE } kind = TEXT;
  bool line_continues = false;
  uint32_t start = 0, len = 0;  // TEXT: the characters of the format
  directive d;
};

struct kept_format {
  bool valid = false;
  std::string text;
  std::vector<format_piece> pieces;
};

constexpr size_t KEPT_FORMATS = 64;
constexpr size_t KEPT_FORMAT_MAX_TEXT = 256;
kept_format kept_formats[KEPT_FORMATS];

kept_format &kept_slot(const char *format) {
  return kept_formats[(reinterpret_cast<uintptr_t>(format) >> 3) % KEPT_FORMATS];
}

void keep_piece(format_piece::kind_t kind, size_t start, size_t len) {
  if (!state.keeping) return;
  format_piece p;
  p.kind = kind;
  p.start = static_cast<uint32_t>(start);
  p.len = static_cast<uint32_t>(len);
  state.kept->push_back(std::move(p));
}

void format_directive(const char *format, size_t &i, int argc, svalue *argv) {
  directive d = parse_directive(format, i, argc, argv);
  bool line_continues = format[i + 1] != '\0' && format[i + 1] != '\n';
  if (state.keeping) {
    format_piece p;
    p.kind = format_piece::DIRECTIVE;
    p.line_continues = line_continues;
    p.d = d;
    state.kept->push_back(std::move(p));
  }
  run_directive(d, line_continues, argv);
}

// The same output as parsing the format again: each directive takes the
// next argument, or finds none.
void run_kept(const kept_format &f, int argc, svalue *argv) {
  for (const format_piece &p : f.pieces) {
    switch (p.kind) {
      case format_piece::TEXT:
        out_add(f.text.data() + p.start, p.len);
        break;
      case format_piece::LINE_END:
        flush_pending_fields();
        out_add("\n", 1);
        break;
      case format_piece::DIRECTIVE:
        ++state.cur_arg;
        next_argument(argc, argv);
        run_directive(p.d, p.line_continues, argv);
        break;
    }
  }
  flush_pending_fields();
}

// ------------------------------------------------------------ printed form
constexpr int MAX_PRINT_INDENT = 21;
// Bounds the nesting of values that do not indent (lvalues).
constexpr int MAX_PRINT_DEPTH = 64;

void value_text(const svalue *v, std::string &out, int indent, bool trailing, bool suppress,
                int depth);

void element_list(const svalue *items, int n, std::string &out, int indent, int depth) {
  for (int i = 0; i < n && out.size() <= static_cast<size_t>(SVALUE_TEXT_LIMIT); ++i) {
    value_hold element(&items[i]);
    value_text(&element.v, out, indent + 2, i + 1 < n, false, depth + 1);
  }
  out += '\n';
}

void object_text(object *ob, std::string &out) {
  if (object_is_destructed(ob)) {
    out += '0';
    return;
  }
  const char *name = ob->name ? ob->name : "";
  if (*name == '/') ++name;
  out += name;
  // The master may add a description; not while it is already describing
  // one, and not when the stacks have no room left for the call.
  if (guard || !master_ob || sp + 2 >= end_of_stack) return;
  push_object(ob);
  guard = 1;
  svalue *r;
  try {
    r = safe_apply_master_ob("object_name", 1);
  } catch (...) {
    guard = 0;
    throw;
  }
  guard = 0;
  if (r && r != APPLY_NO_MASTER && r->type == SV_STRING) {
    out += " (\"";
    out += r->u.string;
    out += "\")";
  }
}

const char *simul_efun_name(int index) {
  if (simul_efun_name_lookup)
    if (const char *n = simul_efun_name_lookup(index)) return n;
  if (!simul_efun_ob || object_is_destructed(simul_efun_ob) || !simul_efun_index || index < 0 ||
      index >= num_simul_efun)
    return nullptr;
  return program_function_name(simul_efun_ob->prog, simul_efun_index[index]);
}

// "(: name, bound arguments :)"; a functional shows its numbered parameters.
void funp_text(funp *f, std::string &out, int indent, int depth) {
  out += "(: ";
  const char *name = nullptr;
  char buf[32];
  switch (f->kind & FUNP_KIND_MASK) {
    case FUNP_EFUN:
      name = get_f_name(f->f.efun.index);
      break;
    case FUNP_SIMUL:
      name = simul_efun_name(f->f.simul.index);
      break;
    case FUNP_FUNCTIONAL:
      out += "<code>(";
      for (int i = 1; i <= f->f.a.num_arg; ++i) {
        std::snprintf(buf, sizeof buf, i < f->f.a.num_arg ? "$%d, " : "$%d", i);
        out += buf;
      }
      out += ')';
      break;
    default:
      // The owner's program goes with the owner when it is destructed.
      if (f->owner && !object_is_destructed(f->owner)) {
        swap_in_object(f->owner);
        name = program_function_name(f->owner->prog, f->f.local.index);
      }
  }
  if (name) out += name;
  if (f->args) {
    value_hold hold_args(nullptr);
    hold_args.v.type = SV_ARRAY;
    hold_args.v.u.arr = f->args;
    ref_record(f->args);
    for (int i = 0; i < f->args->size && out.size() <= static_cast<size_t>(SVALUE_TEXT_LIMIT);
         ++i) {
      out += ", ";
      value_hold element(&hold_args.v.u.arr->item[i]);
      value_text(&element.v, out, indent, false, true, depth + 1);
    }
  }
  out += " :)";
}

void value_text(const svalue *v, std::string &out, int indent, bool trailing, bool suppress,
                int depth) {
  if (out.size() > static_cast<size_t>(SVALUE_TEXT_LIMIT)) return;
  if (indent >= MAX_PRINT_INDENT || depth > MAX_PRINT_DEPTH) {
    out += "...";
    return;
  }
  if (!suppress) out.append(static_cast<size_t>(indent), ' ');
  char buf[64];
  switch (v->type) {
    case SV_INT:
      std::snprintf(buf, sizeof buf, "%d", v->u.number);
      out += buf;
      break;
    case SV_FLOAT:
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v->u.real));
      out += buf;
      break;
    case SV_STRING:
      out += '"';
      out.append(v->u.string, static_cast<size_t>(svalue_strlen(v)));
      out += '"';
      break;
    case SV_ARRAY: {
      value_hold hold(v);
      array *a = hold.v.u.arr;
      if (a->size == 0) {
        out += "({ })";
        break;
      }
      std::snprintf(buf, sizeof buf, "({ /* sizeof() == %d */\n", a->size);
      out += buf;
      element_list(a->item, a->size, out, indent, depth);
      out.append(static_cast<size_t>(indent), ' ');
      out += "})";
      break;
    }
    case SV_CLASS: {
      value_hold hold(v);
      class_value *c = hold.v.u.cls;
      std::snprintf(buf, sizeof buf, "CLASS( %d element%s\n", c->size, c->size == 1 ? "" : "s");
      out += buf;
      element_list(c->item, c->size, out, indent, depth);
      out.append(static_cast<size_t>(indent), ' ');
      out += " )";
      break;
    }
    case SV_MAPPING: {
      value_hold hold(v);
      mapping *m = hold.v.u.map;
      if (m->count == 0) {
        out += "([ ])";
        break;
      }
      std::snprintf(buf, sizeof buf, "([ /* sizeof() == %d */\n", m->count);
      out += buf;
      // A snapshot: the master's object_name may change the mapping meanwhile.
      array *keys = mapping_indices(m);
      svalue ks = {SV_ARRAY, 0, {0}};
      ks.u.arr = keys;
      value_hold key_hold(&ks);
      free_array(keys);
      array *values = mapping_values(m);
      svalue vs = {SV_ARRAY, 0, {0}};
      vs.u.arr = values;
      value_hold value_hold_(&vs);
      free_array(values);
      int n = keys->size < values->size ? keys->size : values->size;
      for (int i = 0; i < n && out.size() <= static_cast<size_t>(SVALUE_TEXT_LIMIT); ++i) {
        value_text(&keys->item[i], out, indent + 2, false, false, depth + 1);
        out += " : ";
        value_text(&values->item[i], out, indent + 4, false, true, depth + 1);
        out += ",\n";
      }
      out.append(static_cast<size_t>(indent), ' ');
      out += "])";
      break;
    }
    case SV_OBJECT: {
      value_hold hold(v);
      object_text(hold.v.u.ob, out);
      break;
    }
    case SV_FUNCTION: {
      value_hold hold(v);
      funp_text(hold.v.u.fp, out, indent, depth);
      break;
    }
    case SV_BUFFER:
      out += "<buffer>";
      break;
    case SV_LVALUE:
      out += "lvalue: ";
      value_text(v->u.lvalue, out, indent, false, true, depth + 1);
      break;
    case SV_INVALID:
      out += "T_INVALID";
      break;
    default:
      out += "!ERROR: GARBAGE SVALUE!";
  }
  if (trailing) out += ",\n";
}

// Frees what an earlier call left behind when an error ended it.
void reset_state() {
  state.obuff.clear();
  state.csts.clear();
  state.cur_arg = -1;
  state.keeping = false;
  state.kept = nullptr;
}

// Parses and formats; keeps the pieces in `slot` when the format allows.
void parse_and_format(const char *format, int argc, svalue *argv, kept_format &slot) {
  std::vector<format_piece> pieces;
  size_t len = strnlen(format, KEPT_FORMAT_MAX_TEXT + 1);
  state.keeping = len <= KEPT_FORMAT_MAX_TEXT;
  state.kept = &pieces;
  for (size_t i = 0;; ++i) {
    char c = format[i];
    if (c == '\0' || c == '\n') {
      flush_pending_fields();
      if (c == '\0') break;
      keep_piece(format_piece::LINE_END, i, 0);
      out_add("\n", 1);
    } else if (c == '%') {
      if (format[i + 1] == '%') {
        keep_piece(format_piece::TEXT, i + 1, 1);
        out_add("%", 1);
        ++i;
      } else {
        format_directive(format, i, argc, argv);
      }
    } else {
      // Literal text up to the next directive or line end, in one piece.
      size_t j = i;
      while (format[j] && format[j] != '%' && format[j] != '\n') ++j;
      keep_piece(format_piece::TEXT, i, j - i);
      out_add(format + i, j - i);
      i = j - 1;
    }
  }
  if (state.keeping) {
    slot.valid = true;
    slot.text.assign(format, len);
    slot.pieces = std::move(pieces);
  }
  state.keeping = false;
  state.kept = nullptr;
}

}  // namespace

void svalue_to_string(const svalue *v, std::string &out, int indent, int trailing,
                      int suppress_indent) {
  value_text(v, out, indent, trailing != 0, suppress_indent != 0, 0);
  if (out.size() > static_cast<size_t>(SVALUE_TEXT_LIMIT))
    out.resize(static_cast<size_t>(SVALUE_TEXT_LIMIT));
}

void svalue_to_string(const svalue *v, outbuf *out, int indent, int trailing, int suppress_indent) {
  std::string text;
  svalue_to_string(v, text, indent, trailing, suppress_indent);
  outbuf_add(out, text.c_str());
}

char *string_print_formatted(const char *format, int argc, svalue *argv) {
  if (guard) error("Illegal to use sprintf() within the object_name() master call.\n");
  reset_state();
  kept_format &slot = kept_slot(format);
  if (slot.valid && std::strncmp(slot.text.c_str(), format, slot.text.size() + 1) == 0)
    run_kept(slot, argc, argv);
  else
    parse_and_format(format, argc, argv, slot);
  char *result = nullptr;
  // Like every string made, the result is cut to the maximum string length.
  size_t n = state.obuff.size();
  if (max_string_length > 0 && n > static_cast<size_t>(max_string_length))
    n = static_cast<size_t>(max_string_length);
  if (n) result = string_copy_n(state.obuff.data(), static_cast<int>(n));
  reset_state();
  return result;
}

void f_sprintf() {
  int n = st_num_arg;
  svalue *args = sp - n + 1;
  char *text = string_print_formatted(args[0].u.string, n - 1, args + 1);
  pop_n_elems(n);
  if (text)
    push_malloced_string(text);
  else
    push_constant_string("");
}

void f_printf() {
  int n = st_num_arg;
  svalue *args = sp - n + 1;
  object *ob = command_giver;
  if (ob && !object_is_destructed(ob)) {
    char *text = string_print_formatted(args[0].u.string, n - 1, args + 1);
    if (text) {
      // The text lives on the stack while LPC code may run.
      push_malloced_string(text);
      printf_tell_object(ob, text);
      pop_stack();
    }
  }
  pop_n_elems(n);
}
