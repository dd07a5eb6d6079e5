// Shared fixture of the preprocessor and lexer tests: writes small source files
// into a temporary mudlib directory, lexes one of them and renders the token
// stream and the diagnostics as text.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/lex.h"
#include "compiler/scratchpad.h"

namespace lex_test {

// A function-local static in an inline function is one object for the whole program, so the
// handlers below, which get no fixture pointer, and the tests share one list. lex_file empties it
// before a run and copies it out afterwards; a test that drives the lexer by hand has to clear it
// itself.
inline std::vector<std::string> &messages() {
  static std::vector<std::string> list;
  return list;
}

// File and line are read at the moment of the call, so the prefix is the lexer's position when it
// noticed the error, e.g. "main.c:2: String too long". A null current_file, which lex_file leaves
// behind, becomes "?".
inline void record_error(const char *message) {
  messages().push_back(std::string(current_file ? current_file : "?") + ":" +
                       std::to_string(current_line) + ": " + message);
}

inline void record_warning(const char *message) {
  messages().push_back(std::string(current_file ? current_file : "?") + ":" +
                       std::to_string(current_line) + ": warning: " + message);
}

// Bytes are read as unsigned so that those from 0x80 up fall into the hex branch and print as two
// digits. Byte 27 becomes \x1b. A backslash is copied unchanged, so a real newline and a backslash
// followed by n render alike.
inline std::string render_string(const char *s) {
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
    if (*p == '\n') {
      out += "\\n";
    } else if (*p == '\t') {
      out += "\\t";
    } else if (*p < 32 || *p >= 127) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", *p);
      out += buf;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

inline std::string render_token(int token, const lex_value &v) {
  // Indexed by token - LEX_INC, so the entries must stay in the order of the token constants and
  // cover them up to LEX_KIND_LIMIT. A kind added there without its spelling here would shift the
  // names or read past the array.
  static const char *const fixed[] = {"++",       "--",
                                      "&&",       "||",
                                      "<<",       ">>",
                                      "!",        "==",
                                      "!=",       "->",
                                      "::",       "..",
                                      "...",      "if",
                                      "else",     "switch",
                                      "case",     "default",
                                      "while",    "do",
                                      "for",      "foreach",
                                      "in",       "break",
                                      "continue", "return",
                                      "inherit",  "class",
                                      "new",      "efun",
                                      "sscanf",   "parse_command",
                                      "catch",    "time_expression"};
  char buf[64];
  switch (token) {
    case LEX_STRING:
      return "S(" + render_string(v.string) + ")";
    case LEX_NUMBER:
      return "N(" + std::to_string(v.number) + ")";
    case LEX_REAL:
      snprintf(buf, sizeof buf, "R(%g)", static_cast<double>(v.real));
      return buf;
    case LEX_BASIC_TYPE:
      return "T(" + std::to_string(v.number) + ")";
    case LEX_TYPE_MODIFIER:
      snprintf(buf, sizeof buf, "M(0x%x)", v.number);
      return buf;
    case LEX_DEFINED_NAME:
      return std::string("D(") + v.ihe->name + ")";
    case LEX_IDENTIFIER:
      return std::string("I(") + v.string + ")";
    case LEX_ASSIGN:
      return "A(" + std::to_string(v.number) + ")";
    case LEX_ORDER:
      return "O(" + std::to_string(v.number) + ")";
    case LEX_PARAMETER:
      return "P(" + std::to_string(v.number) + ")";
    case LEX_FUNCTION_OPEN:
      return "(:";
    case LEX_NAMED_FUNCTION_OPEN:
      return "F(" + std::to_string(v.number) + ")";
    case LEX_ARRAY_OPEN:
      return "({";
    case LEX_MAPPING_OPEN:
      return "([";
    default:
      if (token >= LEX_INC && token < LEX_KIND_LIMIT) return fixed[token - LEX_INC];
      // Single-character tokens are their own character code, so 59 renders as ";" and a token of
      // 32 as a blank.
      if (token > 0 && token < 256) return std::string(1, static_cast<char>(token));
      return "?" + std::to_string(token);
  }
}

struct lex_result {
  std::string tokens;
  std::vector<std::string> messages;
};

class LexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/tesmo_lex_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The identifier table and the predefines are built once per process; later tests reuse them,
    // and TearDown only removes what a test added.
    static bool started = false;
    if (!started) {
      started = true;
      init_identifiers();
      add_predefines("Tesmo test", 4000, "Test World");
    }
    lex_error_handler = record_error;
    lex_warning_handler = record_warning;
    set_inc_list("");
    set_global_include_file(nullptr);
  }

  void TearDown() override {
    set_global_include_file(nullptr);
    free_unused_identifiers();
    // Leave the directory before deleting it, or the next SetUp would call getcwd in a directory
    // that is gone.
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  // The ASSERT macros return from the function they stand in, which must therefore be void; the
  // caller still runs on after a failure.
  void write_file(const std::string &name, const std::string &text) {
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      std::string cmd = "mkdir -p '" + name.substr(0, slash) + "'";
      ASSERT_EQ(system(cmd.c_str()), 0);
    }
    FILE *f = fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  // Lexes `name` to its end (at most `limit` tokens) and renders the stream.
  lex_result lex_file(const std::string &name, size_t limit = 100000) {
    messages().clear();
    int fd = open(name.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    // current_file points into this string, so it is a fixture member that outlives the call.
    file_name_ = name;
    current_file = file_name_.data();
    start_new_file(fd);
    lex_result result;
    lex_value v;
    for (size_t i = 0; i < limit; i++) {
      // Zeroed for each token so that no value of the previous one can show up in the rendering.
      memset(&v, 0, sizeof v);
      int token = lex_next_token(&v);
      if (token <= 0) break;
      if (!result.tokens.empty()) result.tokens += ' ';
      // Rendered to text at once, before end_new_file and scratch_destroy touch the lexer's
      // storage.
      result.tokens += render_token(token, v);
    }
    end_new_file();
    scratch_destroy();
    close(fd);
    result.messages = messages();
    current_file = nullptr;
    return result;
  }

  lex_result lex_text(const std::string &text, const std::string &name = "main.c") {
    write_file(name, text);
    return lex_file(name);
  }

  std::string dir_;
  std::string file_name_;
  char old_cwd_[4096];
};

}  // namespace lex_test
