// The swap file: a program out and back with its code and variables, the
// line-number table on its own, a second swap that writes nothing, the
// refusals, the free list and the status text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/config.h"
#include "interp_harness.h"
#include "objects/object.h"
#include "objects/swap.h"

namespace {

using interp_test::CompiledCaseTest;

// fail divides by n - n, which is 0 for any n. twice calls next two times, so its result shows
// both counter values: 1 and 2 read as 102.
constexpr const char *SOURCE =
    "int n = 41;\n"
    "string s = \"kept\";\n"
    "int next() { return ++n; }\n"
    "string text() { return s; }\n"
    "void set(string t) { s = t; }\n"
    "int fail() { return 1 / (n - n); }\n"
    "int twice() { return next() * 100 + next(); }\n";

// Gives each case its own working directory, because the swap file is created relative to the
// current one. A program can come back in a different block, so prog_ has to be set again from
// ob() after a reload.
class SwapTest : public CompiledCaseTest {
 protected:
  void SetUp() override {
    CompiledCaseTest::SetUp();
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char tmpl[] = "/tmp/tesmo_swap_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    saved_file_ = config_str[CFG_SWAP_FILE];
    saved_time_ = config_int[CFG_TIME_TO_SWAP];
    // The settings must be in place before init_swap. The file appears in the current directory in
    // spite of the leading slash, as file_size() shows.
    config_str[CFG_SWAP_FILE] = "/swap";
    config_int[CFG_TIME_TO_SWAP] = 1;
    init_swap();
    ASSERT_TRUE(compile(SOURCE));
  }
  void TearDown() override {
    // A program still on disk is read back while the swap file exists, and prog_ then follows it,
    // so that the base class tears down a program that is in memory.
    if (obj_ && (obj_->ob.flags & O_SWAPPED)) load_ob_from_swap(&obj_->ob);
    if (obj_) prog_ = obj_->ob.prog;
    unlink_swap_file();
    swap_in_hook = nullptr;
    load_line_numbers_hook = nullptr;
    remove_line_swap_hook = nullptr;
    config_str[CFG_SWAP_FILE] = saved_file_;
    config_int[CFG_TIME_TO_SWAP] = saved_time_;
    // The old directory is restored before the temporary one is deleted.
    EXPECT_EQ(chdir(old_cwd_), 0);
    std::system(("rm -rf " + dir_).c_str());
    CompiledCaseTest::TearDown();
  }

  object *ob() { return &obj_->ob; }
  // The swap file's size, or -1 when there is none.
  long file_size() {
    std::string name = "swap.";
    char host[64] = "";
    gethostname(host, 50);
    // gethostname may leave a cut name without a terminator, so the last of the 50 bytes is set by
    // hand.
    host[49] = '\0';
    name += std::string(host) + "." + std::to_string(external_port[0].port);
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  // The outbuf's text belongs to the caller and is freed here after copying. A null buffer,
  // meaning nothing was printed, gives an empty string.
  std::string stats() {
    outbuf out;
    outbuf_zero(&out);
    print_swap_stats(&out);
    std::string text =
        out.buffer ? std::string(out.buffer, static_cast<size_t>(out.real_size)) : "";
    if (out.buffer) free_malloced_string(out.buffer);
    return text;
  }

  std::string dir_;
  char old_cwd_[4096];
  const char *saved_file_ = nullptr;
  int saved_time_ = 0;
};

TEST_F(SwapTest, ProgramOutAndBackKeepsCodeAndVariables) {
  // The object's variables start at 0 here: no initialiser runs.
  EXPECT_EQ(run("next"), "1");
  interp_test::push_str("kept");
  run("set", 1);
  // Read now because prog_ no longer points at a live program after the swap.
  uint32_t size = prog_->total_size;
  ASSERT_EQ(swap(ob()), 1);
  EXPECT_EQ(ob()->prog, nullptr);
  EXPECT_TRUE(ob()->flags & O_SWAPPED);
  EXPECT_GE(file_size(), static_cast<long>(size) + 4);
  // The variable count must be available while the program itself is on disk.
  EXPECT_EQ(object_num_variables(ob()), 2);
  // 76 is the length of the expected text: 18 + 26 + 32 characters for its three lines.
  EXPECT_EQ(stats().substr(0, 76),
            "Swap information:\n-------------------------\nProgs swapped:                1\n");
  // The call reads the program back.
  EXPECT_EQ(run("next"), "2");
  EXPECT_EQ(run("text"), "\"kept\"");
  EXPECT_FALSE(ob()->flags & O_SWAPPED);
  // The record number survives the reload, so the copy on disk can serve a later swap.
  EXPECT_NE(ob()->swap_num, -1);
  prog_ = ob()->prog;
}

// The resolved call targets point into the program's block: they go with it
// when it is swapped out, and the program read back resolves its own.
TEST_F(SwapTest, CallTargetsGoWithTheSwappedProgram) {
  // The counter belongs to the object and not the program, so it runs on across swaps: 102, then
  // 304, then 506.
  EXPECT_EQ(run("twice"), "102");
  EXPECT_NE(prog_->reserved, 0u);
  ASSERT_EQ(swap(ob()), 1);
  EXPECT_EQ(run("twice"), "304");
  prog_ = ob()->prog;
  EXPECT_NE(prog_->reserved, 0u);
  ASSERT_EQ(swap(ob()), 1);
  load_ob_from_swap(ob());
  prog_ = ob()->prog;
  // reserved is nonzero once calls have been resolved. After a bare load nothing has run yet, so
  // it must be 0 and not a value left from the old block.
  EXPECT_EQ(prog_->reserved, 0u);
  EXPECT_EQ(run("twice"), "506");
}

// The record from the first swap is still valid after the reload, so the second swap drops the
// program from memory and leaves file size and record number unchanged.
TEST_F(SwapTest, SecondSwapWritesNothing) {
  ASSERT_EQ(swap(ob()), 1);
  long first = file_size();
  int record = ob()->swap_num;
  load_ob_from_swap(ob());
  prog_ = ob()->prog;
  ASSERT_EQ(swap(ob()), 1);
  EXPECT_EQ(file_size(), first);
  EXPECT_EQ(ob()->swap_num, record);
}

// The program stays in memory and its line table alone goes to disk. The division error needs a
// line number, which brings the table back.
TEST_F(SwapTest, LineNumbersGoFirstAndComeBackForAnError) {
  ASSERT_NE(prog_->line_info, nullptr);
  ASSERT_EQ(swap_line_numbers(prog_), 1);
  EXPECT_EQ(prog_->line_info, nullptr);
  EXPECT_NE(prog_->line_swap_index, -1);
  EXPECT_NE(stats().find("Linenum bytes:       "), std::string::npos);
  EXPECT_EQ(run("fail"), "*Division by zero\n");
  EXPECT_TRUE(has_line_info(prog_));
  EXPECT_EQ(line_of_offset(prog_, 0) > 0, true);
}

// Each row sets one condition that forbids swapping and then undoes it. The swap at the end
// succeeds, which shows that no condition was left behind.
TEST_F(SwapTest, Refusals) {
  struct Case {
    const char *what;
    void (*set)(object *);
    void (*unset)(object *);
  };
  // Lends its address as a non-null interactive link. It is static so that the lambdas can name it
  // and still convert to function pointers.
  static object other{};
  const Case cases[] = {
      {"clone", [](object *o) { o->flags |= O_CLONE; }, [](object *o) { o->flags &= ~O_CLONE; }},
      {"heart beat", [](object *o) { o->flags |= O_HEART_BEAT; },
       [](object *o) { o->flags &= ~O_HEART_BEAT; }},
      {"destructed", [](object *o) { o->flags |= O_DESTRUCTED; },
       [](object *o) { o->flags &= ~O_DESTRUCTED; }},
      {"shared program", [](object *o) { o->prog->ref++; }, [](object *o) { o->prog->ref--; }},
      {"function pointers", [](object *o) { o->prog->func_ref++; },
       [](object *o) { o->prog->func_ref--; }},
      {"user", [](object *o) { o->interactive_link = reinterpret_cast<interactive *>(&other); },
       [](object *o) { o->interactive_link = nullptr; }},
      {"simul_efun object", [](object *o) { simul_efun_ob = o; },
       [](object *) { simul_efun_ob = nullptr; }},
  };
  for (const Case &c : cases) {
    c.set(ob());
    EXPECT_EQ(swap(ob()), 0) << c.what;
    EXPECT_FALSE(ob()->flags & O_SWAPPED) << c.what;
    // -1 means that the refusal came before any record was written.
    EXPECT_EQ(ob()->swap_num, -1) << c.what;
    c.unset(ob());
  }
  EXPECT_EQ(swap(ob()), 1);
}

TEST_F(SwapTest, NothingWrittenWithoutATimeToSwap) {
  config_int[CFG_TIME_TO_SWAP] = 0;
  EXPECT_EQ(swap(ob()), 0);
  // The file is created by the first write, so a refused swap leaves none.
  EXPECT_EQ(file_size(), -1);
  EXPECT_NE(stats().find("No swap file\n"), std::string::npos);
}

TEST_F(SwapTest, FreedRecordsAreReusedAndMerged) {
  ASSERT_EQ(swap(ob()), 1);
  load_ob_from_swap(ob());
  prog_ = ob()->prog;
  long end = file_size();
  // The program's record is the last one: releasing it shortens the used
  // part, and the space behind it counts as one freed chunk.
  int record = ob()->swap_num;
  // Releases this object's record, not the whole file. swap_num is the record's offset, so the
  // freed chunk runs from there to end.
  remove_swap_file(ob());
  EXPECT_EQ(ob()->swap_num, -1);
  std::string text = stats();
  EXPECT_NE(text.find("Freed bytes:         " +
                      std::string(10 - std::to_string(end - record).size(), ' ') +
                      std::to_string(end - record) + " (1 chunks)\n"),
            std::string::npos)
      << text;
  // The next record takes the freed place.
  ASSERT_EQ(swap(ob()), 1);
  // The same offset and an unchanged file size show that the freed space was used instead of
  // growing the file.
  EXPECT_EQ(ob()->swap_num, record);
  EXPECT_EQ(file_size(), end);
}

}  // namespace
