// Compile speed: the whole compiler (preprocessor, lexer, grammar, typing,
// tree building, code generation and assembly) on 50,000 generated lines of
// LPC.  One program's code is limited to 64 KiB, so the lines are split over
// files of about 2,000 lines each (one program per file); every iteration
// compiles all of them.  Reports source lines per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "compiler/program.h"
#include "bytecode/instrs.h"
#include "values/stralloc.h"

namespace {

constexpr int TARGET_LINES = 50000;
constexpr int LINES_PER_FILE = 2000;

// A file of many small functions that exercise the usual statement and
// expression forms.  Returns the number of lines written.
int write_source(const std::string &path, int target) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f) return 0;
  int lines = 0;
  auto line = [&](const std::string &text) {
    std::fputs(text.c_str(), f);
    std::fputc('\n', f);
    ++lines;
  };
  line("int counter = 0;");
  line("mapping table = ([ ]);");
  for (int n = 0; lines + 16 <= target; ++n) {
    std::string id = std::to_string(n);
    line("int f" + id + "(int a, string s) {");
    line("    int i, total;");
    line("    mixed *list = ({ a, s, \"x" + id + "\" });");
    line("    for (i = 0; i < a; i++) {");
    line("        total += i * " + id + " % 7;");
    line("        if (total > 100 && s != \"\") total -= strlen(s);");
    line("    }");
    line("    foreach (mixed e in list) counter++;");
    line("    switch (a) {");
    line("    case 0: total = 1; break;");
    line("    case 1..5: total = 2; break;");
    line("    default: total = -1;");
    line("    }");
    line("    table[s] = total + sizeof(list);");
    line("    return total;");
    line("}");
  }
  std::fclose(f);
  return lines;
}

void BM_CompileFile(benchmark::State &state) {
  findstring("");
  init_num_args();
  init_identifiers();
  char dir_template[] = "/tmp/tesmo_compile_bench_XXXXXX";
  char *dir = mkdtemp(dir_template);
  if (!dir) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  std::vector<std::string> names;
  int lines = 0;
  for (int i = 0; lines < TARGET_LINES; ++i) {
    names.push_back("part" + std::to_string(i) + ".c");
    lines += write_source(std::string(dir) + "/" + names.back(),
                          std::min(LINES_PER_FILE, TARGET_LINES - lines));
  }
  for (auto _ : state) {
    for (const std::string &name : names) {
      int fd = open((std::string(dir) + "/" + name).c_str(), O_RDONLY);
      program *p = compile_file(fd, name.c_str());
      close(fd);
      if (!p) {
        state.SkipWithError("a generated file did not compile");
        break;
      }
      benchmark::DoNotOptimize(p);
      free_prog(p, 1);
    }
  }
  state.counters["lines"] = lines;
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  for (const std::string &name : names) unlink((std::string(dir) + "/" + name).c_str());
  rmdir(dir);
}

BENCHMARK(BM_CompileFile)->Unit(benchmark::kMillisecond);

}  // namespace
