// The regular-expression engine and the efuns built on it.
//
// A pattern is first marked (every character becomes a literal or an
// operator, which is where the backslash escapes and the grouping switch
// are decided), then compiled by recursive descent into a node program.
// Each node is an opcode byte, a two-byte offset to the next node (backwards
// for BACK) and an operand.  Alternatives are chains of BRANCH nodes whose
// operands run to a common ender; a repetition of one character is a single
// STAR or PLUS node that the matcher runs as a tight loop; other
// repetitions are built from BRANCH, BACK and NOTHING.
//
// The matcher walks the program recursively, trying alternatives in order.
// Groups record their positions as the match goes forward, and a choice
// point that gives up an alternative undoes what it recorded, so each group
// holds its last repetition on the successful path.  Every node visited and
// every character a loop takes or gives back costs a step; one regexec may
// spend MAX_REGEXP_STEPS of them and nest MAX_REGEXP_DEPTH levels deep.
#include "efuns/regexp.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "efuns/efun_table.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

int regexp_user = REGEXP_USER_EFUN;
const char *regexp_error = nullptr;
void (*regexp_editor_message)(const char *text) = nullptr;

namespace {

constexpr unsigned char REGEXP_MAGIC = 156;

// Node opcodes.  OPEN + n and CLOSE + n mark group n (1..9).
enum : unsigned char {
  END = 0,    // end of the program: a match
  BOL,        // beginning of the text
  EOL,        // end of the text
  ANY,        // any one character
  ANYOF,      // a character of the set (32-byte bitmap operand)
  ANYBUT,     // a character not in the set
  BRANCH,     // one alternative: try the operand, else the next BRANCH
  BACK,       // like NOTHING, with its offset pointing backwards
  EXACTLY,    // a literal run (NUL-terminated operand)
  NOTHING,    // matches the empty string
  STAR,       // the single-character operand node, zero or more times
  PLUS,       // the single-character operand node, one or more times
  WORDSTART,  // the beginning of a word
  WORDEND,    // the end of a word
  OPEN = 20,
  CLOSE = OPEN + NSUBEXP,
};

constexpr int NODE_HEADER = 3;  // opcode and offset
constexpr int SET_BYTES = 32;

// The marked pattern: literal characters as themselves (1..255), operators
// with OPERATOR added, 0 at the end.
constexpr int OPERATOR = 0x100;
constexpr int op_mark(char c) { return OPERATOR | static_cast<unsigned char>(c); }

// Flags of a compiled piece.
enum : int {
  WORST = 0,
  HASWIDTH = 1,  // never matches the empty string
  SIMPLE = 2,    // one character: STAR and PLUS can loop over it
};

// Errors unwind the compiler and the matcher to their entry points.
struct regexp_failure {
  const char *message;
};
[[noreturn]] void fail(const char *message) { throw regexp_failure{message}; }

void report(const char *message) {
  regexp_error = message;
  if (regexp_user == REGEXP_USER_EDITOR && regexp_editor_message) {
    std::string text = "ed: regular expression error: ";
    text += message;
    regexp_editor_message(text.c_str());
  }
}

bool is_word_char(unsigned char c) { return std::isalnum(c) || c == '_'; }

bool in_set(const unsigned char *set, unsigned char c) { return set[c >> 3] & (1u << (c & 7)); }

// ------------------------------------------------------------ node access
inline int node_op(const unsigned char *p) { return p[0]; }
inline const unsigned char *operand(const unsigned char *p) { return p + NODE_HEADER; }
inline const unsigned char *regnext(const unsigned char *p) {
  int offset = p[1] | (p[2] << 8);
  if (offset == 0) return nullptr;
  return node_op(p) == BACK ? p - offset : p + offset;
}

// ------------------------------------------------------------ compiler
struct compiler {
  std::vector<int> pat;  // the marked pattern, 0-terminated
  size_t pos = 0;
  std::vector<unsigned char> code;
  int npar = 1;
  bool has_repeat = false;
  bool looks_at_start = false;  // ^, \< or \>: what the text start is matters

  int cur() const { return pat[pos]; }

  void grow(size_t n) {
    if (code.size() + n >= static_cast<size_t>(MAX_REGEXP_PROGRAM)) fail("regexp too big\n");
  }
  int regnode(unsigned char op) {
    grow(NODE_HEADER);
    int at = static_cast<int>(code.size());
    code.push_back(op);
    code.push_back(0);
    code.push_back(0);
    return at;
  }
  void regc(unsigned char b) {
    grow(1);
    code.push_back(b);
  }
  // Puts a node in front of the code that starts at `at` (its operand).
  void reginsert(unsigned char op, int at) {
    grow(NODE_HEADER);
    unsigned char header[NODE_HEADER] = {op, 0, 0};
    code.insert(code.begin() + at, header, header + NODE_HEADER);
  }
  int next_of(int p) const {
    int offset = code[p + 1] | (code[p + 2] << 8);
    if (offset == 0) return -1;
    return code[p] == BACK ? p - offset : p + offset;
  }
  // Links the last node of the chain starting at p to val.
  void tail(int p, int val) {
    for (int next; (next = next_of(p)) >= 0;) p = next;
    int offset = code[p] == BACK ? p - val : val - p;
    code[p + 1] = static_cast<unsigned char>(offset & 0xff);
    code[p + 2] = static_cast<unsigned char>(offset >> 8);
  }
  // tail on the operand chain of a BRANCH; nothing for other nodes.
  void optail(int p, int val) {
    if (p >= 0 && code[p] == BRANCH) tail(p + NODE_HEADER, val);
  }

  void mark(const unsigned char *p, int excompatible) {
    for (; *p; ++p) {
      int c = *p;
      if (c == '\\') {
        c = *++p;
        switch (c) {
          case '\0':
            fail("Regular expression cannot end with '\\'.  Use \"\\\\\".\n");
          case '<':
          case '>':
            pat.push_back(op_mark(static_cast<char>(c)));
            break;
          case 't':
            pat.push_back('\t');
            break;
          case 'r':
            pat.push_back('\r');
            break;
          case 'b':
            pat.push_back('\b');
            break;
          case '{':
          case '}':
            fail("sorry, unimplemented operator\n");
          case '(':
          case ')':
            pat.push_back(excompatible ? op_mark(static_cast<char>(c)) : c);
            break;
          default:
            pat.push_back(c);
        }
        continue;
      }
      switch (c) {
        case '^':
        case '$':
        case '.':
        case '[':
        case ']':
        case '|':
        case '*':
        case '+':
        case '?':
        case '-':
          pat.push_back(op_mark(static_cast<char>(c)));
          break;
        case '(':
        case ')':
          pat.push_back(excompatible ? c : op_mark(static_cast<char>(c)));
          break;
        default:
          pat.push_back(c);
      }
    }
    pat.push_back(0);
  }

  static bool is_repeat(int m) {
    return m == op_mark('*') || m == op_mark('+') || m == op_mark('?');
  }
  // A character of a literal run: plain, or a "-" outside a set.
  static bool is_literal(int m) { return (m > 0 && m < OPERATOR) || m == op_mark('-'); }

  // Alternatives, up to the end of the pattern or (paren) the closing ")".
  int reg(bool paren, int &flags) {
    flags = HASWIDTH;
    int ret = -1, parno = 0;
    if (paren) {
      if (npar >= NSUBEXP) fail("too many ()\n");
      parno = npar++;
      ret = regnode(static_cast<unsigned char>(OPEN + parno));
    }
    int f;
    int br = regbranch(f);
    if (ret >= 0)
      tail(ret, br);
    else
      ret = br;
    if (!(f & HASWIDTH)) flags &= ~HASWIDTH;
    while (cur() == op_mark('|')) {
      ++pos;
      br = regbranch(f);
      tail(ret, br);
      if (!(f & HASWIDTH)) flags &= ~HASWIDTH;
    }
    int ender = regnode(paren ? static_cast<unsigned char>(CLOSE + parno)
                              : static_cast<unsigned char>(END));
    tail(ret, ender);
    for (int p = ret; p >= 0; p = next_of(p)) optail(p, ender);
    if (paren) {
      if (cur() != op_mark(')')) fail("unmatched ()\n");
      ++pos;
    } else if (cur() != 0) {
      if (cur() == op_mark(')')) fail("unmatched ()\n");
      fail("junk on end\n");
    }
    return ret;
  }

  // One alternative: a BRANCH node with a chain of pieces as its operand.
  int regbranch(int &flags) {
    flags = WORST;
    int ret = regnode(BRANCH);
    int chain = -1;
    while (cur() != 0 && cur() != op_mark('|') && cur() != op_mark(')')) {
      int f;
      int latest = regpiece(f);
      flags |= f & HASWIDTH;
      if (chain >= 0) tail(chain, latest);
      chain = latest;
    }
    if (chain < 0) regnode(NOTHING);
    return ret;
  }

  // An atom and the repetition that follows it.
  int regpiece(int &flags) {
    int f;
    int ret = regatom(f);
    int rep = cur();
    if (!is_repeat(rep)) {
      flags = f;
      return ret;
    }
    if (!(f & HASWIDTH) && rep != op_mark('?')) fail("*+ operand could be empty\n");
    flags = rep == op_mark('+') ? static_cast<int>(HASWIDTH) : static_cast<int>(WORST);
    if (rep != op_mark('?')) has_repeat = true;
    if (rep == op_mark('*') && (f & SIMPLE)) {
      reginsert(STAR, ret);
    } else if (rep == op_mark('*')) {
      // x* as BRANCH(x BACK->BRANCH) BRANCH(NOTHING)
      reginsert(BRANCH, ret);
      optail(ret, regnode(BACK));
      optail(ret, ret);
      tail(ret, regnode(BRANCH));
      tail(ret, regnode(NOTHING));
    } else if (rep == op_mark('+') && (f & SIMPLE)) {
      reginsert(PLUS, ret);
    } else if (rep == op_mark('+')) {
      // x+ as x BRANCH(BACK->x) BRANCH(NOTHING)
      int next = regnode(BRANCH);
      tail(ret, next);
      tail(regnode(BACK), ret);
      tail(next, regnode(BRANCH));
      tail(ret, regnode(NOTHING));
    } else {
      // x? as BRANCH(x) BRANCH(NOTHING) NOTHING
      reginsert(BRANCH, ret);
      tail(ret, regnode(BRANCH));
      int next = regnode(NOTHING);
      tail(ret, next);
      optail(ret, next);
    }
    ++pos;
    if (is_repeat(cur())) fail("nested *?+\n");
    return ret;
  }

  int regatom(int &flags) {
    flags = WORST;
    int m = cur();
    ++pos;
    switch (m) {
      case op_mark('^'):
        looks_at_start = true;
        return regnode(BOL);
      case op_mark('$'):
        return regnode(EOL);
      case op_mark('<'):
        looks_at_start = true;
        return regnode(WORDSTART);
      case op_mark('>'):
        looks_at_start = true;
        return regnode(WORDEND);
      case op_mark('.'):
        flags = HASWIDTH | SIMPLE;
        return regnode(ANY);
      case op_mark('['):
        flags = HASWIDTH | SIMPLE;
        return regset();
      case op_mark('('): {
        int f;
        int ret = reg(true, f);
        flags = f & HASWIDTH;
        return ret;
      }
      case 0:
      case op_mark('|'):
      case op_mark(')'):
        fail("internal urp\n");  // regbranch stops before these
      case op_mark('*'):
        fail("* follows nothing\n");
      case op_mark('+'):
        fail("+ follows nothing\n");
      case op_mark('?'):
        fail("? follows nothing\n");
      case op_mark(']'):
        fail("unexpected ]\n");
      default:
        break;
    }
    // A literal run; its last character stays apart when a repetition
    // follows, so that the repetition applies to that one character.
    size_t start = pos - 1, end = start;
    while (is_literal(pat[end])) ++end;
    size_t len = end - start;
    if (len > 1 && is_repeat(pat[end])) --len;
    int ret = regnode(EXACTLY);
    for (size_t i = 0; i < len; ++i) regc(static_cast<unsigned char>(pat[start + i] & 0xff));
    regc(0);
    pos = start + len;
    flags = HASWIDTH | (len == 1 ? SIMPLE : 0);
    return ret;
  }

  // After "[": the members up to "]".
  int regset() {
    unsigned char op = ANYOF;
    if (cur() == op_mark('^')) {
      op = ANYBUT;
      ++pos;
    }
    unsigned char set[SET_BYTES] = {};
    auto add = [&](int c) { set[c >> 3] |= static_cast<unsigned char>(1u << (c & 7)); };
    // A "]" or "-" right after "[" or "[^" is a member.
    for (bool first = true;; first = false) {
      int m = cur();
      if (m == 0) fail("unmatched []\n");
      if (m == op_mark(']') && !first) break;
      int lo = m & 0xff;
      ++pos;
      if (cur() == op_mark('-') && pat[pos + 1] != 0 && pat[pos + 1] != op_mark(']')) {
        int hi = pat[pos + 1] & 0xff;
        if (hi < lo) fail("invalid [] range\n");
        for (int c = lo; c <= hi; ++c) add(c);
        pos += 2;
      } else {
        add(lo);
      }
    }
    ++pos;
    int ret = regnode(op);
    for (unsigned char b : set) regc(b);
    return ret;
  }
};

// ------------------------------------------------------------ matcher
// The state of the match under way (one at a time).
struct match_state {
  const char *input;  // the position being matched
  const char *bol;    // the start of the text
  const char *eol;    // its end, found when first needed
  const char **startp;
  const char **endp;
  long steps;
  int depth;
};
match_state M;

// Group positions are written as the match goes forward; each write is
// logged here with the value it replaced, so that a choice point that
// gives up an alternative can put back what that alternative wrote.
struct trail_entry {
  const char **slot;
  const char *old;
};
std::vector<trail_entry> trail;

inline void set_position(const char **slot) {
  trail.push_back({slot, *slot});
  *slot = M.input;
}
void undo_to(size_t mark) {
  while (trail.size() > mark) {
    *trail.back().slot = trail.back().old;
    trail.pop_back();
  }
}

[[noreturn]] void over_budget() { fail("pattern too complex to match (step limit reached)\n"); }

inline void spend(long n) {
  M.steps += n;
  if (M.steps > MAX_REGEXP_STEPS) over_budget();
}

// How many times the single-character node p matches from M.input on.
long regrepeat(const unsigned char *p) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(M.input);
  const unsigned char *start = s;
  const unsigned char *arg = operand(p);
  switch (node_op(p)) {
    case ANY:
      if (!M.eol) M.eol = M.input + std::strlen(M.input);
      return M.eol - M.input;
    case EXACTLY:
      while (*s == arg[0]) ++s;
      break;
    case ANYOF:
      while (*s && in_set(arg, *s)) ++s;
      break;
    case ANYBUT:
      while (*s && !in_set(arg, *s)) ++s;
      break;
    default:
      fail("internal foulup\n");
  }
  return s - start;
}

int regmatch(const unsigned char *scan);

// A STAR or PLUS loop: as many as possible, then give back one at a time.
// When a literal run follows, only stop where its first character is next.
int match_loop(const unsigned char *scan, const unsigned char *next) {
  int nextch = next && node_op(next) == EXACTLY ? *operand(next) : -1;
  long min = node_op(scan) == STAR ? 0 : 1;
  const char *save = M.input;
  size_t mark = trail.size();
  long no = regrepeat(operand(scan));
  spend(no);
  for (; no >= min; --no) {
    spend(1);
    if (nextch < 0 || static_cast<unsigned char>(save[no]) == nextch) {
      M.input = save + no;
      if (regmatch(next)) return 1;
      undo_to(mark);
    }
  }
  return 0;
}

int regmatch_nodes(const unsigned char *scan) {
  while (scan) {
    spend(1);
    const unsigned char *next = regnext(scan);
    const unsigned char c = static_cast<unsigned char>(*M.input);
    switch (int op = node_op(scan)) {
      case BOL:
        if (M.input != M.bol) return 0;
        break;
      case EOL:
        if (c) return 0;
        break;
      case WORDSTART:
        if (M.input == M.bol) break;
        if (!c || is_word_char(static_cast<unsigned char>(M.input[-1])) || !is_word_char(c))
          return 0;
        break;
      case WORDEND:
        if (!c) break;
        if (M.input == M.bol || !is_word_char(static_cast<unsigned char>(M.input[-1])) ||
            is_word_char(c))
          return 0;
        break;
      case ANY:
        if (!c) return 0;
        ++M.input;
        break;
      case EXACTLY: {
        const char *lit = reinterpret_cast<const char *>(operand(scan));
        if (*lit != *M.input) return 0;
        size_t len = std::strlen(lit);
        if (len > 1 && std::strncmp(lit, M.input, len) != 0) return 0;
        M.input += len;
        break;
      }
      case ANYOF:
        if (!c || !in_set(operand(scan), c)) return 0;
        ++M.input;
        break;
      case ANYBUT:
        if (!c || in_set(operand(scan), c)) return 0;
        ++M.input;
        break;
      case NOTHING:
      case BACK:
        break;
      case BRANCH: {
        if (!next || node_op(next) != BRANCH) {
          next = operand(scan);  // one alternative: no choice to remember
          break;
        }
        const char *save = M.input;
        size_t mark = trail.size();
        // Each alternative but the last is tried in a nested match; the
        // last one continues here.
        for (;;) {
          const unsigned char *alt = regnext(scan);
          if (!alt || node_op(alt) != BRANCH) break;
          if (regmatch(operand(scan))) return 1;
          undo_to(mark);
          M.input = save;
          scan = alt;
        }
        next = operand(scan);
        break;
      }
      case STAR:
      case PLUS:
        return match_loop(scan, next);
      case END:
        return 1;
      default:
        // A repeated group is written again on each pass, so it ends up
        // holding its last repetition on the successful path.
        if (op > OPEN && op < OPEN + NSUBEXP) {
          set_position(&M.startp[op - OPEN]);
          break;
        }
        if (op > CLOSE && op < CLOSE + NSUBEXP) {
          set_position(&M.endp[op - CLOSE]);
          break;
        }
        fail("memory corruption\n");
    }
    scan = next;
  }
  // Every chain ends in END; running off one means the links are broken.
  fail("corrupted pointers\n");
}

int regmatch(const unsigned char *scan) {
  if (++M.depth > MAX_REGEXP_DEPTH)
    fail("pattern too complex to match (recursion limit reached)\n");
  int matched = regmatch_nodes(scan);
  --M.depth;
  return matched;
}

// One attempt at position s.
int regtry(regexp *prog, const char *s) {
  M.input = s;
  for (int i = 0; i < prog->nparens; ++i) prog->startp[i] = prog->endp[i] = nullptr;
  trail.clear();
  if (!regmatch(prog->program + 1)) return 0;
  prog->startp[0] = s;
  prog->endp[0] = M.input;
  return 1;
}

// The characters a match beginning at `scan` can start with, added to
// `set`; false when that is not known or the match may be empty there.
// Zero-width nodes are looked through; `budget` bounds the walk.
bool first_chars(const unsigned char *scan, unsigned char *set, int &budget) {
  for (; scan; scan = regnext(scan)) {
    if (--budget < 0) return false;
    const unsigned char *arg = operand(scan);
    switch (int op = node_op(scan)) {
      case EXACTLY:
        set[arg[0] >> 3] |= static_cast<unsigned char>(1u << (arg[0] & 7));
        return true;
      case ANYOF:
        for (int i = 0; i < SET_BYTES; ++i) set[i] |= arg[i];
        return true;
      case ANYBUT:
        for (int i = 0; i < SET_BYTES; ++i) set[i] |= static_cast<unsigned char>(~arg[i]);
        set[0] &= static_cast<unsigned char>(~1u);  // the end of the text is no character
        return true;
      case PLUS:
        return first_chars(arg, set, budget);
      case BRANCH:
        if (!regnext(scan) || node_op(regnext(scan)) != BRANCH)
          return first_chars(arg, set, budget);
        for (const unsigned char *alt = scan; alt && node_op(alt) == BRANCH; alt = regnext(alt))
          if (!first_chars(operand(alt), set, budget)) return false;
        return true;
      case NOTHING:
      case WORDSTART:
      case WORDEND:
        break;
      default:
        if ((op > OPEN && op < OPEN + NSUBEXP) || (op > CLOSE && op < CLOSE + NSUBEXP)) break;
        return false;  // ANY, STAR, anchors, BACK, END
    }
  }
  return false;
}

// The search behind regexec.
int regsearch(regexp *prog, const char *text, int at_start_only) {
  if (prog->regmust >= 0 &&
      !std::strstr(text, reinterpret_cast<const char *>(prog->program + prog->regmust)))
    return 0;
  M = match_state{nullptr, text, nullptr, prog->startp, prog->endp, 0, 0};
  if (prog->reganch || at_start_only) return regtry(prog, text);
  const char *s = text;
  if (prog->regstart) {
    // The first literal run, found as a whole.
    const char *prefix = reinterpret_cast<const char *>(operand(operand(prog->program + 1)));
    while ((s = prefix[1] ? std::strstr(s, prefix) : std::strchr(s, prog->regstart)) != nullptr) {
      if (regtry(prog, s)) return 1;
      spend(1);
      ++s;
    }
    return 0;
  }
  if (prog->has_startset) {
    for (;; ++s) {
      while (*s && !in_set(prog->startset, static_cast<unsigned char>(*s))) ++s;
      if (!*s) return 0;
      if (regtry(prog, s)) return 1;
      spend(1);
    }
  }
  for (;; ++s) {
    if (regtry(prog, s)) return 1;
    if (!*s) return 0;
  }
}

// Routes errors to the efuns for one call and puts the previous routing
// back afterwards (an efun may run inside an editor callback).
struct efun_mode {
  int saved = regexp_user;
  efun_mode() { regexp_user = REGEXP_USER_EFUN; }
  ~efun_mode() { regexp_user = saved; }
  efun_mode(const efun_mode &) = delete;
  efun_mode &operator=(const efun_mode &) = delete;
};

}  // namespace

// ------------------------------------------------------------ interface
regexp *regcomp(const unsigned char *pattern, int excompatible) {
  regexp_error = nullptr;
  try {
    if (!pattern) fail("NULL argument\n");
    compiler c;
    c.mark(pattern, excompatible);
    c.code.push_back(REGEXP_MAGIC);
    int flags;
    c.reg(false, flags);
    size_t bytes = offsetof(regexp, program) + c.code.size();
    regexp *prog = static_cast<regexp *>(std::malloc(bytes));
    if (!prog) fail("out of space\n");
    std::memset(prog, 0, offsetof(regexp, program));
    std::memcpy(prog->program, c.code.data(), c.code.size());
    prog->size = static_cast<int>(c.code.size());
    prog->nparens = c.npar;
    prog->regcontext = c.looks_at_start;
    prog->regmust = -1;
    // The hints come from the first alternative when it is the only one.
    const unsigned char *scan = prog->program + 1;
    if (node_op(regnext(scan)) == END) {
      scan = operand(scan);
      if (node_op(scan) == EXACTLY)
        prog->regstart = *operand(scan);
      else if (node_op(scan) == BOL)
        prog->reganch = 1;
      if (c.has_repeat) {
        size_t longest = 0;
        for (; scan; scan = regnext(scan)) {
          if (node_op(scan) != EXACTLY) continue;
          size_t len = std::strlen(reinterpret_cast<const char *>(operand(scan)));
          if (len > longest) {
            longest = len;
            prog->regmust = static_cast<int>(operand(scan) - prog->program);
          }
        }
        prog->regmlen = static_cast<int>(longest);
      }
    }
    // Without a literal to start with, the set of first characters still
    // skips the positions where no match can begin.
    int budget = 1000;
    if (!prog->regstart && !prog->reganch)
      prog->has_startset = first_chars(prog->program + 1, prog->startset, budget);
    return prog;
  } catch (const regexp_failure &f) {
    report(f.message);
    return nullptr;
  } catch (const std::bad_alloc &) {
    report("out of space\n");
    return nullptr;
  }
}

void regfree(regexp *prog) { std::free(prog); }

int regexec(regexp *prog, const char *text, int at_start_only) {
  regexp_error = nullptr;
  M.steps = 0;
  try {
    if (!prog || !text) fail("NULL parameter\n");
    if (prog->program[0] != REGEXP_MAGIC) fail("corrupted program\n");
    return regsearch(prog, text, at_start_only);
  } catch (const regexp_failure &f) {
    report(f.message);
    return 0;
  }
}

char *regsub(regexp *prog, const char *source, char *dest, int room) {
  regexp_error = nullptr;
  try {
    if (!prog || !source || !dest || room <= 0) fail("NULL parm to regsub\n");
    if (prog->program[0] != REGEXP_MAGIC) fail("damaged regexp fed to regsub\n");
    char *dst = dest;
    char *const last = dest + room - 1;  // the place of the terminating NUL
    for (const char *src = source; *src;) {
      char c = *src++;
      int no = -1;
      if (c == '&')
        no = 0;
      else if (c == '\\' && *src >= '0' && *src <= '9')
        no = *src++ - '0';
      if (no < 0) {
        if (c == '\\' && (*src == '\\' || *src == '&')) c = *src++;
        if (dst >= last) fail("line too long\n");
        *dst++ = c;
        continue;
      }
      const char *from = prog->startp[no], *to = prog->endp[no];
      if (!from || !to) continue;
      size_t len = static_cast<size_t>(to - from);
      if (static_cast<ptrdiff_t>(len) > last - dst) fail("line too long\n");
      std::memcpy(dst, from, len);
      if (std::memchr(dst, '\0', len)) fail("damaged match string\n");
      dst += len;
    }
    *dst = '\0';
    return dest;
  } catch (const regexp_failure &f) {
    report(f.message);
    return nullptr;
  }
}

regexp_ptr regcomp_or_error(const char *pattern) {
  efun_mode mode;
  regexp_ptr prog(regcomp(reinterpret_cast<const unsigned char *>(pattern), 0));
  if (!prog) error("%s", regexp_error);
  return prog;
}

int regexec_or_error(regexp *prog, const char *text, int at_start_only) {
  efun_mode mode;
  int matched = regexec(prog, text, at_start_only);
  // The match's work counts against the evaluation budget too, so that a
  // loop of costly matches ends like any other long evaluation (at the
  // next instruction).
  long charge = M.steps / REGEXP_STEPS_PER_EVAL;
  eval_cost = charge >= eval_cost ? 0 : eval_cost - static_cast<int>(charge);
  if (regexp_error) error("%s", regexp_error);
  return matched;
}

// ------------------------------------------------------------ efuns
int match_single_regexp(const char *text, const char *pattern) {
  regexp_ptr prog = regcomp_or_error(pattern);
  return regexec_or_error(prog.get(), text);
}

array *match_regexp(array *v, const char *pattern, int flags) {
  if (v->size == 0) return &the_null_array;
  regexp_ptr prog = regcomp_or_error(pattern);
  std::vector<int> selected;
  for (int i = 0; i < v->size; ++i) {
    if (v->item[i].type != SV_STRING) continue;
    bool matched = regexec_or_error(prog.get(), v->item[i].u.string) != 0;
    if (matched != ((flags & 2) != 0)) selected.push_back(i);
  }
  int per = flags & 1 ? 2 : 1;
  array *r = allocate_empty_array(static_cast<int>(selected.size()) * per);
  svalue *out = r->item;
  for (int i : selected) {
    if (flags & 1) {
      set_int(out, i + 1);
      ++out;
    }
    assign_svalue_no_free(out++, &v->item[i]);
  }
  return r;
}

void f_regexp() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  if (arg[0].type == SV_STRING) {
    if (num_arg == 3) error("3rd argument illegal for regexp(string, string)\n");
    int matched = match_single_regexp(arg[0].u.string, arg[1].u.string);
    pop_n_elems(num_arg);
    push_number(matched);
    return;
  }
  int flags = 0;
  if (num_arg == 3) {
    if (arg[2].type != SV_INT) error("Bad argument 3 to regexp()\n");
    flags = arg[2].u.number;
  }
  array *r = match_regexp(arg[0].u.arr, arg[1].u.string, flags);
  pop_n_elems(num_arg);
  push_refed_array(r);
}

namespace {
// One match that reg_assoc took: its place in the text and the pattern.
struct assoc_match {
  const char *start, *end;
  int pattern;
};

void put_string(svalue *slot, const char *from, const char *to) {
  set_string(slot, string_copy_n(from, static_cast<int>(to - from)), STR_MALLOC);
}
}  // namespace

void f_reg_assoc() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  if (arg[2].type != SV_ARRAY) bad_arg(3, F_REG_ASSOC);
  array *patterns = arg[1].u.arr, *tokens = arg[2].u.arr;
  if (patterns->size != tokens->size) error("Pattern and token array sizes must be identical.\n");
  for (int i = 0; i < patterns->size; ++i)
    if (patterns->item[i].type != SV_STRING) error("Non-string found in pattern array.\n");
  const svalue *default_token = num_arg == 4 ? &arg[3] : &const0;
  const char *text = arg[0].u.string;

  std::vector<regexp_ptr> progs;
  progs.reserve(static_cast<size_t>(patterns->size));
  for (int i = 0; i < patterns->size; ++i)
    progs.push_back(regcomp_or_error(patterns->item[i].u.string));

  // What each pattern found last.  A pattern that does not look at the text
  // start finds, from a later position, the same match as long as that
  // match does not begin before the position (and still nothing when it
  // found nothing), so it is searched again only when needed.
  std::vector<assoc_match> last(progs.size(), assoc_match{nullptr, nullptr, -1});
  std::vector<assoc_match> found;
  for (const char *pos = text; *pos;) {
    assoc_match best{nullptr, nullptr, -1};
    for (int i = 0; i < patterns->size; ++i) {
      regexp *prog = progs[static_cast<size_t>(i)].get();
      assoc_match &m = last[static_cast<size_t>(i)];
      bool known = !prog->regcontext && m.pattern != -1 && (m.pattern == -2 || m.start >= pos);
      if (!known) {
        if (regexec_or_error(prog, pos))
          m = {prog->startp[0], prog->endp[0], i};
        else
          m.pattern = -2;  // nothing from here on
      }
      if (m.pattern < 0) continue;
      if (best.pattern < 0 || m.start < best.start) best = m;
      if (best.start == pos) break;  // nothing can start earlier
    }
    if (best.pattern < 0) break;
    found.push_back(best);
    pos = best.end;
    if (best.end == best.start && *pos) ++pos;  // an empty match moves on by one
  }

  int n = static_cast<int>(found.size());
  // One size for both: when the first is within the limit, so is the second.
  array *pieces = allocate_empty_array(2 * n + 1);
  array *kinds = allocate_empty_array(2 * n + 1);
  const char *from = text;
  for (int i = 0; i < n; ++i) {
    const assoc_match &m = found[static_cast<size_t>(i)];
    put_string(&pieces->item[2 * i], from, m.start);
    put_string(&pieces->item[2 * i + 1], m.start, m.end);
    assign_svalue_no_free(&kinds->item[2 * i], default_token);
    assign_svalue_no_free(&kinds->item[2 * i + 1], &tokens->item[m.pattern]);
    from = m.end;
  }
  put_string(&pieces->item[2 * n], from, from + std::strlen(from));
  assign_svalue_no_free(&kinds->item[2 * n], default_token);

  array *result = allocate_empty_array(2);
  set_array(&result->item[0], pieces);
  set_array(&result->item[1], kinds);
  pop_n_elems(num_arg);
  push_refed_array(result);
}
