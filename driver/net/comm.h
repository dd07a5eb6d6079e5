// User connections: listening ports, accepting, telnet, input and output
// buffering, commands taken from connections, snooping, input_to/get_char.
// The main loop drives this module through the calls below; the rest of the
// driver sends text to users through add_message and tell_object.
//
// A connection belongs to its object: the record is reached through
// ob->interactive_link and holds one reference to the object.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>

struct object;
struct funp;
struct svalue;

constexpr int MAX_TEXT = 2048;          // input buffer of one connection
constexpr int MESSAGE_BUF_SIZE = 4096;  // output ring of one connection
constexpr int SB_SIZE = 100;            // telnet subnegotiation buffer
// Output a connection may have waiting (ring and queue) when the
// configuration does not say.
constexpr int DEFAULT_MAX_PENDING_OUTPUT = 1 << 20;

// Kinds of connection (the kind of port it arrived on).
constexpr int CONN_TELNET = 1;
constexpr int CONN_BINARY = 2;
constexpr int CONN_ASCII = 3;

// iflags.
constexpr int NOECHO = 0x001;           // the pending input line is not echoed
constexpr int NOESC = 0x002;            // the pending input_to may not be escaped with !
constexpr int SINGLE_CHAR = 0x004;      // character mode: every byte is a command
constexpr int WAS_SINGLE_CHAR = 0x008;  // character mode suspended by a ! escape
constexpr int HAS_PROCESS_INPUT = 0x010;
constexpr int HAS_WRITE_PROMPT = 0x020;
constexpr int CLOSING = 0x040;
constexpr int CMD_IN_BUF = 0x080;        // a complete command waits in text
constexpr int NET_DEAD = 0x100;          // a write failed; closed at the next pass
constexpr int NOTIFY_FAIL_FUNC = 0x200;  // default_err_message holds a function pointer
constexpr int USING_TELNET = 0x400;      // the client answered a telnet option

// A pending input_to/get_char: the function (a shared-string name or a
// function pointer) and the object it is called in; one reference to each.
struct input_to_call {
  object *ob;
  union {
    char *name;
    funp *f;
  } function;
  bool is_funp;
};

struct interactive {
  object *ob;
  input_to_call *input_to;
  int connection_type;
  int fd;
  sockaddr_in addr;
  int local_port;
  char *prompt;  // shared string
  char text[MAX_TEXT];
  int text_end;
  int text_start;
  interactive *snoop_on;
  interactive *snoop_by;
  long last_time;
  // The notify-fail message (shared string) or, with NOTIFY_FAIL_FUNC, the
  // function pointer; null when none is set.
  union {
    char *message;
    funp *f;
  } default_err_message;
  void *ed_buffer;
  int message_producer;
  int message_consumer;
  int message_length;
  char message_buf[MESSAGE_BUF_SIZE];
  int iflags;
  svalue *carryover;
  int num_carry;
  int out_of_band;  // send flags of the next write (urgent data)
  int state;        // telnet decoder state 0..7
  int sb_pos;
  char sb_buf[SB_SIZE];
  // Output that did not fit the ring while the client was slow: sent after
  // the ring, in order, from overflow_pos on.
  std::string overflow;
  std::size_t overflow_pos;
  // The connection passed max_pending_output; further text is dropped.
  bool output_dropped;
  int slot;  // index in all_users
};

// The connections by slot (null: free); slots are reused.
extern interactive **all_users;
// User slots allocated; the loop runs at most max_users + 1 commands a pass.
extern int max_users;
extern int num_user;
extern int num_hidden;
extern int total_users;
extern int add_message_calls;
extern long inet_packets;
extern long inet_volume;
// Bytes of output one connection may have waiting before it is closed.
extern int max_pending_output;

// Opens the listening sockets of every configured port (once, from the loop).
void init_user_conn();
// Declares this pass's read and write interest to the loop's poller.
void make_selectmasks();
// Handles what the poller reported: accepts, reads, flushes.
void process_io();
// Runs at most one buffered command of one user; nonzero when it ran one.
int process_user_command();
// Queues text for the object's connection (standard error when it has none).
void add_message(object *ob, const char *text);
// add_message for an object with a connection, otherwise its catch_tell.
void tell_object(object *ob, const char *text);
// Sends what is pending; 0 when the connection failed (it is then NET_DEAD).
int flush_message(interactive *ip);
// Closes the object's connection; `destructed`: the object is going, so no
// net_dead is called.
void remove_interactive(object *ob, int destructed);
// Shutdown's part: close the listening ports, and flush every user's output.
void ipc_remove();
void flush_all_output();

// input_to/get_char: stores the pending call (taking it over) with flags &
// (NOECHO|NOESC|SINGLE_CHAR); 0 when ob has no connection or one is pending.
int set_call(object *ob, input_to_call *call, int flags);
// Gives the connection the n values at args as the carried arguments of its
// pending call (the values are moved, not copied).
void set_carryover(interactive *ip, svalue *args, int n);
// Releases a call record with the references it holds.
void free_input_to_call(input_to_call *c);
// The prompt of command_giver's connection.
void set_prompt(const char *text);
// Snooping and exec.
int new_set_snoop(object *me, object *target);
int replace_interactive(object *to, object *from);
