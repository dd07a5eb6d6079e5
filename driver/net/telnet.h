// The input side of a connection that needs no socket: the telnet decoder
// that turns received bytes into commands in the connection's text buffer,
// the rules that find complete commands there, backspace handling, and the
// line splitting of ascii ports.  What the decoder must send back or report
// goes through a table of calls, so the decoder runs alone in tests.
#pragma once

#include "net/comm.h"

// Telnet bytes.
constexpr unsigned char TELNET_IAC = 255;
constexpr unsigned char TELNET_DONT = 254;
constexpr unsigned char TELNET_DO = 253;
constexpr unsigned char TELNET_WONT = 252;
constexpr unsigned char TELNET_WILL = 251;
constexpr unsigned char TELNET_SB = 250;
constexpr unsigned char TELNET_GA = 249;
constexpr unsigned char TELNET_AYT = 246;
constexpr unsigned char TELNET_AO = 245;
constexpr unsigned char TELNET_IP = 244;
constexpr unsigned char TELNET_BRK = 243;
constexpr unsigned char TELNET_DM = 242;
constexpr unsigned char TELNET_SE = 240;
constexpr unsigned char TELOPT_ECHO = 1;
constexpr unsigned char TELOPT_SGA = 3;
constexpr unsigned char TELOPT_TM = 6;
constexpr unsigned char TELOPT_TTYPE = 24;
constexpr unsigned char TELOPT_NAWS = 31;
constexpr unsigned char TELQUAL_SEND = 1;

// The sequences the driver sends (NUL-terminated).
extern const char telnet_do_ttype[];
extern const char telnet_do_naws[];
extern const char telnet_term_query[];
extern const char telnet_do_tm_response[];
extern const char telnet_break_response[];
extern const char telnet_interrupt_response[];
extern const char telnet_abort_response[];
extern const char telnet_ayt_response[];
extern const char telnet_yes_echo[];
extern const char telnet_no_echo[];
extern const char telnet_yes_single[];
extern const char telnet_no_single[];
extern const char telnet_ga[];

// What the decoder asks of its connection.  The three reports call into the
// user object and return false when the connection is gone afterwards (the
// decoder then stops).
struct telnet_io {
  void (*send)(interactive *ip, const char *text);
  void (*flush)(interactive *ip);
  bool (*terminal_type)(interactive *ip, const char *name);
  bool (*window_size)(interactive *ip, int width, int height);
  bool (*suboption)(interactive *ip, const char *data);
};

// Decodes n received bytes into ip->text at ip->text_end (the caller keeps
// room for three stored bytes per input byte).  ip->text_end moves as bytes
// are stored, so a report that raises an error leaves a consistent buffer.
void copy_chars(interactive *ip, const unsigned char *from, int n, const telnet_io &io);

// The telnet read size for the next read, compacting or discarding buffered
// input as needed (a partial line that leaves less than 128 bytes of room
// is thrown away).
int telnet_read_size(interactive *ip);

// Whether a complete command waits in ip->text.
bool cmd_in_buf(const interactive *ip);
// The next command (in ip->text) or null; may compact the buffer.
char *first_cmd_in_buf(interactive *ip);
// Skips the command first_cmd_in_buf returned.
void next_cmd_in_buf(interactive *ip);

// Copies cmd into out (out_size bytes, NUL-terminated) applying backspaces:
// each BS or DEL removes the stored character before it, if any.
void apply_backspaces(const char *cmd, char *out, int out_size);

// Ascii ports: appends up to the free room of ip->text from the received
// bytes and returns how many were taken.
int ascii_append(interactive *ip, const char *from, int n);
// The next complete line of ip->text (its newline replaced by NUL), or null;
// when nothing is left the buffer is reset.  A full buffer with no newline is
// handed out whole as one line.
char *ascii_next_line(interactive *ip);
