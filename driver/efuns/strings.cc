// String efuns: case changes, strcmp, strsrch, replace_string,
// repeat_string, pluralize and terminal_colour.
//
// Results that equal an argument are that argument itself (no copy); new
// texts are built in scratch strings and become one malloced string each.
// Every result is kept within the maximum string length.
#include "efuns/strings.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "efuns/efun_table.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Implements the string handlers on the driver's value stack, where sp is the last argument and
// the result takes the arguments' place. Handlers read their arguments as string_views straight
// into the stacked strings, so a view is good only until its argument is popped or unlinked.
// Results are therefore computed first, and return_string copies the text before it pops. Case
// changes edit the top string in place instead. The plural rules and the line wrapper are plain
// text code, reached through pluralize_phrase and terminal_colour_text, which need no stack
// arguments.
std::string_view string_arg(const svalue *v) {
  return {v->u.string, static_cast<size_t>(svalue_strlen(v))};
}

// Replaces the num_arg values on top of the stack by a new string.  The text
// may point into one of them: it is copied before they are freed.
void return_string(int num_arg, std::string_view text) {
  char *s = string_copy_n(text.data(), static_cast<int>(text.size()));
  pop_n_elems(num_arg);
  push_malloced_string(s);
}

// A negative maximum counts as 0, so casting the result to size_t cannot turn it into a huge
// limit.
int limit_length() { return max_string_length > 0 ? max_string_length : 0; }

// Case changes: made private only once a character actually changes.
template <int (*Is)(int), int Delta>
void change_case() {
  std::string_view s = string_arg(sp);
  size_t i = 0;
  while (i < s.size() && !Is(static_cast<unsigned char>(s[i]))) i++;
  if (i == s.size()) return;
  // Unlinking may give sp another buffer, so p is fetched afterwards and s is used from here on
  // for its size alone. The characters before i need no change and are skipped.
  unlink_string_svalue(sp);
  char *p = sp->u.string;
  for (; i < s.size(); i++)
    if (Is(static_cast<unsigned char>(p[i]))) p[i] = static_cast<char>(p[i] + Delta);
}

// Plain functions with one fixed signature, so that they can serve as template arguments of
// change_case.
int is_upper(int c) { return std::isupper(c); }
int is_lower(int c) { return std::islower(c); }

// ------------------------------------------------------------ pluralize

struct irregular {
  // Must be in lower case: same_word folds the phrase's letters but not these.
  const char *word;
  const char *plural;  // null: unchanged
};

// Looked up before the ending rules, so it also holds regular words those rules would spoil:
// "human" would become "humen", "gum" would become "ga" and "safe" would become "saves".
constexpr irregular irregulars[] = {
    {"are", "is"},          {"bus", "buses"},      {"child", "children"}, {"die", "dice"},
    {"deer", nullptr},      {"do", "does"},        {"dynamo", "dynamos"}, {"foot", "feet"},
    {"fish", nullptr},      {"fife", "fifes"},     {"goose", "geese"},    {"go", "goes"},
    {"gum", "gums"},        {"human", "humans"},   {"have", "has"},       {"index", "indices"},
    {"louse", "lice"},      {"mackerel", nullptr}, {"moose", nullptr},    {"mouse", "mice"},
    {"matrix", "matrices"}, {"ox", "oxen"},        {"sheep", nullptr},    {"sphinx", "sphinges"},
    {"safe", "safes"},      {"shaman", "shamans"}, {"thief", "thieves"},  {"tooth", "teeth"},
    {"vax", "vaxen"},       {"was", "were"},
};

bool same_word(std::string_view a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// strchr also finds the terminating NUL, so '\0', which plural_of_word uses for "no letter
// before", has to be excluded by hand.
bool is_vowel(char c) { return std::strchr("aeiou", c) != nullptr && c != '\0'; }

// The plural of one word by its ending.
std::string plural_of_word(std::string_view w) {
  // A null plural returns w with its own capitals, while a listed plural comes back as the table
  // spells it: "Foot" gives "feet".
  for (const irregular &r : irregulars)
    if (same_word(w, r.word)) return r.plural ? r.plural : std::string(w);
  std::string s(w);
  if (s.empty()) return "s";
  size_t n = s.size();
  char last = static_cast<char>(std::tolower(static_cast<unsigned char>(s[n - 1])));
  // '\0' stands for a one-letter word and matches none of the letter tests below.
  char before = n >= 2 ? s[n - 2] : '\0';
  switch (last) {
    case 'e':
      // "knife" drops its last two letters and gains "ves": "knives".
      if (before == 'f') return s.substr(0, n - 2) + "ves";
      break;
    case 'f':
      // Three cases: "staff" gives "staves", "reef" just takes an s, and other words such as
      // "wolf" swap the f for "ves".
      if (before == 'f') return s.substr(0, n - 2) + "ves";
      if (before == 'e') return s + "s";
      return s.substr(0, n - 1) + "ves";
    case 'h':
      if (before == 'c' || before == 's') return s + "es";
      break;
    case 'o':
    case 'x':
      return s + "es";
    case 'm':
      // "datum" gives "data".
      if (before == 'u') return s.substr(0, n - 2) + "a";
      break;
    case 'n':
      // "woman" gives "women"; the n >= 3 test keeps s[n - 3] inside the word.
      if (before == 'a' && n >= 3 && s[n - 3] == 'm') return s.substr(0, n - 3) + "men";
      break;
    case 's':
      // By the vowel before the s: "gas" gives "gasses", "axis" gives "axes", "cactus" gives
      // "cacti". Anything else takes "es", as "glass" does.
      if (before == 'a' || before == 'e' || before == 'o') return s + "ses";
      if (before == 'i') return s.substr(0, n - 2) + "es";
      if (before == 'u') return s.substr(0, n - 2) + "i";
      return s + "es";
    case 'y':
      // "city" gives "cities", but "day" keeps its y, and so does the single letter "y".
      if (n >= 2 && !is_vowel(before)) return s.substr(0, n - 1) + "ies";
      break;
    case 'z':
      // "quiz" doubles the z to "quizzes", whereas "waltz" gives "waltzes".
      if (is_vowel(before)) return s + "zes";
      return s + "es";
  }
  return s + "s";
}

// ------------------------------------------------------- terminal_colour

// One line of wrapped output being built: its text (colour codes included),
// its width in columns and where its last space of plain text is.
struct wrapper {
  std::string out;   // finished lines
  std::string line;  // the current line
  int width, indent, limit;
  int cols = 0;
  // Kept apart from space_col because colour codes add characters to line but no columns, so a
  // text index and a column can differ.
  long space_at = -1;  // index in line of the last space, or -1
  int space_col = 0;   // the column of that space
  bool need_indent = false;

  // Tested between tokens, not inside one, so a long token may overshoot the limit; finish() makes
  // the exact cut.
  bool full() const { return static_cast<long>(out.size() + line.size()) >= limit; }

  void end_line(std::string_view keep) {
    out += keep;
    out += '\n';
  }
  void start_line() {
    line.clear();
    cols = 0;
    space_at = -1;
    need_indent = true;
  }
  // The indent is written when the line gets its first plain character or newline, not when it
  // starts. Text that ends right after a break thus leaves no trailing spaces, and the first line,
  // where need_indent is still false, gets none.
  void write_indent() {
    if (!need_indent) return;
    line.append(static_cast<size_t>(indent), ' ');
    cols += indent;
    need_indent = false;
  }

  // Adds no columns and never breaks a line. Without wrapping, ordinary text goes through here
  // too.
  void code(std::string_view text) { line += text; }

  void plain(char c) {
    if (c == '\n') {
      write_indent();
      end_line(line);
      start_line();
      return;
    }
    write_indent();
    // The line is already full, so c has to go on the next one. With width 10, "hello world" fills
    // up at "hello worl"; when the d arrives, the break replaces the space at column 5, and "worl"
    // moves down with 10 - 5 - 1 = 4 columns.
    if (cols >= width) {
      if (c == ' ') {  // the arriving space is the line's last: it becomes the break
        end_line(line);
        start_line();
        return;
      }
      if (space_at >= 0) {
        // Copied out before start_line() clears line. Colour codes after the space move along with
        // the word.
        std::string moved = line.substr(static_cast<size_t>(space_at) + 1);
        int moved_cols = cols - space_col - 1;
        end_line(std::string_view(line).substr(0, static_cast<size_t>(space_at)));
        start_line();
        write_indent();
        line += moved;
        cols += moved_cols;
      } else {
        // A line without any space is cut hard at the width.
        end_line(line);
        start_line();
        write_indent();
      }
    }
    if (c == ' ') {
      space_at = static_cast<long>(line.size());
      space_col = cols;
    }
    line += c;
    cols++;
  }

  std::string finish() {
    out += line;
    if (static_cast<long>(out.size()) > limit) out.resize(static_cast<size_t>(limit));
    return std::move(out);
  }
};

// The colour code a token stands for, or null when it is plain text.
const svalue *colour_code(mapping *codes, const std::string &token) {
  // The value's type alone decides: a key whose value is not a string leaves its token as plain
  // text.
  const svalue *v = find_string_in_mapping(codes, token.c_str());
  return v->type == SV_STRING ? v : nullptr;
}

// ------------------------------------------------------- replace_string

// Appends text to out unless out would reach the limit; false then.
bool append_within(std::string &out, std::string_view text, size_t limit) {
  // The limit itself is refused: with limit 10 and 6 characters in out, 3 more fit but 4 do not.
  if (out.size() + text.size() >= limit) return false;
  out += text;
  return true;
}

}  // namespace

std::string pluralize_phrase(std::string_view phrase) {
  std::string_view tail;
  // The head noun stands before the first " of ", so "a sword of iron" is split into "a sword" and
  // " of iron". The article is dropped, the last remaining word made plural and the tail put back:
  // "swords of iron".
  size_t of = phrase.find(" of ");
  if (of != std::string_view::npos) {
    tail = phrase.substr(of);
    phrase = phrase.substr(0, of);
  }
  if (phrase.size() >= 2 && (phrase[0] == 'a' || phrase[0] == 'A') && phrase[1] == ' ')
    phrase.remove_prefix(2);
  else if (phrase.size() >= 3 && (phrase[0] == 'a' || phrase[0] == 'A') && phrase[1] == 'n' &&
           phrase[2] == ' ')
    phrase.remove_prefix(3);
  size_t space = phrase.rfind(' ');
  size_t start = space == std::string_view::npos ? 0 : space + 1;
  std::string result(phrase.substr(0, start));
  result += plural_of_word(phrase.substr(start));
  result += tail;
  return result;
}

std::string terminal_colour_text(std::string_view text, mapping *codes, int wrap, int indent,
                                 int limit) {
  // Wrapping needs at least two columns. An indent that is negative or above wrap - 2 becomes wrap
  // - 2, which leaves two columns for text on indented lines; width 20 with indent 30 uses indent
  // 18.
  if (wrap == 1 || wrap < 0) wrap = 2;
  if (wrap && (indent < 0 || indent >= wrap - 1)) indent = wrap - 2;
  wrapper w{{}, {}, wrap, indent, limit};
  size_t pos = 0;
  while (pos < text.size() && !w.full()) {
    // The marks are mere separators and are dropped: "%^RED%^hi" yields the tokens "RED" and "hi",
    // and either is replaced if it is a key. Adjacent marks give an empty token, which is skipped.
    size_t mark = text.find("%^", pos);
    size_t end = mark == std::string_view::npos ? text.size() : mark;
    if (end > pos) {
      std::string token(text.substr(pos, end - pos));
      const svalue *code = colour_code(codes, token);
      if (code) {
        w.code(string_arg(code));
      } else if (!wrap) {
        w.code(token);
      } else {
        for (char c : token) w.plain(c);
      }
    }
    pos = mark == std::string_view::npos ? text.size() : mark + 2;
  }
  return w.finish();
}

void f_capitalize() {
  unsigned char c = static_cast<unsigned char>(sp->u.string[0]);
  // An empty string stops here as well, since its first character is the NUL.
  if (!std::islower(c)) return;
  unlink_string_svalue(sp);
  sp->u.string[0] = static_cast<char>(c - 32);
}

void f_lower_case() { change_case<is_upper, 32>(); }

void f_upper_case() { change_case<is_lower, -32>(); }

void f_strcmp() {
  std::string_view a = string_arg(sp - 1), b = string_arg(sp);
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int r = 0;
  for (size_t i = 0; i < n && !r; i++)
    r = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
  // With an equal common prefix, the longer string's next character decides: "ab" against "abc"
  // gives -99, the negated code of 'c'.
  if (!r)
    r = a.size() < b.size()   ? -static_cast<unsigned char>(b[n])
        : a.size() > b.size() ? static_cast<unsigned char>(a[n])
                              : 0;
  pop_2_elems();
  push_number(r);
}

void f_strsrch() {
  svalue *args = sp - 2;
  std::string_view s = string_arg(&args[0]);
  char single[1];
  std::string_view t;
  if (args[1].type == SV_INT) {
    single[0] = static_cast<char>(args[1].u.number);
    // Character 0 leaves t empty, which, like an empty search string, yields -1.
    if (args[1].u.number) t = std::string_view(single, 1);
  } else {
    t = string_arg(&args[1]);
  }
  int32_t found = -1;
  if (!t.empty() && t.size() <= s.size()) {
    // A non-zero third argument asks for the last occurrence: "bc" in "abcabc" is found at 4
    // instead of 1.
    size_t at = args[2].u.number ? s.rfind(t) : s.find(t);
    if (at != std::string_view::npos) found = static_cast<int32_t>(at);
  }
  pop_3_elems();
  push_number(found);
}

void f_replace_string() {
  int num_arg = st_num_arg;
  if (num_arg > 5) error("Too many args to replace_string.\n");
  svalue *args = sp - num_arg + 1;
  int32_t first = 1, last = 0;
  // With four arguments the fourth is the last occurrence to replace; with five, the fourth and
  // fifth are the first and last. Occurrences count from 1, and a last of 0 means no upper bound.
  if (num_arg >= 4) {
    if (args[3].type != SV_INT) bad_arg(4, F_REPLACE_STRING);
    last = args[3].u.number;
  }
  if (num_arg == 5) {
    if (args[4].type != SV_INT) bad_arg(5, F_REPLACE_STRING);
    first = args[3].u.number;
    last = args[4].u.number;
  }
  std::string_view s = string_arg(&args[0]), pattern = string_arg(&args[1]),
                   replacement = string_arg(&args[2]);
  if (pattern.empty() || (last != 0 && last < first)) {
    // Popping all but the first argument leaves the original string as the result.
    pop_n_elems(num_arg - 1);
    return;
  }
  // The result of a longer replacement must stay below the maximum length;
  // a shorter one can never grow past s.
  size_t limit =
      replacement.size() > pattern.size() ? static_cast<size_t>(limit_length()) : SIZE_MAX;
  std::string out;
  size_t pos = 0;
  int32_t number = 0;
  bool changed = false;
  for (;;) {
    size_t at = s.find(pattern, pos);
    if (at == std::string_view::npos) break;
    ++number;
    if (last != 0 && number > last) break;
    // Occurrences before first are copied through unchanged. For "aaaa", "a" to "b", from 2 to 3:
    // the first a is kept, two become b, the fourth ends the loop and is added as the tail, giving
    // "abba".
    bool take = number >= first;
    if (!append_within(out, s.substr(pos, at - pos), limit) ||
        !append_within(out, take ? replacement : pattern, limit)) {
      pop_n_elems(num_arg);
      push_undefined();
      return;
    }
    changed |= take;
    // The search resumes in s after the match, so inserted text is not searched again and matches
    // do not overlap: "aa" to "b" turns "aaa" into "ba".
    pos = at + pattern.size();
  }
  if (!changed) {
    pop_n_elems(num_arg - 1);
    return;
  }
  if (!append_within(out, s.substr(pos), limit)) {
    pop_n_elems(num_arg);
    push_undefined();
    return;
  }
  return_string(num_arg, out);
}

void f_repeat_string() {
  int32_t n = sp->u.number;
  std::string_view s = string_arg(sp - 1);
  if (n == 1) {
    pop_stack();
    return;
  }
  if (n <= 0 || s.empty()) {
    pop_2_elems();
    push_constant_string("");
    return;
  }
  // More than the maximum string length is cut there, as every over-long
  // text is.
  int64_t total = static_cast<int64_t>(n) * static_cast<int64_t>(s.size());
  if (total > limit_length()) total = limit_length();
  char *r = int_new_string(static_cast<int>(total));
  // The last piece may be partial: "abc" four times with a maximum of 10 copies 3, 3, 3 and then 1
  // character.
  for (int64_t i = 0; i < total; i += static_cast<int64_t>(s.size())) {
    int64_t chunk =
        total - i < static_cast<int64_t>(s.size()) ? total - i : static_cast<int64_t>(s.size());
    std::memcpy(r + i, s.data(), static_cast<size_t>(chunk));
  }
  r[total] = '\0';
  pop_2_elems();
  push_malloced_string(r);
}

void f_pluralize() {
  // An empty argument yields the number 0, not a string.
  if (svalue_strlen(sp) == 0) {
    pop_stack();
    push_number(0);
    return;
  }
  std::string p = pluralize_phrase(string_arg(sp));
  if (static_cast<long>(p.size()) > limit_length()) p.resize(static_cast<size_t>(limit_length()));
  return_string(1, p);
}

void f_terminal_colour() {
  int num_arg = st_num_arg;
  svalue *args = sp - num_arg + 1;
  int wrap = 0, indent = 0;
  if (num_arg >= 3) {
    if (args[2].type != SV_INT) bad_arg(3, F_TERMINAL_COLOUR);
    wrap = args[2].u.number;
  }
  if (num_arg >= 4) {
    if (args[3].type != SV_INT) bad_arg(4, F_TERMINAL_COLOUR);
    indent = args[3].u.number;
  }
  std::string_view text = string_arg(&args[0]);
  // With no wrapping and no marks nothing can change, so the first argument itself is returned.
  if (!wrap && text.find("%^") == std::string_view::npos) {
    pop_n_elems(num_arg - 1);
    return;
  }
  std::string r = terminal_colour_text(text, args[1].u.map, wrap, indent, limit_length());
  return_string(num_arg, r);
}
