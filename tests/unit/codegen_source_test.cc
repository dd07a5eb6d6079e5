// Code generation from LPC source: each tests/unit/golden/src_<case>.c is
// compiled by the whole compiler and its disassembly with line tables is
// compared with the hand-checked listing src_<case>.txt beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "compiler/compiler.h"
#include "compiler/grammar_decl.h"
#include "compiler/lex.h"
#include "compiler/program.h"
#include "interpreter/disassembler.h"
#include "bytecode/instrs.h"
#include "values/stralloc.h"
#include "golden.h"

namespace {

std::map<std::string, program *> loaded;

program *loaded_program(const char *name) {
  std::string n = name;
  if (n.size() > 2 && n.compare(n.size() - 2, 2, ".c") == 0) n.resize(n.size() - 2);
  auto it = loaded.find(n);
  return it == loaded.end() ? nullptr : it->second;
}

program *compile_golden(const std::string &base) {
  int fd = open((golden::dir() + base + ".c").c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  program *p = compile_file(fd, (base + ".c").c_str());
  close(fd);
  return p;
}

class CodegenSource : public ::testing::TestWithParam<const char *> {
 protected:
  static void SetUpTestSuite() {
    findstring("");
    init_num_args();
    init_identifiers();
    inherited_program_hook = loaded_program;
  }
  static void TearDownTestSuite() {
    for (auto &e : loaded) free_prog(e.second, 1);
    loaded.clear();
    inherited_program_hook = nullptr;
  }
};

TEST_P(CodegenSource, ListingMatches) {
  std::string base = std::string("src_") + GetParam();
  // Inherited files are compiled first (each case may run in a process of its own).
  if (base == "src_inherit" && !loaded.count("src_base")) {
    program *b = compile_golden("src_base");
    ASSERT_NE(b, nullptr);
    loaded["src_base"] = b;
  }
  program *p = compile_golden(base);
  ASSERT_NE(p, nullptr) << base << ": " << (compile_messages.empty() ? "" : compile_messages[0]);
  std::string listing = dump_prog_to_string(p, DUMP_DISASSEMBLE | DUMP_LINE_NUMBERS);
  listing = listing.substr(listing.find("\n;;;  *** Disassembly ***\n"));
  golden::expect_matches(base, listing);
  if (loaded.count(base)) free_prog(loaded[base], 1);
  loaded[base] = p;
}

// Included files appear in the file table and the address table counts their
// lines; an error inside an include releases everything.
TEST(CodegenInclude, FileTableAndErrorsInsideIncludes) {
  findstring("");
  init_num_args();
  init_identifiers();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char tmpl[] = "/tmp/codegen_include_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  ASSERT_EQ(chdir(tmpl), 0);
  auto write = [](const char *name, const char *text) { std::ofstream(name) << text; };
  write("inc.h", "int twice(int x) {\n    return x * 2;\n}\n");
  write("bad.h", "int oops( {\n");
  write("main.c", "#include \"inc.h\"\n\nint f() {\n    return twice(3);\n}\n");
  write("broken.c", "int a;\n#include \"bad.h\"\nint b;\n");

  int fd = open("main.c", O_RDONLY);
  program *p = compile_file(fd, "main.c");
  close(fd);
  ASSERT_NE(p, nullptr);
  std::string lines = dump_prog_to_string(p, DUMP_LINE_NUMBERS);
  lines = lines.substr(lines.find("\n;;;  *** Line Number Info ***\n"));
  EXPECT_EQ(lines,
            "\n;;;  *** Line Number Info ***\n"
            "\nabsolute line -> (file, line) table:\n"
            "1 lines from 1 [main.c]\n"
            "4 lines from 2 [inc.h]\n"
            "5 lines from 1 [main.c]\n"
            "\naddress -> absolute line table:\n"
            "   0-   5: 3\n"
            "   6-   c: 8\n");
  int file_line = 0;
  // twice's code is on line 2 of inc.h; f's return on line 4 of main.c
  EXPECT_STREQ(translate_absolute_line(p, 3, &file_line), "inc.h");
  EXPECT_EQ(file_line, 2);
  EXPECT_STREQ(translate_absolute_line(p, 8, &file_line), "main.c");
  EXPECT_EQ(file_line, 4);
  EXPECT_EQ(line_of_offset(p, 5), 3);
  EXPECT_EQ(line_of_offset(p, 6), 8);
  free_prog(p, 1);

  fd = open("broken.c", O_RDONLY);
  EXPECT_EQ(compile_file(fd, "broken.c"), nullptr);
  close(fd);
  EXPECT_EQ(current_file, nullptr);

  for (const char *f : {"inc.h", "bad.h", "main.c", "broken.c"}) unlink(f);
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(tmpl);
}

// src_base before src_inherit, which inherits it.
INSTANTIATE_TEST_SUITE_P(Sources, CodegenSource,
                         ::testing::Values("loops", "switch", "foreach", "init", "base", "inherit",
                                           "exprs", "statements"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

}  // namespace
