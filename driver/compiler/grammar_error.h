// Compile errors and warnings: counting (at most six errors are logged per
// compilation), formatting with the file, line and optional error context,
// and handing the text to whoever logs compile messages.
#pragma once

#include <string>

constexpr int MAX_LOGGED_PARSE_ERRORS = 6;

// Counts and logs an error while fewer than six have been counted.
void yyerror(const char *message);
inline void yyerror(const std::string &message) { yyerror(message.c_str()); }
// Logs a warning, only under the warnings pragma.
void yywarn(const char *message);
inline void yywarn(const std::string &message) { yywarn(message.c_str()); }

// Formats "<file> line <n>: [Warning: ]<message><context or newline>" and
// passes it to compile_log_hook.
void smart_log(const char *file, int line, const char *message, bool is_warning);

// Where a finished compile message goes: the master's log_error once objects
// exist.  A hook that returns false could not log, and the text goes to the
// debug log instead.  Null (the default) means there is no master yet.
using compile_log_function = bool (*)(const char *file, const char *text);
extern compile_log_function compile_log_hook;

// The parser's own messages, with the stack limit's wording.
const char *grammar_message_text(const char *message);
