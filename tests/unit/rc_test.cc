// The configuration reader on small files: the fixture with every required key,
// and variants of it written to a scratch directory.
#include "startup/rc.h"

#include <gtest/gtest.h>

#include "efuns/efun_table.h"
#include "interpreter/errors.h"
#include "values/svalue.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The environment variable wins over the compiled-in macro of the same name, so a built test
// binary can be pointed at another source tree without rebuilding it.
std::string fixture_path() {
  const char *src = std::getenv("TESMO_SOURCE_DIR");
  return std::string(src ? src : TESMO_SOURCE_DIR) + "/tests/unit/rc/required_only.cfg";
}

// A file that cannot be opened gives an empty string rather than an error. The first test
// therefore asserts that the fixture text is not empty before relying on it.
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixture's text without the lines that start with `key` followed by " :".
std::string without(std::string text, const std::string &key) {
  std::string out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 is a prefix test. The key must be followed by exactly one blank and
    // the colon, so fixture lines have to be written that way to be removed.
    if (line.rfind(key + " :", 0) == 0) continue;
    // Each kept line gets a newline back, so text that ends in a newline comes out unchanged when
    // no line matches. Callers can compare input and output to learn whether anything was removed.
    out += line + "\n";
  }
  return out;
}

// A temporary directory that lives as long as the object. It records each file it writes, because
// the directory can be removed only once it is empty.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = testing::TempDir() + "rc_test_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer rather
    // than the string's constant text.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~ScratchDir() {
    // Files go first: rmdir fails on a directory that still has entries.
    for (const std::string &f : files_) ::unlink(f.c_str());
    ::rmdir(path_.c_str());
  }
  std::string write(const std::string &name, const std::string &text) {
    std::string p = path_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. Binary mode keeps line endings exactly as given, which
    // the CRLF case depends on.
    std::ofstream(p, std::ios::binary) << text;
    files_.push_back(p);
    return p;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Outcome of one read: the return value of read_config and its messages, without the line that
// names the scratch file.
struct Result {
  bool ok;
  std::string messages;
};

// Writes the text to a scratch file and reads it with no fallback directory. The parsed values
// land in the global config_str, config_int and external_port, so callers must check them before
// the next read replaces them. The scratch file is already gone when this returns.
Result read_text(const std::string &text) {
  ScratchDir dir;
  std::string path = dir.write("t.cfg", text);
  Result r;
  r.ok = read_config(path.c_str(), nullptr, r.messages);
  // Messages name the file; report them relative to it.
  std::string prefix = "using config file: " + path + "\n";
  // The path differs on each run, so the line naming it is cut off. Tests can then compare the
  // remaining messages as a whole, with an empty string meaning no warning and no error.
  if (r.messages.rfind(prefix, 0) == 0) r.messages = r.messages.substr(prefix.size());
  return r;
}

// Filled in before main runs. Within one file such objects are initialized from top to bottom, so
// this must stay above quiet_base, which is built from it.
const std::string base = read_file(fixture_path());
const std::string no_debug_log_warning =
    "*Warning: Missing line in config file:\n\tdebug log file \n";
// The base with a debug log line, so that no warning is expected.
const std::string quiet_base = base + "debug log file : debug.log\n";

}  // namespace

TEST(ConfigReader, FixtureWithEveryRequiredKeyStarts) {
  ASSERT_FALSE(base.empty()) << fixture_path();
  std::string messages;
  ASSERT_TRUE(read_config(fixture_path().c_str(), nullptr, messages)) << messages;
  // The complete text is compared, so an additional warning fails the test as well. The fixture
  // has no debug log line, hence the one warning expected here.
  EXPECT_EQ(messages, "using config file: " + fixture_path() + "\n" + no_debug_log_warning);

  EXPECT_STREQ(config_str[CFG_MUD_NAME], "Fixture World");
  EXPECT_STREQ(config_str[CFG_MASTER_FILE], "/secure/master.c");
  // Items not given are empty strings, never null, and zero integers.
  for (int slot : {CFG_ADDR_SERVER_IP, CFG_SIMUL_EFUN_FILE, CFG_DEBUG_LOG_FILE,
                   CFG_DEFAULT_ERROR_MESSAGE, CFG_DEFAULT_FAIL_MESSAGE, CFG_GLOBAL_INCLUDE_FILE}) {
    ASSERT_NE(config_str[slot], nullptr) << slot;
    EXPECT_STREQ(config_str[slot], "") << slot;
  }
  EXPECT_EQ(config_int[CFG_PORT_NUMBER], 0);
  EXPECT_EQ(config_int[CFG_ADDR_SERVER_PORT], 0);
  EXPECT_EQ(config_int[CFG_RESERVED_SIZE], 0);

  const struct {
    int slot;
    int value;
  } ints[] = {
      {CFG_TIME_TO_CLEAN_UP, 600},     {CFG_TIME_TO_RESET, 1800},
      {CFG_TIME_TO_SWAP, 300},         {CFG_FIXED_SLOT_5, 2000},
      {CFG_FIXED_SLOT_6, 2000},        {CFG_INHERIT_CHAIN_SIZE, 30},
      {CFG_MAX_EVAL_COST, 500000},     {CFG_FIXED_SLOT_9, 100},
      {CFG_FIXED_SLOT_10, 100},        {CFG_MAX_ARRAY_SIZE, 15000},
      {CFG_MAX_BUFFER_SIZE, 400000},   {CFG_MAX_MAPPING_SIZE, 15000},
      {CFG_MAX_STRING_LENGTH, 200000}, {CFG_MAX_BITFIELD_BITS, 1200},
      {CFG_MAX_BYTE_TRANSFER, 10000},  {CFG_MAX_READ_FILE_SIZE, 200000},
      {CFG_HASH_TABLE_SIZE, 7001},     {CFG_OBJECT_TABLE_SIZE, 1501},
      {CFG_FIXED_SLOT_21, 256},
  };
  for (const auto &e : ints) EXPECT_EQ(config_int[e.slot], e.value) << "slot " << e.slot;

  // An unconfigured port must have descriptor -1, since 0 is a valid descriptor and could be
  // mistaken for an open one.
  for (int i = 0; i < NUM_EXTERNAL_PORTS; i++) {
    EXPECT_EQ(external_port[i].kind, PORT_UNUSED) << i;
    EXPECT_EQ(external_port[i].port, 0) << i;
    EXPECT_EQ(external_port[i].fd, -1) << i;
  }
}

TEST(ConfigReader, EachMissingRequiredKeyIsNamed) {
  const char *required[] = {
      "name",
      "mudlib directory",
      "binary directory",
      "log directory",
      "include directories",
      "save binaries directory",
      "master file",
      "swap file",
      "time to clean up",
      "time to reset",
      "time to swap",
      "inherit chain size",
      "maximum evaluation cost",
      "maximum array size",
      "maximum buffer size",
      "maximum mapping size",
      "maximum string length",
      "maximum bits in a bitfield",
      "maximum byte transfer",
      "maximum read file size",
      "hash table size",
      "object table size",
  };
  // Only one key is removed per round, so the message must name exactly that key. Starting from
  // quiet_base keeps the debug log warning out of the comparison.
  for (const char *key : required) {
    std::string text = without(quiet_base, key);
    // Guards the test itself: if the fixture spelled the key differently, nothing would be removed
    // and the round would read a complete configuration.
    ASSERT_NE(text, quiet_base) << key;
    Result r = read_text(text);
    EXPECT_FALSE(r.ok) << key;
    EXPECT_EQ(r.messages, std::string("*Error in config file.  Missing line:\n\t") + key + " \n")
        << key;
  }
}

TEST(ConfigReader, OptionalKeysAreStored) {
  Result r = read_text(quiet_base +
                       "address server ip : 127.0.0.1\n"
                       "address server port : 9999\n"
                       "simulated efun file : /secure/simul_efun\n"
                       "default error message : Something went wrong.\n"
                       "default fail message : Pardon?\n"
                       "reserved size : 4096\n");
  ASSERT_TRUE(r.ok) << r.messages;
  EXPECT_EQ(r.messages, "");
  EXPECT_STREQ(config_str[CFG_ADDR_SERVER_IP], "127.0.0.1");
  EXPECT_EQ(config_int[CFG_ADDR_SERVER_PORT], 9999);
  EXPECT_STREQ(config_str[CFG_SIMUL_EFUN_FILE], "/secure/simul_efun");
  EXPECT_STREQ(config_str[CFG_DEBUG_LOG_FILE], "debug.log");
  EXPECT_STREQ(config_str[CFG_DEFAULT_ERROR_MESSAGE], "Something went wrong.");
  EXPECT_STREQ(config_str[CFG_DEFAULT_FAIL_MESSAGE], "Pardon?");
  EXPECT_EQ(config_int[CFG_RESERVED_SIZE], 4096);
}

// How single lines are matched against the "name" item (and a few others).
TEST(ConfigReader, LineMatching) {
  const struct {
    const char *lines;  // put in place of the fixture's name line
    bool ok;
    const char *name;  // expected value when ok
  } cases[] = {
      {"name:x\n", true, "x"},
      {"name   :   x\n", true, "x"},
      {"name\t:\tx y  \n", true, "x y  "},  // trailing blanks kept
      {"name : a : b\n", true, "a : b"},    // rest of the line
      {"name:\n", false, nullptr},          // nothing after the colon
      {"name :    \n", false, nullptr},     // only blanks after it
      {"  name : x\n", false, nullptr},     // indented lines never match
      {"Name : x\n", false, nullptr},       // keys are case-sensitive
      {"names : x\n", false, nullptr},
      {"#name : x\n", false, nullptr},                   // comments are dropped
      {"name : first\nname : second\n", true, "first"},  // the first line wins
      {"name :\nname : later\n", true, "later"},         // a non-matching line is skipped
      {"name : crlf\r\n", true, "crlf\r"},
  };
  for (const auto &c : cases) {
    // The case's lines go at the top, and the fixture's own name line is taken out. A line that
    // fails to match therefore shows up as a missing key instead of being hidden by the fixture's
    // value.
    Result r = read_text(c.lines + without(quiet_base, "name"));
    EXPECT_EQ(r.ok, c.ok) << c.lines << r.messages;
    if (c.ok) {
      EXPECT_STREQ(config_str[CFG_MUD_NAME], c.name) << c.lines;
      EXPECT_EQ(r.messages, "") << c.lines;
    } else {
      EXPECT_EQ(r.messages, "*Error in config file.  Missing line:\n\tname \n") << c.lines;
    }
  }
}

// A blank in a key also matches no white space at all, so "mudlibdirectory" is accepted. Each case
// has its own value, so a result left in the globals by an earlier round cannot pass for the
// current one.
TEST(ConfigReader, BlanksInsideKeysMatchAnyRunOfWhiteSpace) {
  const struct {
    const char *line;
    const char *value;
  } cases[] = {
      {"mudlib directory : m1", "m1"},
      {"mudlibdirectory:m2", "m2"},
      {"mudlib \t  directory :m3", "m3"},
  };
  for (const auto &c : cases) {
    Result r = read_text(std::string(c.line) + "\n" + without(quiet_base, "mudlib directory"));
    ASSERT_TRUE(r.ok) << c.line << r.messages;
    EXPECT_STREQ(config_str[CFG_MUD_LIB_DIR], c.value) << c.line;
  }
}

// Text after the digits is ignored, but a value without digits counts as no match, and the key is
// then reported as missing. The smallest int is written as -2147483647 - 1 because 2147483648 does
// not fit in an int.
TEST(ConfigReader, IntegerValues) {
  const struct {
    const char *line;
    bool ok;
    int value;
  } cases[] = {
      {"time to reset : 42", true, 42},
      {"time to reset:-7", true, -7},
      {"time to reset :   +9", true, 9},
      {"time to reset : 12abc", true, 12},  // the number ends at the first non-digit
      {"time to reset : 0", true, 0},
      {"time to reset : 99999999999", true, 2147483647},  // clamped, not wrapped
      {"time to reset : -99999999999", true, -2147483647 - 1},
      {"time to reset : abc", false, 0},
      {"time to reset : -", false, 0},
      {"time to reset : ", false, 0},
  };
  for (const auto &c : cases) {
    Result r = read_text(std::string(c.line) + "\n" + without(quiet_base, "time to reset"));
    EXPECT_EQ(r.ok, c.ok) << c.line << r.messages;
    if (c.ok) {
      EXPECT_EQ(config_int[CFG_TIME_TO_RESET], c.value) << c.line;
    } else {
      EXPECT_EQ(r.messages, "*Error in config file.  Missing line:\n\ttime to reset \n") << c.line;
    }
  }
}

TEST(ConfigReader, LineLengthLimitCountsTheNewline) {
  // "name : " is 7 characters; pad the value to reach the wanted length.
  auto name_line = [](std::size_t total_with_newline) {
    // The 8 is the 7-character prefix plus the newline: a total of 120 leaves 112 characters of
    // value. The total must be at least 8, or the unsigned subtraction wraps around.
    return "name : " + std::string(total_with_newline - 8, 'n') + "\n";
  };
  const std::string longest = name_line(120);
  const std::string too_long = name_line(121);
  const std::string long_comment = "#" + std::string(120, 'c') + "\n";
  // 7 + 114 gives 121 characters with no newline, so a last line can exceed the limit without one.
  // It is appended to quiet_base, which ends in a newline, and so stands on a line of its own.
  const std::string last_line_unterminated = "name : " + std::string(114, 'u');  // 121 chars

  Result ok = read_text(longest + without(quiet_base, "name"));
  EXPECT_TRUE(ok.ok) << ok.messages;
  EXPECT_EQ(std::string(config_str[CFG_MUD_NAME]).size(), 112u);

  // The expected bad_line leaves out the newline: too_long has 121 characters with it, so 120 are
  // shown. Comments obey the limit too: long_comment has 122 characters, of which 121 are shown.
  const struct {
    std::string text;
    std::string bad_line;
  } rejected[] = {
      {too_long + without(quiet_base, "name"), too_long.substr(0, 120)},
      {long_comment + quiet_base, long_comment.substr(0, 121)},
      {quiet_base + last_line_unterminated, last_line_unterminated},
      // A very long line is shown as far as one read of 480 bytes goes.
      {"#" + std::string(1000, 'z') + "\n" + quiet_base, "#" + std::string(478, 'z')},
  };
  for (const auto &c : rejected) {
    Result r = read_text(c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, "*Error in config file: line too long:\n" + c.bad_line + "...\n");
  }
}

TEST(ConfigReader, GlobalIncludeFile) {
  const std::string warning =
      "Missing '\"' or '<' around global include file name; adding quotes.\n";
  const struct {
    const char *line;
    const char *stored;
    bool warns;
  } cases[] = {
      {"global include file : std.h", "\"std.h\"", true},
      {"global include file : \"std.h\"", "\"std.h\"", false},
      {"global include file : <std.h>", "<std.h>", false},
  };
  for (const auto &c : cases) {
    // The name must be stored with its delimiters, so std.h becomes "std.h" including the quotes,
    // while text already in quotes or angle brackets stays as it is.
    Result r = read_text(quiet_base + c.line + "\n");
    ASSERT_TRUE(r.ok) << r.messages;
    EXPECT_STREQ(config_str[CFG_GLOBAL_INCLUDE_FILE], c.stored) << c.line;
    EXPECT_EQ(r.messages, c.warns ? warning : "") << c.line;
  }
  // The global include file is read first, so its warning precedes any error.
  Result r = read_text(without(base, "name") + "global include file : auto.h\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, warning + "*Error in config file.  Missing line:\n\tname \n");
}

TEST(ConfigReader, Ports) {
  // An empty {} in the table means kind 0 and port 0, so it describes an unused port only as long
  // as PORT_UNUSED is 0.
  struct expect_port {
    int kind;
    int port;
  };
  const struct {
    const char *lines;
    bool ok;
    const char *messages;
    expect_port ports[NUM_EXTERNAL_PORTS];
  } cases[] = {
      {"port number : 4000\nexternal_port_1 : binary 5000\nexternal_port_2 : ascii 4001\n",
       true,
       "",
       {{PORT_TELNET, 4000}, {PORT_ASCII, 4001}, {}, {}, {}}},
      {"external_port_1 : ascii 5000\n", true, "", {{PORT_ASCII, 5000}, {}, {}, {}, {}}},
      {"external_port_2 : binary 4001\nexternal_port_5 :telnet   6000\n",
       true,
       "",
       {{}, {PORT_BINARY, 4001}, {}, {}, {PORT_TELNET, 6000}}},
      {"external_port_1 : telnet 1\nexternal_port_1 : binary 2\n",
       true,
       "",
       {{PORT_TELNET, 1}, {}, {}, {}, {}}},
      {"external_port_10 : telnet 1\n", true, "", {{}, {}, {}, {}, {}}},
      {"external_port_3 : telnet\n", false, "Syntax error in port specification\n", {}},
      {"external_port_3 : telnet4000\n", false, "Syntax error in port specification\n", {}},
      {"external_port_3 : chat 80\n", false, "Unknown kind of external port: chat\n", {}},
      {"external_port_3 : Telnet 80\n", false, "Unknown kind of external port: Telnet\n", {}},
  };
  // Port keys count from 1 and slots from 0, so external_port_2 fills slot 1. In the first case
  // "port number" claims slot 0 as telnet 4000, and the later external_port_1 line does not
  // displace it. When a key is repeated the first line wins, and external_port_10 must not be
  // taken for external_port_1.
  for (const auto &c : cases) {
    Result r = read_text(quiet_base + c.lines);
    EXPECT_EQ(r.ok, c.ok) << c.lines << r.messages;
    EXPECT_EQ(r.messages, c.messages) << c.lines;
    // Rows that expect failure leave their ports empty, so there is nothing meaningful to compare.
    if (!c.ok) continue;
    for (int i = 0; i < NUM_EXTERNAL_PORTS; i++) {
      EXPECT_EQ(external_port[i].kind, c.ports[i].kind) << c.lines << " slot " << i;
      EXPECT_EQ(external_port[i].port, c.ports[i].port) << c.lines << " slot " << i;
      EXPECT_EQ(external_port[i].fd, -1) << c.lines << " slot " << i;
    }
  }
}

TEST(ConfigReader, FindingTheFile) {
  ScratchDir fallback;
  fallback.write("only_in_fallback.cfg", quiet_base);
  std::string messages;

  // The error quotes the path as it was passed in, without the fallback directory.
  EXPECT_FALSE(read_config("surely/not/here.cfg", fallback.path().c_str(), messages));
  EXPECT_EQ(messages, "*Error: couldn't find or open config file: 'surely/not/here.cfg'\n");

  // A path that does not open as given is looked for in the fallback directory.
  messages.clear();
  // If the working directory held a file of this name, it would open directly and the fallback
  // would go untested.
  ASSERT_EQ(::access("only_in_fallback.cfg", F_OK), -1);
  EXPECT_TRUE(read_config("only_in_fallback.cfg", fallback.path().c_str(), messages)) << messages;
  // The message names the path that was actually opened, not the one asked for.
  EXPECT_EQ(messages, "using config file: " + fallback.path() + "/only_in_fallback.cfg\n");
  EXPECT_STREQ(config_str[CFG_MUD_NAME], "Fixture World");

  // A directory opens but cannot be read: that is no configuration either.
  messages.clear();
  EXPECT_FALSE(read_config(fallback.path().c_str(), nullptr, messages));
  EXPECT_EQ(messages, "*Error: couldn't find or open config file: '" + fallback.path() + "'\n");
}

TEST(ConfigReaderDeathTest, SetDefaultsExitsWithMinusOneOnError) {
  // In this style the child process runs the test binary again from the start of this test,
  // instead of continuing from a fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the low 8 bits of an exit status reach the parent, so -1 arrives as 255. The pattern is a
  // regular expression searched for in stderr, which is why the asterisk is escaped.
  EXPECT_EXIT(set_defaults("surely/not/here.cfg"), testing::ExitedWithCode(255),
              "\\*Error: couldn't find or open config file: 'surely/not/here.cfg'");
  ScratchDir dir;
  std::string path = dir.write("bad_port.cfg", quiet_base + "external_port_2 : chat 1\n");
  EXPECT_EXIT(set_defaults(path.c_str()), testing::ExitedWithCode(255),
              "Unknown kind of external port: chat");
}

TEST(GetConfig, SlotsByIndex) {
  std::string messages;
  ASSERT_TRUE(read_config(fixture_path().c_str(), nullptr, messages)) << messages;
  // This local hides the file-level string of the same name. It marks the stack top before any
  // push: each call must replace its one argument with one result, leaving sp at base + 1, and the
  // pop restores the mark for the next round.
  svalue *base = sp;
  // One index covers both tables: the rows find text at 13 and below and numbers from 14 up to 35.
  const struct {
    int index;
    bool is_string;
    const char *text;
    int number;
  } cases[] = {
      {0, true, "Fixture World", 0},    {1, true, "", 0},
      {7, true, "/secure/master.c", 0}, {13, true, "", 0},
      {14, false, nullptr, 0},          {16, false, nullptr, 600},
      {19, false, nullptr, 2000},       {20, false, nullptr, 2000},
      {23, false, nullptr, 100},        {24, false, nullptr, 100},
      {34, false, nullptr, 1501},       {35, false, nullptr, 256},
  };
  for (const auto &c : cases) {
    push_number(c.index);
    st_num_arg = 1;
    f_get_config();
    ASSERT_EQ(sp, base + 1) << c.index;
    if (c.is_string) {
      ASSERT_EQ(sp->type, SV_STRING) << c.index;
      EXPECT_EQ(sp->subtype, STR_CONSTANT) << c.index;
      // The value refers to the configuration's own text.
      EXPECT_EQ(sp->u.string, config_str[c.index]) << c.index;
      EXPECT_STREQ(sp->u.string, c.text) << c.index;
    } else {
      ASSERT_EQ(sp->type, SV_INT) << c.index;
      EXPECT_EQ(sp->u.number, c.number) << c.index;
    }
    pop_stack();
  }
  // Probes both sides of the valid range: -1 lies just below it, 36 just above, and the smallest
  // int would expose a range check that overflows.
  for (int bad : {-1, 36, 1000, -2147483647 - 1}) {
    push_number(bad);
    st_num_arg = 1;
    bool raised = false;
    try {
      f_get_config();
    } catch (const lpc_error_unwind &) {
      raised = true;
    }
    EXPECT_TRUE(raised) << bad;
    EXPECT_STREQ(last_error_text(), "*Bad argument to get_config()\n") << bad;
    // After the error the argument is still on the stack, so the test has to pop it before the
    // next round.
    ASSERT_EQ(sp, base + 1) << bad;
    pop_stack();
  }
}

TEST(ConfigReader, BundledConfigurationIsComplete) {
  const char *src = std::getenv("TESMO_SOURCE_DIR");
  std::string path = std::string(src ? src : TESMO_SOURCE_DIR) + "/etc/tesmo.cfg";
  std::string messages;
  ASSERT_TRUE(read_config(path.c_str(), nullptr, messages)) << messages;
  // No warning is tolerated, so the bundled file must also give the debug log key.
  EXPECT_EQ(messages, "using config file: " + path + "\n");
  EXPECT_STREQ(config_str[CFG_MUD_LIB_DIR], "mudlib");
  EXPECT_EQ(external_port[0].kind, PORT_TELNET);
  EXPECT_EQ(external_port[0].port, config_int[CFG_PORT_NUMBER]);
  EXPECT_EQ(external_port[1].kind, PORT_BINARY);
  // Every string key is given.
  for (int i = 0; i < NUM_CONFIG_STRS; i++) EXPECT_STRNE(config_str[i], "") << i;
}
