// Compile errors and warnings.  Every message names the file and line being
// compiled; under the show_error_context pragma it also shows where in the
// line the parser stood.
#include "compiler/grammar_error.h"

#include <cstring>

#include "base/debug.h"
#include "compiler/compiler.h"
#include "compiler/grammar_lex.h"

compile_log_function compile_log_hook = nullptr;

namespace {

constexpr int ERROR_CONTEXT_CHARS = 20;

// " before <rest of line>" or " around ..." and a newline.
std::string error_context() {
  std::string out = grammar_has_lookahead() ? " before " : " around ";
  const char *rest = lexer_rest_of_input();
  if (rest == nullptr) {
    out += "the end of file";
  } else if (*rest == '\n' || *rest == '\0') {
    out += "the end of line";
  } else {
    int n = 0;
    while (n < ERROR_CONTEXT_CHARS && rest[n] != '\n' && rest[n] != '\0' &&
           static_cast<unsigned char>(rest[n]) != 255)
      n++;
    out.append(rest, n);
  }
  out += '\n';
  return out;
}

}  // namespace

void smart_log(const char *file, int line, const char *message, bool is_warning) {
  std::string text = file ? file : "";
  text += " line ";
  text += std::to_string(line);
  text += is_warning ? ": Warning: " : ": ";
  text += message;
  if (lexer_pragmas() & PRAGMA_ERROR_CONTEXT)
    text += error_context();
  else
    text += '\n';
  if (compile_log_hook && compile_log_hook(file ? file : "", text.c_str())) return;
  debug_message("%s", text.c_str());
}

void yyerror(const char *message) {
  if (num_parse_error >= MAX_LOGGED_PARSE_ERRORS) return;
  num_parse_error++;
  smart_log(current_file, lexer_current_line(), message, false);
}

void yywarn(const char *message) {
  if (!(lexer_pragmas() & PRAGMA_WARNINGS)) return;
  smart_log(current_file, lexer_current_line(), message, true);
}

const char *grammar_message_text(const char *message) {
  if (std::strcmp(message, "memory exhausted") == 0) return "yacc stack overflow";
  return message;
}
