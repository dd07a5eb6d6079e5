// Shared fixture of the grammar tests: compiles small LPC sources through the
// whole compiler (preprocessor, lexer, grammar, assembly) and records every
// compile message exactly as it would be logged.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/grammar_decl.h"
#include "compiler/grammar_error.h"
#include "compiler/grammar_expr.h"
#include "compiler/program.h"
#include "efuns/efun_table.h"
#include "bytecode/instrs.h"
#include "values/stralloc.h"

void init_identifiers();

namespace grammar_test {

inline std::vector<std::string> &messages() {
  static std::vector<std::string> list;
  return list;
}

inline std::vector<std::string> &log_files() {
  static std::vector<std::string> list;
  return list;
}

inline bool record(const char *file, const char *text) {
  log_files().push_back(file);
  messages().push_back(text);
  return true;
}

// Programs an inherit statement may find, by object name.
inline std::map<std::string, program *> &loaded() {
  static std::map<std::string, program *> programs;
  return programs;
}

inline program *find_loaded(const char *name) {
  auto it = loaded().find(name);
  return it == loaded().end() ? nullptr : it->second;
}

inline void setup() {
  static bool done = false;
  if (!done) {
    init_strings();
    init_num_args();
    init_identifiers();
    done = true;
  }
  compile_log_hook = record;
  inherited_program_hook = find_loaded;
  valid_override_hook = nullptr;
  messages().clear();
  log_files().clear();
}

inline std::string temp_dir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/grammar_test_XXXXXX";
    const char *made = mkdtemp(tmpl);
    dir = made ? made : "/tmp";
  }
  return dir;
}

// Compiles `source` under the object file name `name`; returns the program
// (the caller frees it) or null.
inline program *compile_text(const std::string &source, const std::string &name = "test.c") {
  std::string path = temp_dir() + "/" + std::to_string(getpid()) + "_src.c";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << source;
  }
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  program *prog = compile_file(fd, name.c_str());
  close(fd);
  unlink(path.c_str());
  return prog;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string joined_messages() {
  std::string out;
  for (const auto &m : messages()) out += m;
  return out;
}

}  // namespace grammar_test
