// The translation to C: each tests/unit/golden/ctrans_<case>.c is compiled
// by the whole compiler with the C code generator on, and the C text laid
// out for it is compared with ctrans_<case>.txt beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bytecode/instrs.h"
#include "compiler/compiler.h"
#include "compiler/generate.h"
#include "compiler/grammar_decl.h"
#include "compiler/lex.h"
#include "compiler/program.h"
#include "lpc_to_c/ccode.h"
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

// Compiles golden/<base>.c with translation on; the C text, or "" after a
// compilation error.
std::string translate(const std::string &base, program **out = nullptr) {
  int fd = open((golden::dir() + base + ".c").c_str(), O_RDONLY);
  if (fd < 0) return "";
  c_begin_translation(generate_identifier(base.c_str()));
  program *p = compile_file(fd, (base + ".c").c_str());
  close(fd);
  std::string text = p ? c_generate_final_program(p) : "";
  c_end_translation();
  if (out)
    *out = p;
  else if (p)
    free_prog(p, 1);
  return text;
}

// The table of compiled functions follows the program's definition order,
// which sorts by the address of each name's shared string; its rows are put
// in text order so that the comparison does not depend on the allocator.
std::string rows_in_text_order(const std::string &text) {
  const std::string open = "static void (*functions[])() = {\n", close = "0\n};\n";
  std::size_t start = text.find(open);
  if (start == std::string::npos) return text;
  start += open.size();
  std::size_t end = text.find(close, start);
  if (end == std::string::npos) return text;
  std::vector<std::string> rows;
  std::size_t at = start;
  while (at < end) {
    std::size_t nl = text.find('\n', at);
    rows.push_back(text.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  std::sort(rows.begin(), rows.end());
  std::string out = text.substr(0, start);
  for (const std::string &r : rows) out += r;
  return out + text.substr(end);
}

class CTranslation : public ::testing::TestWithParam<const char *> {
 protected:
  static void SetUpTestSuite() {
    findstring("");
    init_num_args();
    init_identifiers();
    inherited_program_hook = loaded_program;
    program *base = nullptr;
    translate("ctrans_base", &base);
    if (base) loaded["ctrans_base"] = base;
  }
  static void TearDownTestSuite() {
    for (auto &e : loaded) free_prog(e.second, 1);
    loaded.clear();
    inherited_program_hook = nullptr;
  }
};

TEST_P(CTranslation, TextMatches) {
  std::string base = std::string("ctrans_") + GetParam();
  std::string text = translate(base);
  ASSERT_FALSE(text.empty()) << base << ": "
                             << (compile_messages.empty() ? "" : compile_messages[0]);
  golden::expect_matches(base, rows_in_text_order(text));
  // Translation leaves the byte-code compiler as it was.
  EXPECT_FALSE(compile_to_c);
  EXPECT_EQ(c_translator, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sources, CTranslation,
                         ::testing::Values("base", "exprs", "control", "switch", "funptr", "misc"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                           return std::string(i.param);
                         });

TEST(CTranslationNames, IdentifierReplacesAllButLetters) {
  const struct {
    const char *name, *ident;
  } table[] = {
      {"obj/x", "obj_x"},
      {"obj/room2.c", "obj_room_"},
      {"a-b.c.c", "a_b_c"},
      {"Upper/lower", "Upper_lower"},
      {"", ""},
  };
  for (const auto &row : table) EXPECT_EQ(generate_identifier(row.name), row.ident) << row.name;
}

}  // namespace
