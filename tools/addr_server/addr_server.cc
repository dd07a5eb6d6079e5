// The address server: a process beside the driver that answers its name
// lookups, so that the driver never waits on the name service itself.
//
// A client (a driver) sends request records over TCP, each made of 32-bit
// integers in the host's byte order:
//
//   code (2) | length (4 + text length + 1) | kind | text NUL
//
// where kind 0 asks for the name of a dotted IPv4 address and kind 1 for the
// address of a host name.  Each answer is one line, "query answer\n", with
// the answer "0" when the lookup failed.
//
// One thread multiplexes the listening socket and the clients with poll();
// lookups run on a pool of resolver threads, so one slow lookup never holds
// up another client or another query.  Answers are cached for a bounded time.
// A client that sends something that is not a request record (a wrong code, an
// absurd length, a text without its end) is logged and dropped; the others
// are served on.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t REQUEST_NAME_LOOKUP = 2;
constexpr int KIND_ADDRESS_TO_NAME = 0;
constexpr int KIND_NAME_TO_ADDRESS = 1;
// The longest query text taken; the driver itself sends at most 87 bytes.
constexpr size_t MAX_QUERY_TEXT = 255;
constexpr size_t MAX_CLIENTS = 256;
// A client whose answers pile up unread beyond this is dropped.
constexpr size_t MAX_CLIENT_OUTPUT = 1 << 20;
// Lookups queued or running for one client at once; more are answered "0".
constexpr size_t MAX_CLIENT_PENDING = 1024;
constexpr size_t MAX_CACHE_ENTRIES = 10000;

struct options {
  const char *bind_address = "127.0.0.1";
  int port = 0;
  int ttl_seconds = 300;
  int workers = 8;
  int delay_ms = 0;
};

options opts;

void log_line(const char *fmt, ...) {
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tm_now;
  localtime_r(&now, &tm_now);
  strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm_now);
  fprintf(stderr, "%s addr_server: ", stamp);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  fputc('\n', stderr);
  fflush(stderr);
}

// ---------------------------------------------------------------------------
// The resolver pool.  Jobs go in under one lock; answers come back under
// another and a byte on a pipe wakes the poll loop.

struct lookup_job {
  int kind;
  std::string text;
};

struct lookup_answer {
  int kind;
  std::string text;
  std::string answer;
};

std::mutex job_lock;
std::condition_variable job_ready;
std::deque<lookup_job> jobs;

std::mutex answer_lock;
std::deque<lookup_answer> answers;
int wake_pipe[2] = {-1, -1};

std::string resolve_address(const std::string &text) {
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  if (inet_pton(AF_INET, text.c_str(), &sin.sin_addr) != 1) return "0";
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<struct sockaddr *>(&sin), sizeof sin, host, sizeof host, nullptr,
                  0, NI_NAMEREQD) != 0)
    return "0";
  return host;
}

std::string resolve_name(const std::string &text) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &res) != 0 || !res) return "0";
  char dotted[INET_ADDRSTRLEN];
  auto *sin = reinterpret_cast<struct sockaddr_in *>(res->ai_addr);
  std::string out = inet_ntop(AF_INET, &sin->sin_addr, dotted, sizeof dotted) ? dotted : "0";
  freeaddrinfo(res);
  return out;
}

void resolver_thread() {
  for (;;) {
    lookup_job job;
    {
      std::unique_lock<std::mutex> hold(job_lock);
      job_ready.wait(hold, [] { return !jobs.empty(); });
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    if (opts.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(opts.delay_ms));
    std::string answer =
        job.kind == KIND_ADDRESS_TO_NAME ? resolve_address(job.text) : resolve_name(job.text);
    {
      std::lock_guard<std::mutex> hold(answer_lock);
      answers.push_back({job.kind, std::move(job.text), std::move(answer)});
    }
    char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    if (write(wake_pipe[1], &byte, 1) < 0) {
    }
  }
}

// ---------------------------------------------------------------------------
// Clients, the cache and the lookups in flight.

struct client {
  int fd;
  uint64_t id;
  std::string peer;
  std::string in;
  std::string out;
  size_t pending = 0;
};

std::map<uint64_t, client> clients;
uint64_t next_client_id = 1;

struct cache_entry {
  std::string answer;
  time_t expires;
};
std::unordered_map<std::string, cache_entry> cache;
std::deque<std::string> cache_order;

// Queries being resolved, each with the clients waiting for it (a client may
// appear more than once: it gets one answer line per request).
std::unordered_map<std::string, std::vector<uint64_t>> in_flight;

std::string cache_key(int kind, const std::string &text) {
  return std::string(1, static_cast<char>('0' + kind)) + text;
}

const std::string *cache_find(const std::string &key) {
  auto it = cache.find(key);
  if (it == cache.end()) return nullptr;
  if (it->second.expires <= time(nullptr)) return nullptr;
  return &it->second.answer;
}

void cache_store(const std::string &key, const std::string &answer) {
  if (opts.ttl_seconds <= 0) return;
  if (cache.find(key) == cache.end()) {
    while (cache.size() >= MAX_CACHE_ENTRIES && !cache_order.empty()) {
      cache.erase(cache_order.front());
      cache_order.pop_front();
    }
    cache_order.push_back(key);
  }
  cache[key] = {answer, time(nullptr) + opts.ttl_seconds};
}

void drop_client(uint64_t id, const char *why) {
  auto it = clients.find(id);
  if (it == clients.end()) return;
  if (why) log_line("dropping client %s: %s", it->second.peer.c_str(), why);
  close(it->second.fd);
  clients.erase(it);
}

void queue_reply(client &c, const std::string &text, const std::string &answer) {
  c.out += text;
  c.out += ' ';
  c.out += answer;
  c.out += '\n';
}

// A text that would break the reply line (a blank or a control byte) is not
// looked up: it is answered as a failed lookup.
bool text_is_plain(const std::string &text) {
  for (unsigned char ch : text)
    if (ch <= ' ' || ch == 0x7f) return false;
  return !text.empty();
}

void start_lookup(client &c, int kind, const std::string &text) {
  std::string key = cache_key(kind, text);
  if (const std::string *hit = cache_find(key)) {
    queue_reply(c, text, *hit);
    return;
  }
  if (!text_is_plain(text) || c.pending >= MAX_CLIENT_PENDING) {
    queue_reply(c, text, "0");
    return;
  }
  c.pending++;
  auto &waiting = in_flight[key];
  waiting.push_back(c.id);
  if (waiting.size() > 1) return;  // already being resolved
  {
    std::lock_guard<std::mutex> hold(job_lock);
    jobs.push_back({kind, text});
  }
  job_ready.notify_one();
}

int32_t read_int(const std::string &buf, size_t at) {
  int32_t v;
  memcpy(&v, buf.data() + at, sizeof v);
  return v;
}

// Takes every complete request out of the client's input; false when the
// input is not a request stream (the client is then dropped).
bool parse_requests(client &c, const char **why) {
  size_t at = 0;
  while (c.in.size() - at >= 8) {
    int32_t code = read_int(c.in, at);
    int32_t length = read_int(c.in, at + 4);
    if (code != REQUEST_NAME_LOOKUP) {
      *why = "unknown request code";
      return false;
    }
    if (length < 5 || static_cast<size_t>(length) > 4 + MAX_QUERY_TEXT + 1) {
      *why = "request length out of range";
      return false;
    }
    if (c.in.size() - at < 8 + static_cast<size_t>(length)) break;
    int32_t kind = read_int(c.in, at + 8);
    const char *text = c.in.data() + at + 12;
    size_t text_len = static_cast<size_t>(length) - 4;
    if (text[text_len - 1] != '\0' || memchr(text, '\0', text_len - 1) != nullptr) {
      *why = "query text without its end";
      return false;
    }
    if (kind != KIND_ADDRESS_TO_NAME && kind != KIND_NAME_TO_ADDRESS) {
      *why = "unknown lookup kind";
      return false;
    }
    start_lookup(c, kind, std::string(text, text_len - 1));
    at += 8 + static_cast<size_t>(length);
  }
  c.in.erase(0, at);
  return true;
}

void deliver_answers() {
  char sink[256];
  while (read(wake_pipe[0], sink, sizeof sink) > 0) {
  }
  std::deque<lookup_answer> ready;
  {
    std::lock_guard<std::mutex> hold(answer_lock);
    ready.swap(answers);
  }
  for (auto &a : ready) {
    std::string key = cache_key(a.kind, a.text);
    cache_store(key, a.answer);
    auto it = in_flight.find(key);
    if (it == in_flight.end()) continue;
    for (uint64_t id : it->second) {
      auto c = clients.find(id);
      if (c == clients.end()) continue;
      c->second.pending--;
      queue_reply(c->second, a.text, a.answer);
    }
    in_flight.erase(it);
  }
}

void accept_client(int listen_fd) {
  struct sockaddr_storage addr;
  socklen_t len = sizeof addr;
  int fd = accept(listen_fd, reinterpret_cast<struct sockaddr *>(&addr), &len);
  if (fd < 0) return;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
  getnameinfo(reinterpret_cast<struct sockaddr *>(&addr), len, host, sizeof host, serv, sizeof serv,
              NI_NUMERICHOST | NI_NUMERICSERV);
  std::string peer = std::string(host) + ":" + serv;
  if (clients.size() >= MAX_CLIENTS) {
    log_line("refusing client %s: %zu clients already", peer.c_str(), clients.size());
    close(fd);
    return;
  }
  uint64_t id = next_client_id++;
  clients[id] = client{fd, id, peer, {}, {}, 0};
  log_line("client %s connected", peer.c_str());
}

void read_client(client &c) {
  char buf[4096];
  ssize_t n = read(c.fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    log_line("client %s closed the connection", c.peer.c_str());
    drop_client(c.id, nullptr);
    return;
  }
  c.in.append(buf, static_cast<size_t>(n));
  const char *why = nullptr;
  if (!parse_requests(c, &why)) drop_client(c.id, why);
}

void write_client(client &c) {
  ssize_t n = write(c.fd, c.out.data(), c.out.size());
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n < 0) {
    drop_client(c.id, strerror(errno));
    return;
  }
  c.out.erase(0, static_cast<size_t>(n));
}

int open_listener() {
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<uint16_t>(opts.port));
  if (inet_pton(AF_INET, opts.bind_address, &sin.sin_addr) != 1) {
    log_line("bad bind address %s", opts.bind_address);
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    log_line("socket: %s", strerror(errno));
    return -1;
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&sin), sizeof sin) < 0 || listen(fd, 64) < 0) {
    log_line("bind %s port %d: %s", opts.bind_address, opts.port, strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

void serve(int listen_fd) {
  std::vector<struct pollfd> fds;
  std::vector<uint64_t> ids;
  for (;;) {
    fds.clear();
    ids.clear();
    fds.push_back({listen_fd, POLLIN, 0});
    fds.push_back({wake_pipe[0], POLLIN, 0});
    for (auto &[id, c] : clients) {
      short events = POLLIN;
      if (!c.out.empty()) events |= POLLOUT;
      fds.push_back({c.fd, events, 0});
      ids.push_back(id);
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      log_line("poll: %s", strerror(errno));
      return;
    }
    if (fds[1].revents) deliver_answers();
    for (size_t i = 0; i < ids.size(); i++) {
      short re = fds[i + 2].revents;
      if (!re) continue;
      auto it = clients.find(ids[i]);
      if (it == clients.end()) continue;
      if (re & (POLLIN | POLLHUP | POLLERR)) read_client(it->second);
      it = clients.find(ids[i]);
      if (it != clients.end() && (re & POLLOUT)) write_client(it->second);
    }
    for (auto it = clients.begin(); it != clients.end();) {
      auto next = std::next(it);
      if (it->second.out.size() > MAX_CLIENT_OUTPUT) drop_client(it->first, "answers not read");
      it = next;
    }
    if (fds[0].revents & POLLIN) accept_client(listen_fd);
  }
}

void usage() {
  fprintf(stderr,
          "usage: addr_server [-b address] [-t seconds] [-w threads] [-d ms] port\n"
          "  -b address  listen on this IPv4 address (default 127.0.0.1)\n"
          "  -t seconds  keep answers this long (default 300; 0 keeps none)\n"
          "  -w threads  resolver threads (default 8)\n"
          "  -d ms       delay every lookup (for testing slow name services)\n");
}

bool parse_options(int argc, char **argv) {
  int opt;
  while ((opt = getopt(argc, argv, "b:t:w:d:h")) != -1) {
    switch (opt) {
      case 'b':
        opts.bind_address = optarg;
        break;
      case 't':
        opts.ttl_seconds = atoi(optarg);
        break;
      case 'w':
        opts.workers = atoi(optarg);
        break;
      case 'd':
        opts.delay_ms = atoi(optarg);
        break;
      default:
        return false;
    }
  }
  if (optind != argc - 1) return false;
  opts.port = atoi(argv[optind]);
  return opts.port > 0 && opts.port < 65536 && opts.workers > 0 && opts.workers <= 256;
}

}  // namespace

int main(int argc, char **argv) {
  if (!parse_options(argc, argv)) {
    usage();
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (pipe(wake_pipe) < 0) {
    log_line("pipe: %s", strerror(errno));
    return 1;
  }
  for (int fd : wake_pipe) {
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  }
  int listen_fd = open_listener();
  if (listen_fd < 0) return 1;
  for (int i = 0; i < opts.workers; i++) std::thread(resolver_thread).detach();
  log_line("listening on %s port %d", opts.bind_address, opts.port);
  serve(listen_fd);
  return 1;
}
