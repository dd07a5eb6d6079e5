// The driver's side of the address server.  Requests are fixed records; the
// answers come back as text lines "query answer\n" over a TCP stream, so an
// answer may arrive split over reads, or several in one read: the reader
// buffers the stream and takes one line at a time.
#include "net/addr_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "interpreter/interpret.h"
#include "base/debug.h"
#include "values/stralloc.h"
#include "values/svalue.h"

int addr_server_fd = -1;

namespace {

constexpr int IPSIZE = 200;           // cached peer names
constexpr int PENDING_LOOKUPS = 200;  // resolve() lookups waiting for answers
constexpr size_t MAX_QUERY_TEXT = 87;
constexpr size_t READ_SIZE = 200;
// A line longer than this is no answer of a server: it is thrown away.
constexpr size_t MAX_REPLY_LINE = 1024;
constexpr int32_t NAMEBYIP = 0;
constexpr int32_t NUMBERBYNAME = 1;
constexpr int32_t NAME_REQUEST = 2;

struct ip_entry {
  uint32_t addr;
  char *name;  // shared string, or null for an empty entry
};

struct pending_lookup {
  char *query;     // shared string; null when the entry is free
  char *callback;  // shared string
  object *ob;      // one reference held
};

struct addr_state {
  ip_entry iptable[IPSIZE];
  int ipcur;
  pending_lookup ipnumbertable[PENDING_LOOKUPS];
  std::string input;  // bytes read but not yet a whole line
};

addr_state state;

void forget_connection() {
  if (addr_server_fd >= 0) close(addr_server_fd);
  addr_server_fd = -1;
  state.input.clear();
}

bool parse_dotted(const char *text, uint32_t *addr) {
  struct in_addr a;
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  *addr = a.s_addr;
  return true;
}

// One write of the whole record; false when it could not be sent.
bool send_request(const char *text, int32_t kind) {
  if (addr_server_fd < 0) return false;
  size_t len = strlen(text);
  char record[12 + MAX_QUERY_TEXT + 1 + 64];
  if (len + 13 > sizeof record) return false;
  int32_t head[3] = {NAME_REQUEST, static_cast<int32_t>(4 + len + 1), kind};
  memcpy(record, head, sizeof head);
  memcpy(record + 12, text, len + 1);
  if (write(addr_server_fd, record, 12 + len + 1) == static_cast<ssize_t>(12 + len + 1))
    return true;
  if (errno == EBADF || errno == EPIPE || errno == ECONNRESET) {
    debug_message("Address server has closed connection.\n");
    forget_connection();
  } else {
    debug_perror("query_addr_name: write", nullptr);
  }
  return false;
}

void add_ip_entry(uint32_t addr, const char *name) {
  for (auto &e : state.iptable)
    if (e.name && e.addr == addr) return;
  ip_entry &slot = state.iptable[state.ipcur];
  if (slot.name) free_string(slot.name);
  slot.addr = addr;
  slot.name = make_shared_string(name);
  state.ipcur = (state.ipcur + 1) % IPSIZE;
}

void free_pending(pending_lookup &p) {
  free_string(p.query);
  free_string(p.callback);
  free_object(p.ob, "free_pending");
  p = pending_lookup{};
}

void push_answer_or_undefined(const char *text) {
  if (strcmp(text, "0") == 0)
    push_undefined();
  else
    copy_and_push_string(text);
}

void got_addr_number(const char *value, const char *key) {
  for (auto &p : state.ipnumbertable)
    if (p.query && object_is_destructed(p.ob)) free_pending(p);
  bool by_address = isdigit(static_cast<unsigned char>(key[0]));
  for (int i = 0; i < PENDING_LOOKUPS; i++) {
    pending_lookup &p = state.ipnumbertable[i];
    if (!p.query || strcmp(p.query, key) != 0) continue;
    if (by_address) {
      // An address that did not resolve gives neither a name nor an address.
      bool failed = strcmp(value, "0") == 0;
      push_answer_or_undefined(value);
      if (failed)
        push_undefined();
      else
        copy_and_push_string(key);
    } else {
      copy_and_push_string(key);
      push_answer_or_undefined(value);
    }
    push_number(i + 1);
    object *ob = p.ob;
    char *callback = p.callback;
    p.ob = nullptr;
    p.callback = nullptr;
    free_string(p.query);
    p.query = nullptr;
    safe_apply(callback, ob, 3, CALLER_DRIVER);
    free_string(callback);
    free_object(ob, "got_addr_number");
  }
}

// One answer line, without its newline.
void take_reply(std::string &line) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return;
  std::string key = line.substr(0, blank);
  std::string value = line.substr(blank + 1);
  if (isdigit(static_cast<unsigned char>(key[0]))) {
    uint32_t addr;
    if (!parse_dotted(key.c_str(), &addr)) return;
    if (value != "0") add_ip_entry(addr, value.c_str());
  }
  got_addr_number(value.c_str(), key.c_str());
}

}  // namespace

void init_addr_server(const char *host, int port) {
  if (!host || !*host) return;
  struct sockaddr_in server;
  memset(&server, 0, sizeof server);
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  uint32_t addr;
  if (isdigit(static_cast<unsigned char>(host[0])) && parse_dotted(host, &addr)) {
    server.sin_addr.s_addr = addr;
  } else {
    struct hostent *he = gethostbyname(host);
    if (!he || he->h_addrtype != AF_INET) {
      debug_perror("init_addr_server: gethostbyname", nullptr);
      return;
    }
    memcpy(&server.sin_addr, he->h_addr_list[0], sizeof server.sin_addr);
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    debug_perror("init_addr_server: socket", nullptr);
    return;
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
    debug_perror("init_addr_server: setsockopt", nullptr);
    close(fd);
    return;
  }
  if (connect(fd, reinterpret_cast<struct sockaddr *>(&server), sizeof server) < 0) {
    if (errno == ECONNREFUSED)
      debug_message("Connection to address server (%s %d) refused.\n", host, port);
    else
      debug_perror("init_addr_server: connect", nullptr);
    close(fd);
    return;
  }
  addr_server_fd = fd;
  debug_message("Connected to address server on %s port %d\n", host, port);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    debug_perror("init_addr_server: set_socket_nonblocking 1", nullptr);
}

void query_addr_name(const char *dotted) { send_request(dotted, NAMEBYIP); }

int query_addr_number(const char *text, const char *callback) {
  size_t len = strlen(text);
  // A blank or a line end in the text would make its answer unreadable.
  bool plain = len > 0 && strcspn(text, " \t\r\n") == len;
  if (addr_server_fd >= 0 && len <= MAX_QUERY_TEXT && plain && current_object &&
      send_request(text, isdigit(static_cast<unsigned char>(text[0])) ? NAMEBYIP : NUMBERBYNAME)) {
    for (int i = 0; i < PENDING_LOOKUPS; i++) {
      pending_lookup &p = state.ipnumbertable[i];
      if (p.query) continue;
      p.query = make_shared_string(text);
      p.callback = make_shared_string(callback);
      p.ob = current_object;
      ref_record(p.ob);
      return i + 1;
    }
  }
  if (current_object) {
    copy_and_push_string(text);
    push_undefined();
    safe_apply(callback, current_object, 2, CALLER_DRIVER);
  }
  return 0;
}

void hname_handler() {
  if (addr_server_fd < 0) return;
  char buf[READ_SIZE];
  ssize_t n = read(addr_server_fd, buf, sizeof buf);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    debug_message("hname_handler: read on fd %d\n", addr_server_fd);
    debug_perror("hname_handler: read", nullptr);
    forget_connection();
    return;
  }
  if (n == 0) {
    debug_message("hname_handler: closing address server connection.\n");
    forget_connection();
    return;
  }
  state.input.append(buf, static_cast<size_t>(n));
  size_t start = 0, nl;
  while ((nl = state.input.find('\n', start)) != std::string::npos) {
    std::string line = state.input.substr(start, nl - start);
    start = nl + 1;
    take_reply(line);
    if (addr_server_fd < 0) return;  // a callback may have ended the connection
  }
  state.input.erase(0, start);
  if (state.input.size() > MAX_REPLY_LINE) state.input.clear();
}

const char *lookup_ip_name(uint32_t address) {
  for (auto &e : state.iptable)
    if (e.name && e.addr == address) return e.name;
  return nullptr;
}

void close_addr_server() { forget_connection(); }

void f_resolve() {
  int id = query_addr_number((sp - 1)->u.string, sp->u.string);
  pop_2_elems();
  push_number(id);
}
