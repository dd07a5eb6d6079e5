// Tokenising speed: a generated LPC file of 100k lines (functions, locals,
// expressions, strings, comments, macros and function pointers) is lexed to
// its end.  items_per_second is lines per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compiler/lex.h"
#include "compiler/scratchpad.h"

namespace {

constexpr int TARGET_LINES = 100000;

struct generated_file {
  std::string dir;
  std::string path;
  int lines = 0;
};

// Builds the whole source in memory and writes it in one go. The file and its directory stay on
// disk afterwards, since the benchmark reopens the path in each iteration.
generated_file make_file() {
  generated_file g;
  // mkdtemp writes the generated name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/tesmo_lex_bench_XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g.dir = tmpl;
  g.path = g.dir + "/big.c";
  std::string text =
      "#define MAX_ITEMS 100\n"
      "#define SQUARE(x) ((x) * (x))\n"
      "#pragma strict_types\n"
      "inherit \"/std/object\";\n"
      "static mapping data = ([ ]);\n";
  // Must equal the number of lines in the header text above, as the line rate is computed from
  // this count.
  g.lines = 5;
  // Whole functions only, so the target is overshot: 5 + 6667 * 15 = 100010 lines.
  for (int f = 0; g.lines < TARGET_LINES; f++) {
    char buf[2048];
    snprintf(buf, sizeof buf,
             "/* function %d: does a little of everything */\n"
             "int compute_%d(int a, string name, mixed *list) {\n"
             "  int i, total = 0x%x;\n"
             "  float ratio = %d.25;\n"
             "  // walk the list\n"
             "  for (i = 0; i < sizeof(list) && i < MAX_ITEMS; i++) {\n"
             "    total += SQUARE(i) - a * %d %% 7;\n"
             "    if (stringp(list[i]) && list[i][0..2] == \"abc\") total <<= 1;\n"
             "    else data[name + \"_\" + i] = ({ i, 'x', \"value\\n\" });\n"
             "  }\n"
             "  call_out((: compute_%d :), 2, a, name);\n"
             "  filter(list, (: $1 != $2 :), total);\n"
             "  return total > 1000 ? total / 3 : -total;\n"
             "}\n"
             "\n",
             f, f, f & 0xffff, f % 100, f % 13 + 1, f);
    text += buf;
    // The lines in the template above, counting the blank one at its end; change both together.
    g.lines += 15;
  }
  FILE *out = fopen(g.path.c_str(), "w");
  if (!out) abort();
  fwrite(text.data(), 1, text.size(), out);
  fclose(out);
  return g;
}

void BM_LexLargeFile(benchmark::State &state) {
  // Static, so that the file is generated only once even when the library calls this function
  // again to settle on an iteration count.
  static generated_file g = make_file();
  init_identifiers();
  std::string name = "big.c";
  long long tokens = 0;
  for (auto _ : state) {
    int fd = open(g.path.c_str(), O_RDONLY);
    if (fd < 0) abort();
    // Points into name, which therefore has to outlive the loop; it is cleared again after each
    // file.
    current_file = name.data();
    start_new_file(fd);
    lex_value v;
    int previous = 0;
    // A token of zero or below ends the file and is not counted.
    for (int t; (t = lex_next_token(&v)) > 0; tokens++) {
      // the grammar closes a function pointer's context at its ":)"
      if (previous == ':' && t == ')' && current_function_context) pop_function_context();
      // and frees the names and strings it has used
      if (t == LEX_IDENTIFIER || t == LEX_STRING) scratch_free(v.string);
      previous = t;
    }
    end_new_file();
    scratch_destroy();
    free_unused_identifiers();
    close(fd);
    current_file = nullptr;
  }
  state.SetItemsProcessed(state.iterations() * g.lines);
  // tokens adds up over all iterations, so the division gives the count for one file.
  state.counters["tokens_per_file"] =
      benchmark::Counter(static_cast<double>(tokens) / static_cast<double>(state.iterations()));
  state.counters["lines"] = g.lines;
}
BENCHMARK(BM_LexLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
