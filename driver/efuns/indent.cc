// The LPC indenter behind the editor's I command.  Each line's tokens go
// through an operator-precedence pass: a stack of token codes, each with
// the indentation that what follows it gets, decides where the first token
// of a line belongs.  Strings continued over lines, preprocessor lines,
// comments and text blocks carry their state from one line to the next.
#include "efuns/indent.h"

#include <cctype>
#include <cstdio>
#include <memory>

namespace {

// Token codes; the stack's bottom marker is BOTTOM.
enum {
  T_SEMICOLON,     // ;
  T_OPEN_BRACE,    // {
  T_CLOSE_BRACE,   // } not followed by )
  T_KEY_PAREN,     // ( right after if, for, while or do
  T_KEY_CLOSE,     // a close meeting T_KEY_PAREN
  T_OPEN,          // ( otherwise, [
  T_OPEN_LITERAL,  // ({ ([ (:
  T_CLOSE,         // ) ] }) :) ])
  T_ORDINARY,      // any other token
  T_ELSE,
  T_IF,
  T_FOR,
  T_WHILE,
  T_DO,
  T_BOTTOM,
};

// Precedence on the stack (f) and of the incoming token (g).
constexpr int f_prec[] = {7, 1, 7, 1, 2, 1, 1, 6, 4, 2, 6, 7, 7, 2, 0};
constexpr int g_prec[] = {2, 2, 1, 7, 1, 5, 5, 1, 3, 6, 2, 2, 2, 2, 0};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The column after walking text[from, to) from column col.
int walk(int col, const std::string &text, size_t from, size_t to) {
  for (size_t i = from; i < to; i++) col = text[i] == '\t' ? (col / 8 + 1) * 8 : col + 1;
  return col;
}

struct indenter {
  int shiftwidth;
  void (*say)(const char *);
  int stack[INDENT_STACK_SIZE + 1];
  int ind[INDENT_STACK_SIZE + 1];
  int sp = 0;
  char quote = 0;           // a string continued from the previous line
  bool in_pp = false;       // a preprocessor line continued with a backslash
  bool in_comment = false;  // inside /* */
  bool in_block = false;    // inside a text block ended by last_term
  std::string last_term;
  int shi = 0;  // the pending shift
  bool after_keyword = false;
  int lineno = 0;

  void fail(const char *format) {
    char msg[80];
    std::snprintf(msg, sizeof msg, format, lineno);
    say(msg);
  }

  // Gives the line the indentation present + by: tabs for each 8 columns,
  // spaces for the rest.  A line of blanks only stays as it is.
  bool shift(std::string &line, int present, int by) {
    size_t p = 0;
    while (p < line.size() && is_blank(line[p])) p++;
    if (p == line.size()) return true;
    int indent = present + by;
    if (indent < 0) indent = 0;
    if (indent > INDENT_MAX_LINE ||
        static_cast<size_t>(indent / 8 + indent % 8) + (line.size() - p) > INDENT_MAX_LINE) {
      fail("Result of shift would be too long, line %d\n");
      return false;
    }
    std::string out(static_cast<size_t>(indent / 8), '\t');
    out.append(static_cast<size_t>(indent % 8), ' ');
    out.append(line, p, std::string::npos);
    line = std::move(out);
    return true;
  }

  // One token: reduce the stack, indent the line when the token is its
  // first, push the token with the indentation of what follows it.
  bool take(int t, const std::string &word, bool first, std::string &result, int present) {
    for (;;) {
      if (t == T_CLOSE && stack[sp] == T_KEY_PAREN) t = T_KEY_CLOSE;
      if (f_prec[stack[sp]] <= g_prec[t]) break;
      int popped;
      do {
        popped = stack[sp--];
      } while (f_prec[stack[sp]] >= g_prec[popped]);
    }
    if (sp >= INDENT_STACK_SIZE) {
      fail("Nesting too deep in line %d\n");
      return false;
    }
    int top = stack[sp];
    int i = ind[sp];
    if ((t == T_OPEN_BRACE && (top == T_KEY_CLOSE || top == T_ELSE || top == T_DO)) ||
        t == T_CLOSE_BRACE || (t == T_IF && top == T_ELSE))
      i -= shiftwidth;
    else if (t == T_CLOSE || t == T_KEY_CLOSE)
      i -= shiftwidth / 2;
    if (first) {
      shi = i - present;
      if (t == T_ORDINARY && top == T_OPEN_BRACE && (word == "case" || word == "default"))
        shi -= shiftwidth;
      if (!shift(result, present, shi)) return false;
    }
    if (t == T_SEMICOLON && (top == T_KEY_CLOSE || top == T_ELSE))
      i -= shiftwidth;
    else if (t == T_OPEN_BRACE || t == T_KEY_CLOSE || t == T_ELSE || t == T_DO)
      i += shiftwidth;
    else if (t == T_KEY_PAREN || t == T_OPEN || t == T_OPEN_LITERAL)
      i += shiftwidth / 2;
    sp++;
    stack[sp] = t;
    ind[sp] = i;
    after_keyword = t >= T_IF && t <= T_DO;
    return true;
  }

  // The close token of a ']' at text[p]; "])" is one token when an open
  // literal is near the top.
  int close_bracket(const std::string &text, size_t &p) {
    bool literal = stack[sp] == T_OPEN_LITERAL || (sp >= 1 && stack[sp - 1] == T_OPEN_LITERAL) ||
                   (sp >= 2 && stack[sp - 1] == T_KEY_CLOSE && stack[sp - 2] == T_OPEN_LITERAL);
    p += p + 1 < text.size() && text[p + 1] == ')' && literal ? 2 : 1;
    return T_CLOSE;
  }

  bool line(std::string &text_line) {
    const std::string text = text_line;
    const size_t n = text.size();
    std::string result = text;
    size_t p = 0;
    int present = 0;
    while (p < n && is_blank(text[p])) {
      present = text[p] == '\t' ? (present / 8 + 1) * 8 : present + 1;
      p++;
    }
    const size_t text_start = p;
    bool first;
    if (quote) {
      first = false;
    } else if (in_pp || (n && text[0] == '#')) {
      in_pp = n && text[n - 1] == '\\';
      return true;
    } else if (in_block) {
      if (text.compare(0, last_term.size(), last_term) != 0) return true;
      in_block = false;
      p = last_term.size();
      first = false;
    } else if (p == n) {
      text_line.clear();
      return true;
    } else if (in_comment) {
      if (!shift(result, present, shi)) return false;
      first = false;
    } else {
      first = true;
    }

    for (;;) {
      if (quote) {
        while (p < n && text[p] != quote) {
          if (text[p] == '\\') {
            if (p + 1 == n) {  // continued on the next line
              text_line = result;
              return true;
            }
            p++;
          }
          p++;
        }
        if (p == n) {
          quote = 0;
          fail("Unterminated string in line %d\n");
          return false;
        }
        p++;
        quote = 0;
        continue;
      }
      if (in_comment) {
        size_t end = text.find("*/", p);
        if (end == std::string::npos) break;
        p = end + 2;
        in_comment = false;
        continue;
      }
      while (p < n && is_blank(text[p])) p++;
      if (p == n) break;
      char c = text[p];
      char next = p + 1 < n ? text[p + 1] : '\0';
      if (c == '/' && (next == '*' || next == '/')) {
        if (first) {
          shi = ind[sp] - present;
          if (!shift(result, present, shi)) return false;
          first = false;
        } else {
          shi = walk(ind[sp], text, text_start, p) - walk(present, text, text_start, p);
        }
        if (next == '/') break;
        in_comment = true;
        p += 2;
        continue;
      }
      int t = T_ORDINARY;
      std::string word;
      if (c == '"' || c == '\'') {
        quote = c;
        p++;
      } else if (c == '@') {
        size_t q = p + 1 < n && text[p + 1] == '@' ? p + 2 : p + 1;
        size_t w = q;
        while (w < n && is_word_char(text[w])) w++;
        if (w > q) {
          last_term = text.substr(q, w - q);
          in_block = true;
          p = n;
        } else {
          p++;
        }
      } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t w = p;
        while (w < n && is_word_char(text[w])) w++;
        word = text.substr(p, w - p);
        p = w;
        if (word == "if")
          t = T_IF;
        else if (word == "else")
          t = T_ELSE;
        else if (word == "for")
          t = T_FOR;
        else if (word == "while")
          t = T_WHILE;
        else if (word == "do")
          t = T_DO;
      } else {
        p++;
        switch (c) {
          case ';':
            t = T_SEMICOLON;
            break;
          case '{':
            t = T_OPEN_BRACE;
            break;
          case '}':
            if (next == ')') {
              t = T_CLOSE;
              p++;
            } else {
              t = T_CLOSE_BRACE;
            }
            break;
          case '(':
            if (after_keyword) {
              t = T_KEY_PAREN;
            } else if (next == '{' || next == '[' ||
                       (next == ':' && !(p + 1 < n && text[p + 1] == ':'))) {
              t = T_OPEN_LITERAL;
              p++;
            } else {
              t = T_OPEN;
            }
            break;
          case '[':
            t = T_OPEN;
            break;
          case ')':
            t = T_CLOSE;
            break;
          case ']':
            p--;
            t = close_bracket(text, p);
            break;
          case ':':
            if (next == ')') {
              t = T_CLOSE;
              p++;
            }
            break;
          default:
            break;
        }
      }
      if (!take(t, word, first, result, present)) return false;
      first = false;
    }
    text_line = result;
    return true;
  }
};

}  // namespace

int indent_code(std::vector<std::string> &lines, int shiftwidth, void (*say)(const char *text)) {
  say("Indenting entire code...\n");
  auto st = std::make_unique<indenter>();
  st->shiftwidth = shiftwidth;
  st->say = say;
  st->stack[0] = T_BOTTOM;
  st->ind[0] = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    st->lineno = static_cast<int>(i) + 1;
    if (!st->line(lines[i])) {
      say("Indentation halted.\n");
      return -1;
    }
  }
  say("Indentation complete.\n");
  return 0;
}
