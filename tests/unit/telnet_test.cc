// The telnet decoder, the command buffer and the ascii line splitter, run on
// a bare connection record with the decoder's calls recorded.
#include "net/telnet.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the decoder asked for, in order: "send:<bytes>", "flush",
// "ttype:<name>", "naws:<w>x<h>", "sub:<data>".
std::vector<std::string> events;

// Stores the text up to its first NUL, since it arrives as a plain C string. The recorders append
// to one list, so a test can compare the order of different calls as well as their contents.
void rec_send(interactive *, const char *text) { events.push_back(std::string("send:") + text); }
void rec_flush(interactive *) { events.push_back("flush"); }
bool rec_ttype(interactive *, const char *name) {
  events.push_back(std::string("ttype:") + name);
  return true;
}
bool rec_naws(interactive *, int w, int h) {
  events.push_back("naws:" + std::to_string(w) + "x" + std::to_string(h));
  return true;
}
bool rec_sub(interactive *, const char *data) {
  events.push_back(std::string("sub:") + data);
  return true;
}
// The initializers are positional: they must stay in the member order of telnet_io.
const telnet_io recorder = {rec_send, rec_flush, rec_ttype, rec_naws, rec_sub};

class TelnetTest : public ::testing::Test {
 protected:
  // Runs before each TEST_F, and the table tests call it again for every row. The event list is
  // global, so without the clear one row's calls would show up in the next row's comparison.
  void SetUp() override {
    events.clear();
    ip = std::make_unique<interactive>();
  }

  // Feeds bytes in reads of at most the read size, as the driver does.
  void feed(const std::string &bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Asked anew for every chunk, and before text_end is used, because telnet_read_size may
      // itself compact or empty the buffer. Long input is therefore split: an empty buffer takes
      // 682 bytes at a time.
      int n = std::min(telnet_read_size(ip.get()), static_cast<int>(bytes.size() - at));
      copy_chars(ip.get(), reinterpret_cast<const unsigned char *>(bytes.data() + at), n, recorder);
      // The terminator sits just past the counted text; text_end does not include it.
      ip->text[ip->text_end] = '\0';
      at += static_cast<std::size_t>(n);
    }
  }

  // Takes every complete command, as the driver does between reads.
  std::vector<std::string> commands() {
    std::vector<std::string> out;
    while (cmd_in_buf(ip.get())) {
      char *cmd = first_cmd_in_buf(ip.get());
      if (!cmd) break;
      char buf[MAX_TEXT];
      // Works on a copy, taken while cmd is still the current command; next_cmd_in_buf then moves
      // past it. Swapping the two steps would read a command already given up.
      apply_backspaces(cmd, buf, MAX_TEXT);
      next_cmd_in_buf(ip.get());
      out.push_back(buf);
    }
    return out;
  }

  std::unique_ptr<interactive> ip;
};

// Builds the string byte by byte so that zero bytes survive; a string made from a C literal would
// stop at the first one.
std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

const std::string IAC = S({255});

struct line_case {
  const char *name;
  std::string input;
  std::vector<std::string> expected;
};

TEST_F(TelnetTest, LinesBecomeCommands) {
  // Literals such as "a\xff" "b" are split because a hex escape takes every hex digit that
  // follows, and b and c are hex digits.
  const line_case cases[] = {
      {"CR LF ends a command", "look\r\n", {"look"}},
      {"a raw LF ends a command", "look\n", {"look"}},
      {"CR alone is dropped", "lo\rok\n", {"look"}},
      {"two commands in one read", "north\nsouth\r\n", {"north", "south"}},
      {"an empty line is an empty command", "\r\n\nsay x\n", {"", "", "say x"}},
      {"IAC IAC is one 255 byte",
       "a" + IAC + IAC + "b\n",
       {"a\xff"
        "b"}},
      {"backspace deletes the character before it", "ab\bc\n", {"ac"}},
      {"DEL deletes too",
       "ab\x7f"
       "c\n",
       {"ac"}},
      {"a backspace at the start is ignored", "\b\bhi\n", {"hi"}},
      {"no LF: nothing yet", "partial", {}},
      {"NUL ends a command", S({'a', 0, 'b', '\n'}), {"a", "b"}},
  };
  for (const line_case &c : cases) {
    SetUp();
    // The whole input goes in before any command is taken, so rows with several lines also check
    // that commands queue up in order.
    feed(c.input);
    EXPECT_EQ(commands(), c.expected) << c.name;
  }
}

TEST_F(TelnetTest, APartialLineWaitsForTheRest) {
  feed("say hel");
  EXPECT_FALSE(cmd_in_buf(ip.get()));
  feed("lo\r\n");
  EXPECT_EQ(commands(), std::vector<std::string>{"say hello"});
  // Taking the last command puts both indices back to 0, so a drained buffer offers its full room
  // again.
  EXPECT_EQ(ip->text_start, 0);
  EXPECT_EQ(ip->text_end, 0);
}

// Also used by the subnegotiation table, whose loop does not check using_telnet.
struct option_case {
  const char *name;
  std::string input;
  std::vector<std::string> events;
  bool using_telnet;
};

TEST_F(TelnetTest, OptionsAndCommandsAreAnswered) {
  // WILL, WONT and DONT (251, 252, 254) set USING_TELNET even when nothing is sent back; the DO
  // rows (253) leave it clear.
  const option_case cases[] = {
      {"AYT", IAC + S({246}), {"send:\n[-Yes-] \n"}, false},
      {"WILL TERMINAL-TYPE asks for it",
       IAC + S({251, 24}),
       {std::string("send:") + telnet_term_query, "flush"},
       true},
      {"WILL of another option", IAC + S({251, 1}), {}, true},
      {"WONT", IAC + S({252, 24}), {}, true},
      {"DONT", IAC + S({254, 1}), {}, true},
      {"DO TIMING-MARK",
       IAC + S({253, 6}),
       {std::string("send:") + telnet_do_tm_response, "flush"},
       false},
      {"DO of another option", IAC + S({253, 3}), {}, false},
      {"BRK", IAC + S({243}), {std::string("send:") + telnet_break_response, "flush"}, false},
      {"IP", IAC + S({244}), {std::string("send:") + telnet_interrupt_response}, false},
      {"AO", IAC + S({245}), {std::string("send:") + telnet_abort_response, "flush"}, false},
      {"an unknown command after IAC is dropped", IAC + S({241}) + "x\n", {}, false},
  };
  for (const option_case &c : cases) {
    SetUp();
    feed(c.input);
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ((ip->iflags & USING_TELNET) != 0, c.using_telnet) << c.name;
    // State 0 means the decoder is back to plain text, so no sequence is left half read.
    EXPECT_EQ(ip->state, 0) << c.name;
  }
}

TEST_F(TelnetTest, AbortOutputMarksTheNextWriteUrgent) {
  feed(IAC + S({245}));
  EXPECT_EQ(ip->out_of_band, MSG_OOB);
}

TEST_F(TelnetTest, SubnegotiationsReportWhatTheyCarry) {
  // Each window dimension is two bytes, high byte first, after doubled IACs are reduced to one.
  // The bytes 1, 255, 255, 0, 50 become 1, 255, 0, 50: width 1 * 256 + 255 = 511, height 50. In
  // the last row the IAC 246 is still answered as AYT, while the unfinished window size reports
  // nothing.
  const option_case cases[] = {
      {"window size", IAC + S({250, 31, 0, 80, 0, 24}) + IAC + S({240}), {"naws:80x24"}, false},
      {"a doubled IAC in the window size",
       IAC + S({250, 31, 1, 255, 255, 0, 50}) + IAC + S({240}),
       {"naws:511x50"},
       false},
      {"terminal type", IAC + S({250, 24, 0}) + "vt100" + IAC + S({240}), {"ttype:vt100"}, false},
      {"another option: the whole buffer, NUL as I",
       IAC + S({250, 42, 0, 'x'}) + IAC + S({240}),
       {"sub:*Ix"},
       false},
      {"IAC and another byte abandon it",
       IAC + S({250, 31, 0}) + IAC + S({246}),
       {"send:\n[-Yes-] \n"},
       false},
  };
  for (const option_case &c : cases) {
    SetUp();
    feed(c.input);
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(ip->state, 0) << c.name;
  }
}

TEST_F(TelnetTest, ALongSubnegotiationKeepsNinetyNineBytes) {
  feed(IAC + S({250, 42}) + std::string(300, 'z') + IAC + S({240}) + "ok\n");
  ASSERT_EQ(events.size(), 1u);
  // The option byte 42, which is '*', counts towards the 99, leaving room for 98 of the 300 z's.
  // The excess is dropped, but the closing IAC 240 is still recognised, so "ok" arrives as a
  // normal command.
  EXPECT_EQ(events[0], "sub:*" + std::string(98, 'z'));
  EXPECT_EQ(commands(), std::vector<std::string>{"ok"});
}

TEST_F(TelnetTest, SequencesSplitAcrossReadsAreDecoded) {
  std::string all =
      "a" + IAC + S({250, 31, 0, 100, 0, 40}) + IAC + S({240}) + "b" + IAC + IAC + "c\r\n";
  // One byte per read puts a break inside every sequence, even between the two bytes of IAC IAC.
  // It passes only if the decoder's progress is kept in the connection record between copy_chars
  // calls.
  for (char c : all) feed(std::string(1, c));
  EXPECT_EQ(events, std::vector<std::string>{"naws:100x40"});
  EXPECT_EQ(commands(), std::vector<std::string>{"ab\xff"
                                                 "c"});
}

TEST_F(TelnetTest, CharacterModeKeepsEveryByte) {
  ip->iflags |= SINGLE_CHAR;
  feed("x");
  ASSERT_TRUE(cmd_in_buf(ip.get()));
  feed("y\r\n");
  // Read directly rather than through commands(), which would apply backspaces. Both reads come
  // back as one command with CR and LF intact, and a single next_cmd_in_buf uses it all up.
  char *cmd = first_cmd_in_buf(ip.get());
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(std::string(cmd), "xy\r\n");
  next_cmd_in_buf(ip.get());
  EXPECT_FALSE(cmd_in_buf(ip.get()));
}

TEST_F(TelnetTest, AnOverlongPartialLineIsThrownAway) {
  // 1680 bytes leave less than 128 bytes of read size: the next read starts
  // from an empty buffer and what follows is a new command.
  feed(std::string(1680, 'a'));
  // Must be checked before telnet_read_size is called again, because that call is what empties the
  // buffer.
  EXPECT_EQ(ip->text_end, 1680);
  EXPECT_EQ(telnet_read_size(ip.get()), 682);
  EXPECT_EQ(ip->text_end, 0);
  feed("look\n");
  EXPECT_EQ(commands(), std::vector<std::string>{"look"});
}

TEST_F(TelnetTest, ReadSizeCompactsBeforeDiscarding) {
  feed(std::string(1660, 'a'));
  feed("\nrest");
  ASSERT_EQ(commands().size(), 1u);
  // The unread "rest" moves to the front instead of being dropped.
  EXPECT_GE(telnet_read_size(ip.get()), 128);
  // Reads from the start of text, so it would show the old a's if "rest" had not been moved by the
  // telnet_read_size call above.
  EXPECT_EQ(std::string(ip->text, static_cast<size_t>(ip->text_end)), "rest");
}

TEST_F(TelnetTest, ABufferFullOfOnePartialCommandIsCut) {
  // Filled by hand, because feed() asks telnet_read_size first and that discards a partial line
  // long before the buffer is full.
  std::memset(ip->text, 'q', MAX_TEXT - 1);
  ip->text_end = MAX_TEXT - 1;
  ip->text[ip->text_end] = '\0';
  char *cmd = first_cmd_in_buf(ip.get());
  ASSERT_NE(cmd, nullptr);
  // Two characters fewer than were put in: the cut shortens the command, and next_cmd_in_buf then
  // leaves nothing behind.
  EXPECT_EQ(std::strlen(cmd), static_cast<size_t>(MAX_TEXT - 3));
  next_cmd_in_buf(ip.get());
  EXPECT_EQ(ip->text_end, 0);
}

TEST(AsciiLines, LinesPartialsAndAFullBuffer) {
  auto ip = std::make_unique<interactive>();
  std::string in = "one\ntwo\nthr";
  ascii_append(ip.get(), in.data(), static_cast<int>(in.size()));
  std::vector<std::string> lines;
  while (char *l = ascii_next_line(ip.get())) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  // The null that ended the loop left the partial line at the front of the buffer, where the next
  // append continues it: "thr" plus "ee\n" gives "three".
  EXPECT_EQ(std::string(ip->text, static_cast<size_t>(ip->text_end)), "thr");
  ascii_append(ip.get(), "ee\n", 3);
  lines.clear();
  while (char *l = ascii_next_line(ip.get())) lines.push_back(l);
  EXPECT_EQ(lines, std::vector<std::string>{"three"});
  EXPECT_EQ(ip->text_end, 0);

  // No newline in a full buffer: the buffer is handed out as a line and the
  // bytes that did not fit stay for the next round.
  std::string big(3000, 'x');
  // The return value is the number of bytes accepted, so the caller has to offer the remainder
  // again. One slot of MAX_TEXT is left for the terminator.
  int taken = ascii_append(ip.get(), big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(taken, MAX_TEXT - 1);
  char *l = ascii_next_line(ip.get());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::strlen(l), static_cast<size_t>(MAX_TEXT - 1));
  EXPECT_EQ(ascii_next_line(ip.get()), nullptr);
  EXPECT_EQ(ip->text_end, 0);
}

}  // namespace
