// User connections.  Listening ports are opened once; each accepted socket
// becomes an `interactive` record, first attached to the master (which names
// the object it belongs to) and then to that object.  Input is read only
// while no command of that user waits, so one command per user per pass is
// also the flow control.  Output goes through a 4096-byte ring that is
// flushed when full and after every prompt; what a slow client cannot take
// yet waits in a per-connection queue, up to max_pending_output bytes, past
// which the connection is closed as net-dead (never cut short silently).
//
// A closed record is not freed at once: it stays readable, marked CLOSING
// and detached, until the next pass begins, so code that held it across a
// call into LPC can see that it went away.
#include "net/comm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/config.h"
#include "base/debug.h"
#include "base/error.h"
#include "base/fatal.h"
#include "base/xalloc.h"
#include "interpreter/function.h"
#include "interpreter/interpret.h"
#include "net/addr_server.h"
#include "net/comm_hooks.h"
#include "net/poller.h"
#include "net/socket_efuns.h"
#include "net/telnet.h"
#include "objects/backend.h"
#include "objects/command.h"
#include "objects/object.h"
#include "values/buffer.h"

interactive **all_users;
int max_users;
int num_user;
int num_hidden;
int total_users;
int add_message_calls;
long inet_packets;
long inet_volume;
int max_pending_output = DEFAULT_MAX_PENDING_OUTPUT;

namespace {

constexpr int LISTEN_BACKLOG = 128;
constexpr int USER_SLOTS_STEP = 10;
// Connections accepted from one listening socket per pass.
constexpr int ACCEPTS_PER_PASS = 64;
// A queue whose sent part is this large is compacted.
constexpr std::size_t OVERFLOW_COMPACT = 64 * 1024;

// Records closed since the pass began; freed at the start of the next.
// Never destroyed: a record closed in the pass that ends the process stays
// reachable through it until the exit.
std::vector<interactive *> &closed_records = *new std::vector<interactive *>;
// Readable when a connection became net-dead, so that the loop's wait
// returns and the connection is closed in this pass rather than later.
int wake_fd = -1;
// Held open so that a connection can still be accepted (and refused) when
// the process has no descriptor left.
int reserve_fd = -1;
volatile sig_atomic_t sigpipe_seen;
// Round-robin position of get_user_command (moves downwards).
int user_cursor = -1;
// One byte per user slot, set whenever the connection may need more than
// reading: a command waits, output is pending, or it is net-dead.  The
// passes look only at these slots (and at what the poller reported), so
// thousands of idle connections cost nothing per pass.  A byte set without
// need is harmless; make_selectmasks clears it once the connection is idle.
std::vector<unsigned char> slot_busy;
// The connection of each descriptor, for the poller's ready list.
std::vector<interactive *> fd_users;
// The command being run; get_user_command fills it.
char command_buf[MAX_TEXT];

template <typename T>
struct keep {
  T &ref;
  T old;
  explicit keep(T &r) : ref(r), old(r) {}
  ~keep() { ref = old; }
};

bool connected(const interactive *ip) { return ip->ob && !(ip->iflags & CLOSING); }

void mark_busy(const interactive *ip) { slot_busy[static_cast<std::size_t>(ip->slot)] = 1; }

void wake_loop() {
  if (wake_fd < 0) return;
  uint64_t one = 1;
  ssize_t r = write(wake_fd, &one, sizeof one);
  (void)r;
}

const char *dotted(const interactive *ip) { return inet_ntoa(ip->addr.sin_addr); }

std::size_t pending_output(const interactive *ip) {
  return static_cast<std::size_t>(ip->message_length) + ip->overflow.size() - ip->overflow_pos;
}

// ------------------------------------------------------------------ output

// Copies as much of n bytes as fits into the ring; returns how many.
int ring_put(interactive *ip, const char *p, int n) {
  int room = MESSAGE_BUF_SIZE - ip->message_length;
  if (n > room) n = room;
  int first = MESSAGE_BUF_SIZE - ip->message_producer;
  if (first > n) first = n;
  std::memcpy(ip->message_buf + ip->message_producer, p, static_cast<std::size_t>(first));
  if (n > first) std::memcpy(ip->message_buf, p + first, static_cast<std::size_t>(n - first));
  ip->message_producer = (ip->message_producer + n) % MESSAGE_BUF_SIZE;
  ip->message_length += n;
  return n;
}

// The queue's part: text from p to end, LF turned into CR LF.  Past the
// limit the connection is marked net-dead instead.
void queue_text(interactive *ip, const char *p, const char *end) {
  std::size_t add = static_cast<std::size_t>(end - p);
  for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\n', end - q))); q++)
    add++;
  if (pending_output(ip) + add > static_cast<std::size_t>(max_pending_output)) {
    ip->iflags |= NET_DEAD;
    mark_busy(ip);
    ip->output_dropped = true;
    ip->overflow.clear();
    ip->overflow.shrink_to_fit();
    ip->overflow_pos = 0;
    debug_message("Pending output of /%s passed %d bytes; closing the connection.\n", ip->ob->name,
                  max_pending_output);
    wake_loop();
    return;
  }
  if (ip->overflow_pos >= OVERFLOW_COMPACT && ip->overflow_pos * 2 >= ip->overflow.size()) {
    ip->overflow.erase(0, ip->overflow_pos);
    ip->overflow_pos = 0;
  }
  while (p < end) {
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
    const char *stop = nl ? nl : end;
    ip->overflow.append(p, static_cast<std::size_t>(stop - p));
    if (!nl) break;
    ip->overflow.append("\r\n", 2);
    p = nl + 1;
  }
}

// Makes room for `need` bytes in a full ring by flushing.  False when the
// flush failed (the text is then not sent).
bool flush_for_room(interactive *ip, int need, bool *room) {
  if (!flush_message(ip)) {
    debug_message("Broken connection during add_message.\n");
    return false;
  }
  *room = MESSAGE_BUF_SIZE - ip->message_length >= need;
  return true;
}

// Adds len bytes of text to the connection's output with LF turned into
// CR LF: into the ring while it has room (flushing it when full), then into
// the queue.  Once the queue holds anything, everything goes there, in order.
void output_text(interactive *ip, const char *text, std::size_t len) {
  mark_busy(ip);
  const char *p = text;
  const char *end = text + len;
  while (p < end) {
    if (ip->overflow.size() > ip->overflow_pos) {
      queue_text(ip, p, end);
      return;
    }
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
    const char *stop = nl ? nl : end;
    while (p < stop) {
      p += ring_put(ip, p, static_cast<int>(stop - p));
      if (p < stop) {
        bool room;
        if (!flush_for_room(ip, 1, &room)) return;
        if (!room) {
          queue_text(ip, p, end);
          return;
        }
      }
    }
    if (!nl) break;
    // A CR LF pair goes in whole.
    if (MESSAGE_BUF_SIZE - ip->message_length < 2) {
      bool room;
      if (!flush_for_room(ip, 2, &room)) return;
      if (!room) {
        queue_text(ip, p, end);
        return;
      }
    }
    ring_put(ip, "\r\n", 2);
    p = nl + 1;
  }
}

// Driver-made bytes (telnet replies, go-ahead): no shadow or snooper sees them.
void send_raw(interactive *ip, const char *text) {
  if (!connected(ip) || (ip->iflags & NET_DEAD)) return;
  output_text(ip, text, std::strlen(text));
}

// A shadow of ob (never ob itself) that has catch_tell takes the text.
bool shadow_caught(object *ob, const char *text) {
  object *start = ob;
  while (start->shadowed) start = start->shadowed;
  for (object *s = ob->shadowed; s; s = s->shadowed) {
    if (s == current_object) {
      start = s->shadowing;
      break;
    }
  }
  for (object *s = start; s && s != ob; s = s->shadowing) {
    copy_and_push_string(text);
    if (apply_unshadowed("catch_tell", s, 1, CALLER_DRIVER)) return true;
  }
  return false;
}

void receive_snoop(interactive *snooper, const char *text) {
  object *ob = snooper->ob;
  if (!ob || (ob->flags & O_DESTRUCTED)) return;
  copy_and_push_string(text);
  apply("receive_snoop", ob, 1, CALLER_DRIVER);
}

// ------------------------------------------------------------ telnet glue

bool report_terminal_type(interactive *ip, const char *name) {
  copy_and_push_string(name);
  apply("terminal_type", ip->ob, 1, CALLER_DRIVER);
  return connected(ip);
}

bool report_window_size(interactive *ip, int width, int height) {
  push_number(width);
  push_number(height);
  apply("window_size", ip->ob, 2, CALLER_DRIVER);
  return connected(ip);
}

bool report_suboption(interactive *ip, const char *data) {
  copy_and_push_string(data);
  apply("telnet_suboption", ip->ob, 1, CALLER_DRIVER);
  return connected(ip);
}

void telnet_flush(interactive *ip) {
  if (connected(ip) && !(ip->iflags & NET_DEAD)) flush_message(ip);
}

const telnet_io comm_telnet_io = {send_raw, telnet_flush, report_terminal_type, report_window_size,
                                  report_suboption};

// ---------------------------------------------------------------- records

void free_input_to(interactive *ip) {
  if (input_to_call *c = ip->input_to) {
    ip->input_to = nullptr;
    free_input_to_call(c);
  }
  if (ip->carryover) {
    svalue *v = ip->carryover;
    int n = ip->num_carry;
    ip->carryover = nullptr;
    ip->num_carry = 0;
    free_some_svalues(v, n);
  }
}

void free_closed_records() {
  for (interactive *ip : closed_records) delete ip;
  closed_records.clear();
}

int take_user_slot() {
  for (int i = 0; i < max_users; i++)
    if (!all_users[i]) return i;
  int old = max_users;
  max_users += USER_SLOTS_STEP;
  all_users = static_cast<interactive **>(
      std::realloc(all_users, sizeof(interactive *) * static_cast<std::size_t>(max_users)));
  if (!all_users) fatal("Out of memory for the user table.\n");
  for (int i = old; i < max_users; i++) all_users[i] = nullptr;
  slot_busy.resize(static_cast<std::size_t>(max_users), 0);
  return old;
}

// ------------------------------------------------------------- listening

void raise_descriptor_limit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
  rlim_t wanted = rl.rlim_max;
  rl.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &rl) == 0) return;
  // An unlimited hard limit is not a valid soft one for descriptors.
  for (rlim_t try_cur : {static_cast<rlim_t>(1 << 20), static_cast<rlim_t>(1 << 16)}) {
    if (try_cur >= wanted) continue;
    rl.rlim_cur = try_cur;
    if (setrlimit(RLIMIT_NOFILE, &rl) == 0) return;
  }
}

void sigpipe_handler(int) { sigpipe_seen = 1; }

[[noreturn]] void listen_failure(const char *what, int status) {
  debug_perror(what, nullptr);
  std::exit(status);
}

void open_reserve_fd() {
  if (reserve_fd < 0) reserve_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// The process has no descriptor left: take the waiting connection with the
// reserve descriptor and close it at once, so that the listening socket
// does not stay readable for ever.
void refuse_connection(int listen_fd) {
  if (reserve_fd >= 0) {
    close(reserve_fd);
    reserve_fd = -1;
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int fd = accept(listen_fd, reinterpret_cast<sockaddr *>(&addr), &len);
  if (fd >= 0) close(fd);
  if (fd >= 0)
    debug_message("new_user_handler: no descriptor left; connection from %s refused.\n",
                  inet_ntoa(addr.sin_addr));
  else
    debug_message("new_user_handler: no descriptor left; a connection was refused.\n");
  open_reserve_fd();
}

void call_logon(object *ob) { apply("logon", ob, 0, CALLER_DRIVER); }

// A new connection on the listening socket of port slot `slot`.  Returns
// false when nothing more is waiting.
bool new_user_handler(int slot) {
  port_def &port = external_port[slot];
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  int fd =
      accept4(port.fd, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd == -1) {
    if (errno == EMFILE || errno == ENFILE) {
      refuse_connection(port.fd);
      return true;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
      debug_perror("new_user_handler: accept", nullptr);
    return errno == ECONNABORTED || errno == EINTR;
  }
  if (!master_ob) {
    close(fd);
    return true;
  }

  int s = take_user_slot();
  interactive *ip = new interactive();
  ip->ob = master_ob;
  ip->connection_type = port.kind;
  ip->fd = fd;
  ip->addr = addr;
  ip->local_port = port.port;
  ip->last_time = current_time;
  ip->prompt = make_shared_string("> ");
  ip->slot = s;
  all_users[s] = ip;
  mark_busy(ip);
  if (static_cast<std::size_t>(fd) >= fd_users.size())
    fd_users.resize(static_cast<std::size_t>(fd) + 1, nullptr);
  fd_users[static_cast<std::size_t>(fd)] = ip;
  master_ob->interactive_link = ip;
  master_ob->flags |= O_ONCE_INTERACTIVE;
  ref_record(master_ob);
  num_user++;
  total_users++;

  keep<object *> giver(command_giver);
  command_giver = master_ob;
  push_number(port.port);
  svalue *ret = safe_apply_master_ob("connect", 1);
  object *ob = ret && ret != APPLY_NO_MASTER && ret->type == SV_OBJECT ? ret->u.ob : nullptr;
  // The object must be free to take a connection: not the master, not one
  // that has a connection already.
  if (ob && (ob->flags & O_DESTRUCTED || ob == master_ob || ob->interactive_link)) ob = nullptr;
  if (!ob || master_ob->interactive_link != ip) {
    if (master_ob->interactive_link == ip) remove_interactive(master_ob, 0);
    debug_message("Connection from %s aborted.\n", inet_ntoa(addr.sin_addr));
    return true;
  }
  ob->interactive_link = ip;
  ip->ob = ob;
  ob->flags |= O_ONCE_INTERACTIVE;
  if (ob->flags & O_HIDDEN) num_hidden++;
  ip->iflags |= HAS_PROCESS_INPUT | HAS_WRITE_PROMPT;
  master_ob->flags &= static_cast<uint16_t>(~O_ONCE_INTERACTIVE);
  master_ob->interactive_link = nullptr;
  free_object(master_ob, "reconnect");
  ref_record(ob);
  command_giver = ob;
  if (addr_server_fd >= 0) query_addr_name(dotted(ip));
  if (ip->connection_type == CONN_TELNET) {
    send_raw(ip, telnet_do_ttype);
    send_raw(ip, telnet_do_naws);
  }
  call_logon(ob);
  return true;
}

// --------------------------------------------------------------- reading

void call_process_input_line(interactive *ip, const char *line) {
  copy_and_push_string(line);
  apply("process_input", ip->ob, 1, CALLER_DRIVER);
}

void get_user_data(interactive *ip) {
  char buf[MAX_TEXT];
  int num_bytes;
  if (ip->connection_type == CONN_TELNET)
    num_bytes = telnet_read_size(ip);
  else if (ip->connection_type == CONN_ASCII)
    num_bytes = MAX_TEXT - 1 - ip->text_end;
  else
    num_bytes = MAX_TEXT - 1;
  ssize_t n = read(ip->fd, buf, static_cast<std::size_t>(num_bytes));
  if (n == -1) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    debug_message("get_user_data: read on fd %d\n", ip->fd);
    debug_perror("get_user_data: read", nullptr);
    remove_interactive(ip->ob, 0);
    return;
  }
  if (n == 0) {
    if (ip->iflags & CLOSING) debug_message("get_user_data: tried to read from closing fd.\n");
    remove_interactive(ip->ob, 0);
    return;
  }
  // The user object is this_player() for what its input makes the driver
  // call.
  keep<object *> giver(command_giver);
  command_giver = ip->ob;
  switch (ip->connection_type) {
    case CONN_TELNET: {
      copy_chars(ip, reinterpret_cast<unsigned char *>(buf), static_cast<int>(n), comm_telnet_io);
      if (!connected(ip)) return;
      ip->text[ip->text_end] = '\0';
      if (ip->snoop_by && !(ip->iflags & NOECHO)) {
        std::string raw(buf, static_cast<std::size_t>(n));
        receive_snoop(ip->snoop_by, raw.c_str());
        if (!connected(ip)) return;
      }
      if (cmd_in_buf(ip)) {
        ip->iflags |= CMD_IN_BUF;
        mark_busy(ip);
      }
      break;
    }
    case CONN_BINARY: {
      buffer *b = allocate_buffer(static_cast<int>(n));
      std::memcpy(b->item, buf, static_cast<std::size_t>(n));
      push_refed_buffer(b);
      apply("process_input", ip->ob, 1, CALLER_DRIVER);
      break;
    }
    default: {
      ascii_append(ip, buf, static_cast<int>(n));
      while (connected(ip)) {
        char *line = ascii_next_line(ip);
        if (!line) break;
        if (!(ip->ob->flags & O_DESTRUCTED)) call_process_input_line(ip, line);
      }
      break;
    }
  }
}

// ---------------------------------------------------------------- commands

// The next command of the next user with one, round-robin; null when no
// user has one.  The command is in command_buf with backspaces applied,
// and command_giver is its user.
interactive *get_user_command() {
  for (int i = 0; i < max_users; i++) {
    if (user_cursor < 0 || user_cursor >= max_users) user_cursor = max_users - 1;
    if (!slot_busy[static_cast<std::size_t>(user_cursor)]) {
      user_cursor--;
      continue;
    }
    interactive *ip = all_users[user_cursor];
    if (ip && connected(ip) && !(ip->iflags & NET_DEAD)) {
      if (pending_output(ip) > 0) flush_message(ip);
      if (connected(ip) && !(ip->iflags & NET_DEAD)) {
        if (ip->iflags & CMD_IN_BUF) {
          if (char *cmd = first_cmd_in_buf(ip)) {
            command_giver = ip->ob;
            apply_backspaces(cmd, command_buf, MAX_TEXT);
            next_cmd_in_buf(ip);
            if (!cmd_in_buf(ip)) ip->iflags &= ~CMD_IN_BUF;
            user_cursor--;
            if (ip->iflags & NOECHO) {
              send_raw(ip, telnet_no_echo);
              ip->iflags &= ~NOECHO;
            }
            ip->last_time = current_time;
            return ip;
          }
        }
        ip->iflags &= ~CMD_IN_BUF;
      }
    }
    user_cursor--;
  }
  return nullptr;
}

bool still_has(const object *ob, const interactive *ip) {
  return !(ob->flags & O_DESTRUCTED) && ob->interactive_link == ip && connected(ip);
}

void parse_line(object *ob, char *text) {
  command_giver = ob;
  user_parser(text);
}

// A line as a normal command: process_input first, then the parser.
void run_command(interactive *ip, char *text) {
  object *ob = ip->ob;
  if (ip->iflags & HAS_PROCESS_INPUT) {
    copy_and_push_string(text);
    svalue *ret = apply("process_input", ob, 1, CALLER_DRIVER);
    if (!still_has(ob, ip)) return;
    if (!ret) {
      ip->iflags &= ~HAS_PROCESS_INPUT;
    } else if (ret->type == SV_STRING) {
      static char replaced[MAX_TEXT];
      std::strncpy(replaced, ret->u.string, MAX_TEXT - 1);
      replaced[MAX_TEXT - 1] = '\0';
      parse_line(ob, replaced);
      return;
    } else if (ret->type == SV_INT && ret->u.number != 0) {
      return;
    }
  }
  parse_line(ob, text);
}

struct input_to_release {
  input_to_call *call;
  ~input_to_release() { free_input_to_call(call); }
};

// Hands the line to the pending input_to/get_char; 0 when there is none
// (the line is then an ordinary command).
int call_function_interactive(interactive *ip, const char *line) {
  ip->iflags &= ~NOESC;
  input_to_call *c = ip->input_to;
  if (!c) return 0;
  if (c->ob->flags & O_DESTRUCTED) {
    free_input_to(ip);
    return 0;
  }
  // The call record (and the function it holds) lives until the call ends.
  input_to_release hold{c};
  ip->input_to = nullptr;
  svalue *args = ip->carryover;
  int n = ip->num_carry;
  ip->carryover = nullptr;
  ip->num_carry = 0;
  if (ip->iflags & SINGLE_CHAR) {
    ip->iflags &= ~SINGLE_CHAR;
    send_raw(ip, telnet_no_single);
  }
  if (!c->is_funp && c->function.name[0] == '#') {
    if (args) free_some_svalues(args, n);
    error("Illegal function name.\n");
  }
  copy_and_push_string(line);
  if (args) {
    transfer_push_some_svalues(args, n);
    std::free(args);
  }
  if (c->is_funp)
    call_function_pointer(c->function.f, n + 1);
  else
    apply(c->function.name, c->ob, n + 1, CALLER_DRIVER);
  return 1;
}

void print_prompt(interactive *ip) {
  object *ob = ip->ob;
  if (!ip->input_to) {
    if (!(ip->iflags & HAS_WRITE_PROMPT) || ip->ed_buffer) {
      tell_object(ob, ip->prompt);
    } else {
      svalue *r = apply("write_prompt", ob, 0, CALLER_DRIVER);
      if (!r && still_has(ob, ip)) {
        ip->iflags &= ~HAS_WRITE_PROMPT;
        tell_object(ob, ip->prompt);
      }
    }
  }
  if (still_has(ob, ip)) {
    if (ip->iflags & USING_TELNET) send_raw(ip, telnet_ga);
    if (!(ip->iflags & NET_DEAD)) flush_message(ip);
  }
}

}  // namespace

// ------------------------------------------------------------------ entry points

void free_input_to_call(input_to_call *c) {
  if (!c) return;
  if (c->is_funp)
    free_funp(c->function.f);
  else if (c->function.name)
    free_string(c->function.name);
  if (c->ob) free_object(c->ob, "input_to");
  delete c;
}

void init_user_conn() {
  raise_descriptor_limit();
  max_pending_output =
      config_max_pending_output > 0 ? config_max_pending_output : DEFAULT_MAX_PENDING_OUTPUT;
  for (port_def &port : external_port) {
    if (!port.port) continue;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) listen_failure("init_user_conn: socket", 1);
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == -1)
      listen_failure("init_user_conn: setsockopt", 2);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
    sin.sin_port = htons(static_cast<uint16_t>(port.port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == -1)
      listen_failure("init_user_conn: bind", 3);
    socklen_t len = sizeof sin;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len) == -1)
      listen_failure("init_user_conn: getsockname", 4);
    int fl = fcntl(fd, F_GETFL);
    if (fl == -1 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) == -1)
      listen_failure("init_user_conn: set_socket_nonblocking 1", 8);
    if (listen(fd, LISTEN_BACKLOG) == -1) listen_failure("init_user_conn: listen", 10);
    port.fd = fd;
    poller_set(fd, true, false);
  }
  struct sigaction sa {};
  sa.sa_handler = sigpipe_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGPIPE, &sa, nullptr) == -1) listen_failure("init_user_conn: signal SIGPIPE", 5);
  if (wake_fd < 0) {
    wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd >= 0) poller_set(wake_fd, true, false);
  }
  open_reserve_fd();
}

void make_selectmasks() {
  free_closed_records();
  bool commands_wait = false;
  for (int i = 0; i < max_users; i++) {
    if (!slot_busy[static_cast<std::size_t>(i)]) continue;
    interactive *ip = all_users[i];
    if (!ip) {
      slot_busy[static_cast<std::size_t>(i)] = 0;
      continue;
    }
    bool dead = ip->iflags & (CLOSING | NET_DEAD);
    bool waiting = ip->iflags & CMD_IN_BUF;
    bool pending = pending_output(ip) > 0;
    if (!dead && waiting) commands_wait = true;
    poller_set(ip->fd, !dead && !waiting, !dead && pending);
    if (!dead && !waiting && !pending) slot_busy[static_cast<std::size_t>(i)] = 0;
  }
  // A command already buffered must not wait for the next timer tick: the
  // wait then ends at once.
  if (commands_wait) wake_loop();
  if (addr_server_fd >= 0) poller_set(addr_server_fd, true, false);
  socket_make_selectmasks();
}

void process_io() {
  if (sigpipe_seen) {
    sigpipe_seen = 0;
    debug_message("SIGPIPE received.\n");
  }
  if (wake_fd >= 0 && poller_readable(wake_fd)) {
    uint64_t count;
    ssize_t r = read(wake_fd, &count, sizeof count);
    (void)r;
  }
  for (int slot = 0; slot < NUM_EXTERNAL_PORTS; slot++) {
    if (external_port[slot].fd < 0 || !poller_readable(external_port[slot].fd)) continue;
    for (int k = 0; k < ACCEPTS_PER_PASS && new_user_handler(slot); k++) {
    }
  }
  // A net-dead connection goes even when a command of it waits, or it
  // would never be read from again and never closed.
  for (int i = 0; i < max_users; i++) {
    if (!slot_busy[static_cast<std::size_t>(i)]) continue;
    interactive *ip = all_users[i];
    if (ip && (ip->iflags & NET_DEAD) && !(ip->iflags & CLOSING)) remove_interactive(ip->ob, 0);
  }
  int count;
  const int *ready = poller_ready_fds(&count);
  // The list is copied: reading calls into LPC, which may wait on nothing
  // but may open and close descriptors.
  std::vector<int> fds(ready, ready + count);
  for (int fd : fds) {
    if (fd < 0 || static_cast<std::size_t>(fd) >= fd_users.size()) continue;
    interactive *ip = fd_users[static_cast<std::size_t>(fd)];
    if (!ip || (ip->iflags & (CLOSING | CMD_IN_BUF | NET_DEAD))) continue;
    if (poller_readable(fd)) get_user_data(ip);
    if (connected(ip) && !(ip->iflags & NET_DEAD) && poller_writable(fd)) flush_message(ip);
  }
  socket_process_io();
  if (addr_server_fd >= 0 && poller_readable(addr_server_fd)) hname_handler();
}

int process_user_command() {
  keep<object *> object_kept(current_object);
  keep<object *> giver_kept(command_giver);
  interactive *ip = get_user_command();
  if (!ip) return 0;
  object *ob = command_giver;
  for (char *p = command_buf; *p; p++)
    if (*p == '\x1b') *p = ' ';
  if (!still_has(ob, ip)) return 1;
  current_interactive = ob;
  current_object = nullptr;
  clear_notify(ip);
  update_load_av();
  if (command_buf[0] == '!' && (ip->ed_buffer || (ip->input_to && !(ip->iflags & NOESC)))) {
    if (ip->iflags & SINGLE_CHAR) {
      ip->iflags |= WAS_SINGLE_CHAR;
      ip->iflags &= ~SINGLE_CHAR;
      send_raw(ip, telnet_no_single);
    } else {
      if (ip->iflags & WAS_SINGLE_CHAR) {
        ip->iflags &= ~WAS_SINGLE_CHAR;
        ip->iflags |= SINGLE_CHAR;
        send_raw(ip, telnet_yes_single);
        if (!still_has(ob, ip)) return 1;
      }
      run_command(ip, command_buf + 1);
    }
  } else if (ip->ed_buffer) {
    ed_cmd(command_buf);
  } else if (!call_function_interactive(ip, command_buf)) {
    run_command(ip, command_buf);
  }
  if (still_has(ob, ip)) print_prompt(ip);
  return 1;
}

void add_message(object *ob, const char *text) {
  interactive *ip = ob ? ob->interactive_link : nullptr;
  if (!ob || (ob->flags & O_DESTRUCTED) || !ip || (ip->iflags & (CLOSING | NET_DEAD))) {
    // A connection closed for passing its output limit has said so once.
    if (ip && ip->output_dropped) return;
    std::fprintf(stderr, "]%s", text);
    std::fflush(stderr);
    return;
  }
  if (ob->shadowed && shadow_caught(ob, text)) return;
  if (!connected(ip) || ob->interactive_link != ip) return;
  output_text(ip, text, std::strlen(text));
  if (ip->snoop_by) receive_snoop(ip->snoop_by, text);
  add_message_calls++;
}

void tell_object(object *ob, const char *text) {
  if (!ob || (ob->flags & O_DESTRUCTED)) return;
  if (ob->interactive_link) {
    add_message(ob, text);
    return;
  }
  copy_and_push_string(text);
  apply("catch_tell", ob, 1, CALLER_DRIVER);
}

int flush_message(interactive *ip) {
  if (!ip || (ip->iflags & CLOSING)) {
    debug_message("flush_message: invalid target!\n");
    return 0;
  }
  if (ip->iflags & NET_DEAD) return 0;
  for (;;) {
    const char *data;
    std::size_t len;
    bool from_ring = ip->message_length > 0;
    if (from_ring) {
      data = ip->message_buf + ip->message_consumer;
      len = ip->message_producer > ip->message_consumer
                ? static_cast<std::size_t>(ip->message_producer - ip->message_consumer)
                : static_cast<std::size_t>(MESSAGE_BUF_SIZE - ip->message_consumer);
    } else if (ip->overflow.size() > ip->overflow_pos) {
      data = ip->overflow.data() + ip->overflow_pos;
      len = ip->overflow.size() - ip->overflow_pos;
    } else {
      break;
    }
    ssize_t n = send(ip->fd, data, len, ip->out_of_band | MSG_NOSIGNAL);
    if (n == -1) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
      debug_perror("flush_message: write", nullptr);
      ip->iflags |= NET_DEAD;
      mark_busy(ip);
      wake_loop();
      return 0;
    }
    ip->out_of_band = 0;
    inet_packets++;
    inet_volume += n;
    if (from_ring) {
      ip->message_consumer = (ip->message_consumer + static_cast<int>(n)) % MESSAGE_BUF_SIZE;
      ip->message_length -= static_cast<int>(n);
      if (ip->message_length == 0) ip->message_producer = ip->message_consumer = 0;
    } else {
      ip->overflow_pos += static_cast<std::size_t>(n);
      if (ip->overflow_pos == ip->overflow.size()) {
        ip->overflow.clear();
        ip->overflow_pos = 0;
        if (ip->overflow.capacity() > OVERFLOW_COMPACT) ip->overflow.shrink_to_fit();
      }
    }
  }
  return 1;
}

void remove_interactive(object *ob, int destructed) {
  interactive *ip = ob->interactive_link;
  if (!ip || (ip->iflags & CLOSING)) {
    if (!destructed) debug_message("Double call to remove_interactive()\n");
    return;
  }
  if (!(ip->iflags & NET_DEAD)) flush_message(ip);
  ip->iflags |= CLOSING;
  if (ip->ed_buffer) save_ed_buffer(ob);
  if (!destructed) {
    keep<object *> giver(command_giver);
    command_giver = ob;
    safe_apply("net_dead", ob, 0, CALLER_DRIVER);
    // net_dead may have moved the connection to another object.
    ob = ip->ob;
  }
  if (ip->snoop_by) {
    ip->snoop_by->snoop_on = nullptr;
    ip->snoop_by = nullptr;
  }
  if (ip->snoop_on) {
    ip->snoop_on->snoop_by = nullptr;
    ip->snoop_on = nullptr;
  }
  poller_remove(ip->fd);
  fd_users[static_cast<std::size_t>(ip->fd)] = nullptr;
  if (close(ip->fd) == -1) debug_perror("remove_interactive: close", nullptr);
  ip->fd = -1;
  if (ob->flags & O_HIDDEN) num_hidden--;
  num_user--;
  clear_notify(ip);
  free_input_to(ip);
  if (ip->prompt) {
    free_string(ip->prompt);
    ip->prompt = nullptr;
  }
  ip->overflow.clear();
  ip->overflow.shrink_to_fit();
  ip->message_length = 0;
  all_users[ip->slot] = nullptr;
  ob->interactive_link = nullptr;
  ip->ob = nullptr;
  closed_records.push_back(ip);
  free_object(ob, "remove_interactive");
}

void ipc_remove() {
  for (port_def &p : external_port) {
    if (p.fd < 0) continue;
    poller_remove(p.fd);
    if (close(p.fd) == -1) debug_perror("ipc_remove: close", nullptr);
    p.fd = -1;
  }
  debug_message("closed external ports\n");
}

void flush_all_output() {
  for (int i = 0; i < max_users; i++) {
    interactive *ip = all_users[i];
    if (ip && !(ip->iflags & CLOSING)) flush_message(ip);
  }
}

int set_call(object *ob, input_to_call *call, int flags) {
  if (!ob || !call) return 0;
  interactive *ip = ob->interactive_link;
  if (!ip || !connected(ip) || ip->input_to) return 0;
  ip->input_to = call;
  ip->iflags |= flags & (NOECHO | NOESC | SINGLE_CHAR);
  if (flags & NOECHO) send_raw(ip, telnet_yes_echo);
  if (flags & SINGLE_CHAR) send_raw(ip, telnet_yes_single);
  return 1;
}

void set_carryover(interactive *ip, svalue *args, int n) {
  if (n <= 0) return;
  ip->carryover = static_cast<svalue *>(xalloc(sizeof(svalue) * static_cast<std::size_t>(n)));
  std::memcpy(static_cast<void *>(ip->carryover), args,
              sizeof(svalue) * static_cast<std::size_t>(n));
  ip->num_carry = n;
}

void set_prompt(const char *text) {
  if (!command_giver || !command_giver->interactive_link) return;
  interactive *ip = command_giver->interactive_link;
  if (ip->prompt) free_string(ip->prompt);
  ip->prompt = make_shared_string(text);
}

int new_set_snoop(object *me, object *target) {
  if ((me->flags & O_DESTRUCTED) || (target && (target->flags & O_DESTRUCTED))) return 0;
  interactive *on = me->interactive_link;
  if (!on) error("First argument of snoop() is not interactive!\n");
  if (!target) {
    if (on->snoop_on) {
      on->snoop_on->snoop_by = nullptr;
      on->snoop_on = nullptr;
    }
    return 1;
  }
  interactive *by = target->interactive_link;
  if (!by) error("Second argument of snoop() is not interactive!\n");
  for (interactive *x = by; x; x = x->snoop_on)
    if (x == on) return 0;
  if (on->snoop_on) {
    on->snoop_on->snoop_by = nullptr;
    on->snoop_on = nullptr;
  }
  if (by->snoop_by) {
    by->snoop_by->snoop_on = nullptr;
    by->snoop_by = nullptr;
  }
  on->snoop_on = by;
  by->snoop_by = on;
  return 1;
}

int replace_interactive(object *to, object *from) {
  if (to->interactive_link) error("Bad argument 1 to exec()\n");
  if (!from->interactive_link) error("Bad argument 2 to exec()\n");
  bool to_hidden = to->flags & O_HIDDEN;
  bool from_hidden = from->flags & O_HIDDEN;
  if (to_hidden && !from_hidden) num_hidden++;
  if (from_hidden && !to_hidden) num_hidden--;
  interactive *ip = from->interactive_link;
  to->interactive_link = ip;
  from->interactive_link = nullptr;
  ip->ob = to;
  ip->iflags |= HAS_PROCESS_INPUT | HAS_WRITE_PROMPT;
  to->flags |= O_ONCE_INTERACTIVE;
  from->flags &= static_cast<uint16_t>(~O_ONCE_INTERACTIVE);
  ref_record(to);
  if (from == command_giver) command_giver = to;
  free_object(from, "exec");
  return 1;
}
