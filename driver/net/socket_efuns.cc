// LPC sockets.  The table grows by ten entries whenever it is full; a free
// entry is ST_CLOSED with descriptor -1.  Efuns never raise for socket
// failures: they return negative codes, whose texts socket_error gives.
//
// Peers are outside input: a MUD-mode length beyond "maximum byte transfer"
// (or zero, or with the top bit set) closes the socket with its close
// callback before anything is allocated, a value that does not decode
// arrives as the undefined 0, and every read takes at most what one buffer
// holds, so no peer can make the driver allocate without bound or wait.
#include "net/socket_efuns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/debug.h"
#include "base/error.h"
#include "interpreter/function.h"
#include "interpreter/interpret.h"
#include "net/addr_server.h"
#include "net/comm.h"
#include "net/poller.h"
#include "objects/object.h"
#include "objects/save_value.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Growing the table may move its entries, so a reference to an entry must not be used after
// find_free_entry or after LPC code has run. Look the entry up again by its index.
constexpr int SOCKET_TABLE_STEP = 10;
// Read buffers are declared one byte larger than this, which leaves room for a terminating NUL
// after a full read.
constexpr int READ_CHUNK = 2047;
constexpr int LISTEN_BACKLOG = 5;
constexpr int ADDRESS_TEXT_MAX = 63;

// Flags.
constexpr uint16_t S_RELEASE = 0x01;
// Output is waiting in w_buf, or a connect has not been reported complete. While it is set the
// descriptor is watched for writing and socket_write refuses stream data.
constexpr uint16_t S_BLOCKED = 0x02;
// A listening socket has announced a connection that has not been accepted yet. Read interest is
// off meanwhile; otherwise the same waiting connection would fire the callback on each pass.
constexpr uint16_t S_WACCEPT = 0x08;
// Received data is handed to LPC as a buffer instead of a string. Accepted sockets inherit this
// from their listener.
constexpr uint16_t S_BINARY = 0x10;
constexpr uint16_t S_READ_FP = 0x20;
constexpr uint16_t S_WRITE_FP = 0x40;
constexpr uint16_t S_CLOSE_FP = 0x80;

// Only the first three values are stored in an entry: socket_create turns 3 and 4 into 1 and 2
// with S_BINARY set.
enum socket_mode { MUD = 0, STREAM = 1, DATAGRAM = 2, STREAM_BINARY = 3, DATAGRAM_BINARY = 4 };
// A listener goes from unbound through bound to listening, while connect leads to data transfer
// from either unbound or bound. ST_CLOSING is a socket closed by LPC that still has blocked
// output. The values index the state names in f_dump_socket_status, so keep both in step.
enum socket_state {
  ST_CLOSED = 0,
  ST_CLOSING = 1,
  ST_UNBOUND = 2,
  ST_BOUND = 3,
  ST_LISTEN = 4,
  ST_DATA_XFER = 5
};

// The codes run without a gap from -1 to -32, and code c has its text at index -c - 1 of
// error_strings. For example, EEWOULDBLOCK, -17, uses index 16, "Operation would block". A new
// code needs its text at the matching place and a wider range check in f_socket_error.
enum error_code {
  EESOCKET = -1,
  EESETSOCKOPT = -2,
  EENONBLOCK = -3,
  EENOSOCKS = -4,
  EEFDRANGE = -5,
  EEBADF = -6,
  EESECURITY = -7,
  EEISBOUND = -8,
  EEADDRINUSE = -9,
  EEBIND = -10,
  EEGETSOCKNAME = -11,
  EEMODENOTSUPP = -12,
  EENOADDR = -13,
  EEISCONN = -14,
  EELISTEN = -15,
  EENOTLISTN = -16,
  EEWOULDBLOCK = -17,
  EEINTR = -18,
  EEACCEPT = -19,
  EEISLISTEN = -20,
  EEBADADDR = -21,
  EEALREADY = -22,
  EECONNREFUSED = -23,
  EECONNECT = -24,
  EENOTCONN = -25,
  EETYPENOTSUPP = -26,
  EESENDTO = -27,
  EESEND = -28,
  EECALLBACK = -29,
  EESOCKRLSD = -30,
  EESOCKNOTRLSD = -31,
  EEBADDATA = -32,
};

// The order must match error_code, since the texts are found by position alone.
const char *const error_strings[] = {
    "Problem creating socket",
    "Problem with setsockopt",
    "Problem setting non-blocking mode",
    "No more available efun sockets",
    "Descriptor out of range",
    "Socket is closed",
    "Security violation attempted",
    "Socket is already bound",
    "Address already in use",
    "Problem with bind",
    "Problem with getsockname",
    "Socket mode not supported",
    "Socket not bound to an address",
    "Socket is already connected",
    "Problem with listen",
    "Socket not listening",
    "Operation would block",
    "Interrupted system call",
    "Problem with accept",
    "Socket is listening",
    "Problem with address format",
    "Operation already in progress",
    "Connection refused",
    "Problem with connect",
    "Socket not connected",
    "Object type not supported",
    "Problem with sendto",
    "Problem with send",
    "Wait for callback",
    "Socket already released",
    "Socket not released",
    "Data nested too deeply",
};

// One table entry. LPC code knows a socket by its index in the table, which is not the system
// descriptor in fd. A default-constructed record is a free entry, and release_entry relies on that
// to reset one. The record has no destructor that drops references, so they must be released by
// hand.
struct lpc_socket {
  int fd = -1;
  uint16_t flags = 0;
  int mode = MUD;
  int state = ST_CLOSED;
  sockaddr_in l_addr{};
  sockaddr_in r_addr{};
  char name[64] = {};
  object *owner = nullptr;       // holds a reference
  object *release_ob = nullptr;  // holds a reference
  svalue read_callback = const0;
  svalue write_callback = const0;
  svalue close_callback = const0;
  // A MUD-mode message being received.
  mud_reader mud;
  // Output the system did not take yet.
  std::string w_buf;
  // Bytes of w_buf already sent; the unsent rest starts here, so a partial send need not shift the
  // string.
  std::size_t w_off = 0;
};

std::vector<lpc_socket> lpc_socks;

// The new reference is taken before the old one is dropped, so storing the object that is already
// in the slot cannot free it in between. A null ob just empties the slot.
void set_object_ref(object *&slot, object *ob) {
  if (ob) ref_record(ob);
  if (slot) free_object(slot, "lpc socket");
  slot = ob;
}

// The slot is left as a plain 0, so clearing it again is harmless and fire finds nothing to call.
void clear_callback(svalue *cb) {
  free_svalue(cb);
  *cb = const0;
}

// A callback argument: a function name (kept as a shared string) or a
// function pointer.
void set_callback(lpc_socket &s, svalue *cb, uint16_t fp_flag, const svalue *from) {
  // The old callback goes first, so `from` must not be the slot itself. If `from` is null or of
  // another type, the slot simply stays empty.
  clear_callback(cb);
  s.flags &= static_cast<uint16_t>(~fp_flag);
  if (!from) return;
  if (from->type == SV_FUNCTION) {
    assign_svalue_no_free(cb, from);
    s.flags |= fp_flag;
  } else if (from->type == SV_STRING) {
    cb->type = SV_STRING;
    cb->subtype = STR_SHARED;
    // The slot gets its own reference to the name, because the argument it came from is popped
    // when the efun ends.
    cb->u.string = make_shared_string(from->u.string);
  }
}

// Calls a callback with the n arguments on the stack (consumed); errors
// are caught.
void call_callback(lpc_socket &s, const svalue &cb, int n) {
  if (cb.type == SV_FUNCTION) {
    funp *f = cb.u.fp;
    // The extra reference keeps the function alive if the callback replaces or clears the slot
    // that held it.
    ref_record(f);
    safe_call_function_pointer(f, n);
    free_funp(f);
    return;
  }
  // Even when nothing can be called the n arguments are removed, so callers may push them without
  // checking first.
  if (cb.type != SV_STRING || !s.owner || (s.owner->flags & O_DESTRUCTED)) {
    pop_n_elems(n);
    return;
  }
  if (cb.u.string[0] == '#') {
    pop_n_elems(n);
    error("Illegal function name.\n");
  }
  // The callback may close or reuse the entry: keep what the call needs.
  object *owner = s.owner;
  ref_record(owner);
  char *name = ref_string(cb.u.string);
  safe_apply(name, owner, n, CALLER_DRIVER);
  free_string(name);
  free_object(owner, "socket callback");
}

// Calls the callback in slot `which` of socket fd (the entry may move when
// the table grows during the call, so it is looked up again afterwards).
void fire(int fd, svalue lpc_socket::*which, int n) {
  // This plain copy takes no reference and serves only to test the type. `held` then owns the
  // callback during the call, as the callback may close the socket and so clear the slot. The n
  // arguments are consumed on either path.
  svalue cb = lpc_socks[static_cast<std::size_t>(fd)].*which;
  if (cb.type != SV_STRING && cb.type != SV_FUNCTION) {
    pop_n_elems(n);
    return;
  }
  svalue held;
  assign_svalue_no_free(&held, &cb);
  call_callback(lpc_socks[static_cast<std::size_t>(fd)], held, n);
  free_svalue(&held);
}

// Gives the same "host port" form that parse_address reads, so the sender's address handed to a
// datagram callback can be passed back to socket_write.
std::string address_text(const sockaddr_in &a) {
  char buf[INET_ADDRSTRLEN + 8];
  char dotted[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a.sin_addr, dotted, sizeof dotted);
  std::snprintf(buf, sizeof buf, "%s %d", dotted, ntohs(a.sin_port));
  return buf;
}

// "1.2.3.4 4000" (at most 63 characters considered); false when it does not parse.
bool parse_address(const char *text, sockaddr_in *out) {
  char buf[ADDRESS_TEXT_MAX + 1];
  // snprintf cuts longer text to 63 characters and terminates it, so the buffer can be split in
  // place at the blank.
  std::snprintf(buf, sizeof buf, "%s", text);
  char *blank = std::strchr(buf, ' ');
  if (!blank) return false;
  *blank = '\0';
  char *end;
  long port = std::strtol(blank + 1, &end, 10);
  if (end == blank + 1 || *end || port < 0 || port > 65535) return false;
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(port));
  // Only dotted numeric addresses parse. A host name fails here instead of starting a look-up.
  return inet_pton(AF_INET, buf, &out->sin_addr) == 1;
}

// Asks the master's valid_socket with the calling object, the operation and an array of socket
// number, owner, remote address and port. This runs LPC code, which may grow the table or close
// the socket, so callers take their entry reference only afterwards.
bool master_allows(int fd, const char *op, const sockaddr_in *peer_override) {
  array *info = allocate_array(4);
  info->item[0].type = SV_INT;
  info->item[0].u.number = fd;
  // A socket being created has no entry yet: fd is -1, the current object counts as its owner, and
  // the address stays "N/A" with port -1.
  object *owner = fd >= 0 ? lpc_socks[static_cast<std::size_t>(fd)].owner : current_object;
  if (owner && !(owner->flags & O_DESTRUCTED)) {
    // The array element owns this reference and releases it when the array is freed.
    ref_record(owner);
    info->item[1].type = SV_OBJECT;
    info->item[1].subtype = 0;
    info->item[1].u.ob = owner;
  }
  std::string addr = "N/A";
  int port = -1;
  if (fd >= 0) {
    const sockaddr_in &r =
        peer_override ? *peer_override : lpc_socks[static_cast<std::size_t>(fd)].r_addr;
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &r.sin_addr, dotted, sizeof dotted);
    addr = dotted;
    port = ntohs(r.sin_port);
  }
  info->item[2].type = SV_STRING;
  info->item[2].subtype = STR_MALLOC;
  info->item[2].u.string = string_copy_n(addr.data(), static_cast<int>(addr.size()));
  info->item[3].type = SV_INT;
  info->item[3].u.number = port;
  if (current_object)
    push_object(current_object);
  else
    push_number(0);
  copy_and_push_string(op);
  push_refed_array(info);
  svalue *ret = apply_master_ob("valid_socket", 3);
  // Without a master everything is allowed. With one, a null result or the integer 0 refuses and
  // any other value allows.
  if (ret == APPLY_NO_MASTER) return true;
  return ret && !(ret->type == SV_INT && ret->u.number == 0);
}

// The references must be dropped before the final assignment, which overwrites the slots without
// freeing what they held. Afterwards the entry is free for find_free_entry to hand out again.
void release_entry(lpc_socket &s) {
  clear_callback(&s.read_callback);
  clear_callback(&s.write_callback);
  clear_callback(&s.close_callback);
  set_object_ref(s.owner, nullptr);
  set_object_ref(s.release_ob, nullptr);
  s = lpc_socket{};
}

// Runs no callback. The poller must forget the descriptor before it is closed, because the system
// may give the same number to the next socket, which would then inherit stale interest. The
// caller's reference now names a free entry.
void close_descriptor(lpc_socket &s) {
  if (s.fd >= 0) {
    poller_remove(s.fd);
    while (close(s.fd) == -1 && errno == EINTR) {
    }
  }
  release_entry(s);
}

// Reuses the lowest free entry, and grows the table only when there is none. With 10 entries in
// use the table becomes 20 long and index 10 is returned. The entry still counts as free until the
// caller sets its state.
int find_free_entry() {
  for (std::size_t i = 0; i < lpc_socks.size(); ++i)
    if (lpc_socks[i].state == ST_CLOSED) return static_cast<int>(i);
  std::size_t first = lpc_socks.size();
  lpc_socks.resize(first + SOCKET_TABLE_STEP);
  return static_cast<int>(first);
}

bool set_nonblocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  // The flag is added to those already set, so other descriptor flags survive.
  return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// The common checks of an efun on an existing socket.
int check_socket(int fd, bool owner_check) {
  // Returns 0 for a usable socket, otherwise the code to give back to LPC. A closing socket is
  // reported as closed although its entry is still occupied. The efuns below pass false and check
  // the owner or the release offer themselves after asking the master.
  if (fd < 0 || static_cast<std::size_t>(fd) >= lpc_socks.size()) return EEFDRANGE;
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (s.state == ST_CLOSED || s.state == ST_CLOSING) return EEBADF;
  if (owner_check && s.owner != current_object) return EESECURITY;
  return 0;
}

// How deep arrays, mappings and classes nest (stops counting past limit).
int nesting(const svalue *v, int limit);

// The deepest nesting among n values, plus the level that holds them.
int items_nesting(const svalue *items, int n, int limit) {
  int deepest = 0;
  // Stops as soon as one value is deeper than the limit, since callers only need to know that it
  // was exceeded.
  for (int i = 0; i < n && deepest <= limit; ++i) {
    int d = nesting(&items[i], limit - 1);
    if (d > deepest) deepest = d;
  }
  return deepest + 1;
}

int nesting(const svalue *v, int limit) {
  // This bounds the recursion: past the limit the value is not looked at, and the 1 returned is
  // enough to push the total over. A plain value counts 0, so ({ 1 }) nests 1 and ({ ({ 1 }) })
  // nests 2.
  if (limit < 0) return 1;
  switch (v->type) {
    case SV_ARRAY:
      return items_nesting(v->u.arr->item, v->u.arr->size, limit);
    case SV_CLASS:
      return items_nesting(v->u.cls->item, v->u.cls->size, limit);
    case SV_MAPPING: {
      struct walk {
        int limit, deepest;
      } w{limit, 0};
      // The function passed here captures nothing, so the limit and the running maximum travel
      // through the data pointer. Keys count as well as values, because either may be an array or
      // a mapping.
      mapTraverse(
          v->u.map,
          [](mapping *, map_node *n, void *data) {
            auto *wk = static_cast<walk *>(data);
            int a = nesting(&n->key, wk->limit - 1), b = nesting(&n->value, wk->limit - 1);
            if (a > wk->deepest) wk->deepest = a;
            if (b > wk->deepest) wk->deepest = b;
            return wk->deepest > wk->limit ? 1 : 0;
          },
          &w);
      return w.deepest + 1;
    }
    default:
      return 0;
  }
}

// Writes what it can; the rest waits for write readiness.  Returns 1, or
// a negative code.
int send_or_queue(lpc_socket &s, const std::string &bytes) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could end
  // the driver.
  ssize_t n = send(s.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n < 0) {
    // Nothing was sent or queued in this case, so the LPC code has to write the whole message
    // again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return EEWOULDBLOCK;
    if (errno == EINTR) return EEINTR;
    debug_perror("socket_write: send", nullptr);
    return EESEND;
  }
  // The system took only a part. If it takes 4 of 10 bytes, the other 6 go into w_buf and
  // write_select_handler sends them later. EECALLBACK therefore means "accepted, wait for the
  // write callback", and the message must not be written again.
  if (static_cast<std::size_t>(n) < bytes.size()) {
    s.w_buf.assign(bytes, static_cast<std::size_t>(n), std::string::npos);
    s.w_off = 0;
    s.flags |= S_BLOCKED;
    return EECALLBACK;
  }
  return 1;
}

// Closes a socket from the driver's side (a peer close, a read error, a bad
// length), with the close callback.
void close_from_driver(int fd) {
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (s.state == ST_CLOSED) return;
  svalue cb;
  // The callback and the owner are copied with references of their own, because close_descriptor
  // empties the entry. The callback thus runs with the socket already closed and may even be given
  // the same number by socket_create.
  assign_svalue_no_free(&cb, &s.close_callback);
  object *owner = s.owner;
  if (owner) ref_record(owner);
  close_descriptor(s);
  if (cb.type == SV_STRING || cb.type == SV_FUNCTION) {
    // call_callback needs an entry only for its owner, so a temporary one replaces the entry just
    // freed. It borrows the owner reference held above.
    lpc_socket tmp;
    tmp.owner = owner;
    push_number(fd);
    if (cb.type == SV_FUNCTION || (owner && !(owner->flags & O_DESTRUCTED)))
      call_callback(tmp, cb, 1);
    else
      pop_stack();
    tmp.owner = nullptr;
  }
  free_svalue(&cb);
  if (owner) free_object(owner, "socket close");
}

void push_received(lpc_socket &s, const char *data, std::size_t len) {
  // A buffer keeps all bytes, zeros included. A string ends at the first NUL, so the five bytes
  // "ab\0cd" arrive as "ab".
  if (s.flags & S_BINARY) {
    buffer *b = allocate_buffer(static_cast<int>(len));
    std::memcpy(b->item, data, len);
    check_stack(1);
    push_refed_buffer(b);
  } else {
    std::size_t cut = strnlen(data, len);
    check_stack(1);
    // The stack slot takes ownership of the fresh copy, and popping it will free the string.
    ++sp;
    sp->type = SV_STRING;
    sp->subtype = STR_MALLOC;
    sp->u.string = string_copy_n(data, static_cast<int>(cut));
  }
}

void read_mud(int fd) {
  lpc_socket *s = &lpc_socks[static_cast<std::size_t>(fd)];
  char buf[READ_CHUNK + 1];
  // Asks for no more than the current length header or message text still lacks, so bytes of the
  // next message stay in the kernel. A 5000-byte text is read in at least three calls, of up to
  // 2047, 2047 and 906 bytes. The amount is not zero, so a result of 0 means that the peer closed.
  std::size_t want = s->mud.wanted();
  if (want > READ_CHUNK) want = READ_CHUNK;
  ssize_t n = recv(s->fd, buf, want, 0);
  // Nothing to read just now is no failure; the partial message stays in s->mud until the next
  // readiness.
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    close_from_driver(fd);
    return;
  }
  switch (s->mud.take(buf, static_cast<std::size_t>(n),
                      static_cast<uint32_t>(config_int[CFG_MAX_BYTE_TRANSFER]))) {
    case mud_reader::MORE:
      return;
    case mud_reader::REFUSED:
      close_from_driver(fd);
      return;
    case mud_reader::MESSAGE:
      break;
  }
  svalue value;
  // A complete message is decoded and its text cleared before the callback runs, since the
  // callback may close the socket and s may then point to a moved or freed entry.
  mud_decode(s->mud.text, &value);
  s->mud.text.clear();
  push_number(fd);
  check_stack(1);
  *++sp = value;
  fire(fd, &lpc_socket::read_callback, 2);
}

// Turns readiness into a callback according to the state: a listener announces a connection, a MUD
// socket collects a message, and the others deliver what one read returns.
void read_select_handler(int fd) {
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  switch (s.state) {
    case ST_UNBOUND:
      debug_message("socket_read_select_handler: read on unbound socket %i\n", fd);
      return;
    case ST_LISTEN:
      // Set before the callback, which may call socket_accept and clear it again. Setting it
      // afterwards would undo that and leave the listener unwatched.
      s.flags |= S_WACCEPT;
      push_number(fd);
      fire(fd, &lpc_socket::read_callback, 1);
      return;
    case ST_BOUND:
      // A bound datagram socket can already receive, while a bound stream socket has no peer and
      // nothing to read.
      if (s.mode != DATAGRAM) return;
      [[fallthrough]];
    case ST_DATA_XFER:
      break;
    default:
      return;
  }
  if (s.mode == MUD) {
    read_mud(fd);
    return;
  }
  char buf[READ_CHUNK + 1];
  sockaddr_in from{};
  socklen_t flen = sizeof from;
  ssize_t n = s.mode == DATAGRAM
                  ? recvfrom(s.fd, buf, READ_CHUNK, 0, reinterpret_cast<sockaddr *>(&from), &flen)
                  : recv(s.fd, buf, READ_CHUNK, 0);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
    // On a datagram socket this error reports that an earlier packet found no receiver; the socket
    // itself stays usable.
    if (s.mode == DATAGRAM && errno == ECONNREFUSED) return;
    close_from_driver(fd);
    return;
  }
  // For a stream, 0 bytes means that the peer closed. An empty datagram is valid and goes on to
  // the callback.
  if (n == 0 && s.mode != DATAGRAM) {
    close_from_driver(fd);
    return;
  }
  // At most READ_CHUNK bytes were read, so n is at most 2047, the last index of the buffer.
  buf[n] = '\0';
  push_number(fd);
  push_received(s, buf, static_cast<std::size_t>(n));
  // Datagrams have no fixed peer, so their callback gets the sender's address as a third argument.
  if (s.mode == DATAGRAM) {
    copy_and_push_string(address_text(from).c_str());
    fire(fd, &lpc_socket::read_callback, 3);
  } else {
    fire(fd, &lpc_socket::read_callback, 2);
  }
}

void write_select_handler(int fd) {
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (!(s.flags & S_BLOCKED)) return;
  // The buffer is empty when the flag was set by socket_connect: writability then ends the wait
  // for the connection, and the code goes straight to the write callback.
  if (s.w_off < s.w_buf.size()) {
    ssize_t n = send(s.fd, s.w_buf.data() + s.w_off, s.w_buf.size() - s.w_off, MSG_NOSIGNAL);
    if (n < 0) {
      if (s.state == ST_CLOSING && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        close_descriptor(s);
      return;
    }
    // A short send only advances the offset; the flag stays set, so the next writable report
    // continues from there.
    s.w_off += static_cast<std::size_t>(n);
    if (s.w_off < s.w_buf.size()) return;
  }
  // The buffer and flag are cleared before the callback, so that a socket_write made inside it is
  // accepted instead of returning EEALREADY.
  s.w_buf.clear();
  s.w_off = 0;
  s.flags &= static_cast<uint16_t>(~S_BLOCKED);
  // The output held back by socket_close is out, so the close can now finish. No write callback
  // follows, as do_socket_close already cleared the slots.
  if (s.state == ST_CLOSING) {
    close_descriptor(s);
    return;
  }
  push_number(fd);
  fire(fd, &lpc_socket::write_callback, 1);
}

// The bits of `how` change the rules: 1 skips the owner check, 2 runs the close callback first,
// and 4 accepts a socket that is already closing. socket_close passes 0, so only the owner may
// close and no callback runs.
int do_socket_close(int fd, int how) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= lpc_socks.size()) return EEFDRANGE;
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (s.state == ST_CLOSED || (s.state == ST_CLOSING && !(how & 4))) return EEBADF;
  if (!(how & 1) && s.owner != current_object) return EESECURITY;
  if (how & 2) {
    push_number(fd);
    fire(fd, &lpc_socket::close_callback, 1);
  }
  // The entry is looked up again because the close callback may have grown the table and moved it.
  lpc_socket &t = lpc_socks[static_cast<std::size_t>(fd)];
  clear_callback(&t.read_callback);
  clear_callback(&t.write_callback);
  clear_callback(&t.close_callback);
  // With output still blocked the descriptor stays open and write_select_handler closes it later.
  // The caller gets 1 in both cases; only the callbacks are gone at once.
  if (t.flags & S_BLOCKED) {
    t.state = ST_CLOSING;
    return 1;
  }
  close_descriptor(t);
  return 1;
}

// The efun's arguments, taken at entry: the master's valid_socket runs LPC
// code, which changes st_num_arg.
// Each efun keeps its own record: a callback may run another socket efun.
struct efun_args {
  svalue *base;
  int n;
};

// With three arguments base is sp - 2. It stays right while values are pushed and popped above it.
efun_args take_args() { return {sp - st_num_arg + 1, st_num_arg}; }

// Pops everything from the first argument up, whatever the stack height is now, and leaves one
// integer. Argument pointers are dead after this, so each path calls it last.
void finish(const efun_args &args, int result) {
  pop_n_elems(static_cast<int>(sp - args.base + 1));
  push_number(result);
}

void mark_owner(object *ob) {
  if (ob) ob->flags |= O_HAS_LPC_SOCKETS;
}

void print_address(std::string &out, const sockaddr_in &a) {
  char buf[64];
  char dotted[INET_ADDRSTRLEN];
  std::string host = "*";
  // A zero address or port prints as "*". The width of 21 fits the longest text,
  // "255.255.255.255.65535": 15 characters, a dot and 5 digits, so the table columns stay aligned.
  if (a.sin_addr.s_addr) host = inet_ntop(AF_INET, &a.sin_addr, dotted, sizeof dotted);
  std::string port = a.sin_port ? std::to_string(ntohs(a.sin_port)) : "*";
  std::snprintf(buf, sizeof buf, "%-21s", (host + "." + port).c_str());
  out += buf;
}

}  // namespace

// ---------------------------------------------------------------- framing

std::size_t mud_reader::wanted() const {
  // Before the text starts this counts the missing header bytes: with 1 of 4 received it returns
  // 3.
  return in_text ? len - text.size() : 4 - static_cast<std::size_t>(len_have);
}

// The caller must pass at most wanted() bytes. More would run past the four header bytes or mix
// the next message into this text.
mud_reader::result mud_reader::take(const char *data, std::size_t n, uint32_t max_len) {
  if (!in_text) {
    std::memcpy(len_bytes + len_have, data, n);
    len_have += static_cast<int>(n);
    if (len_have < 4) return MORE;
    // Reset here so that the next message starts with a fresh header once this text is complete.
    len_have = 0;
    // The length arrives with its highest byte first: 00 00 01 2C gives 1 * 256 + 44 = 300.
    // socket_write sends it in the same order.
    len = (uint32_t(len_bytes[0]) << 24) | (uint32_t(len_bytes[1]) << 16) |
          (uint32_t(len_bytes[2]) << 8) | uint32_t(len_bytes[3]);
    if ((len & 0x80000000u) || len == 0 || len > max_len) return REFUSED;
    text.clear();
    // Memory is reserved only after the length has passed the limit, so the peer's number alone
    // cannot cause a large allocation.
    text.reserve(len);
    in_text = true;
    // A finished header still returns MORE, because its text is read by the next call.
    return MORE;
  }
  text.append(data, n);
  if (text.size() < len) return MORE;
  in_text = false;
  return MESSAGE;
}

void mud_decode(const std::string &text, svalue *value) {
  // The text is decoded in place and ends at its first NUL.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  *value = const0u;
  // restore_svalue works through a moving cursor on a writable copy, so the received text itself
  // is not altered.
  char *cursor = copy.data();
  if (restore_svalue(&cursor, value) != 0) {
    // A failed decode may leave a partly built value, which is freed before the undefined 0
    // replaces it.
    free_svalue(value);
    *value = const0u;
  }
}

// ---------------------------------------------------------------- hooks

void socket_make_selectmasks() {
  // Runs before each wait. A closing socket is watched only for its remaining output, and a
  // listener with an unaccepted connection not for reading. Repeating the same interest makes no
  // system call, as the poller caches it.
  for (const lpc_socket &s : lpc_socks) {
    if (s.state == ST_CLOSED || s.fd < 0) continue;
    bool want_read = s.state != ST_CLOSING && !(s.flags & S_WACCEPT);
    poller_set(s.fd, want_read, (s.flags & S_BLOCKED) != 0);
  }
}

void socket_process_io() {
  for (std::size_t i = 0; i < lpc_socks.size(); ++i) {
    // Entries are reached by index throughout, because a callback may grow the table and
    // invalidate references or iterators.
    int fd = lpc_socks[i].fd;
    if (lpc_socks[i].state == ST_CLOSED || fd < 0) continue;
    if (poller_readable(fd) && lpc_socks[i].state != ST_CLOSING &&
        !(lpc_socks[i].flags & S_WACCEPT))
      read_select_handler(static_cast<int>(i));
    // The read callback may have closed the socket and reused the entry for another one. Comparing
    // the descriptor with the one noted above keeps the write step from acting on a different
    // descriptor.
    if (lpc_socks[i].state != ST_CLOSED && lpc_socks[i].fd == fd && poller_writable(fd))
      write_select_handler(static_cast<int>(i));
  }
}

void close_referencing_sockets(object *ob) {
  // Closes the object's sockets without running callbacks. Those already closing are left to send
  // their remaining output.
  for (lpc_socket &s : lpc_socks)
    if (s.owner == ob && s.state != ST_CLOSED && s.state != ST_CLOSING) close_descriptor(s);
}

void close_all_lpc_sockets() {
  // Also drops sockets in ST_CLOSING, together with any output they still hold.
  for (lpc_socket &s : lpc_socks)
    if (s.state != ST_CLOSED) close_descriptor(s);
}

int lpc_sockets_in_use() {
  int n = 0;
  for (const lpc_socket &s : lpc_socks)
    if (s.state != ST_CLOSED) ++n;
  return n;
}

// ---------------------------------------------------------------- efuns

void f_socket_create() {
  const efun_args args = take_args();
  // Arguments are addressed from base and not from sp, which moves as soon as anything is pushed.
  auto arg = [&args](int i) { return args.base + i; };
  int mode = arg(0)->u.number;
  const svalue *read_cb = arg(1);
  const svalue *close_cb = args.n > 2 ? arg(2) : nullptr;
  if (!master_allows(-1, "create", nullptr)) return finish(args, EESECURITY);
  bool binary = false;
  if (mode == STREAM_BINARY || mode == DATAGRAM_BINARY) {
    // Mode 3 becomes 1 and mode 4 becomes 2, both with the binary flag. Other values pass
    // unchanged, and the range check below refuses those outside 0 to 2.
    mode -= 2;
    binary = true;
  }
  if (mode < MUD || mode > DATAGRAM) return finish(args, EEMODENOTSUPP);
  int fd = socket(AF_INET, mode == DATAGRAM ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) {
    debug_perror("socket_create: socket", nullptr);
    return finish(args, EESOCKET);
  }
  int one = 1;
  // Lets a port be bound again while old connections on it are still in TIME_WAIT, as after a
  // restart.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
    debug_perror("socket_create: setsockopt", nullptr);
    // No table entry owns the descriptor yet, so each failure from here to find_free_entry has to
    // close it directly.
    close(fd);
    return finish(args, EESETSOCKOPT);
  }
  if (!set_nonblocking(fd)) {
    debug_perror("socket_create: set_socket_nonblocking", nullptr);
    close(fd);
    return finish(args, EENONBLOCK);
  }
  // The entry is taken only once the system socket is ready, so a failure leaves the table
  // untouched.
  int i = find_free_entry();
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(i)];
  s.fd = fd;
  s.flags = static_cast<uint16_t>(binary ? S_BINARY : 0);
  s.mode = mode;
  s.state = ST_UNBOUND;
  set_object_ref(s.owner, current_object);
  set_callback(s, &s.read_callback, S_READ_FP, read_cb);
  // Datagram sockets have no peer that can close, so a close callback given for one is not stored.
  if (mode != DATAGRAM) set_callback(s, &s.close_callback, S_CLOSE_FP, close_cb);
  mark_owner(current_object);
  finish(args, i);
}

void f_socket_bind() {
  const efun_args args = take_args();
  auto arg = [&args](int i) { return args.base + i; };
  int fd = arg(0)->u.number, port = arg(1)->u.number;
  int bad = check_socket(fd, false);
  if (bad) return finish(args, bad);
  if (!master_allows(fd, "bind", nullptr)) return finish(args, EESECURITY);
  // Looked up only after the master was asked, since its LPC code may have moved the table. The
  // owner and state are tested on this fresh entry for the same reason.
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (s.owner != current_object) return finish(args, EESECURITY);
  if (s.state != ST_UNBOUND) return finish(args, EEISBOUND);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_ANY);
  sin.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s.fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) < 0) {
    if (errno == EADDRINUSE) return finish(args, EEADDRINUSE);
    debug_perror("socket_bind: bind", nullptr);
    return finish(args, EEBIND);
  }
  socklen_t len = sizeof s.l_addr;
  // Asks the system for the address really bound: with port 0 it picks a free one, and l_addr then
  // holds that number.
  if (getsockname(s.fd, reinterpret_cast<sockaddr *>(&s.l_addr), &len) < 0) {
    debug_perror("socket_bind: getsockname", nullptr);
    return finish(args, EEGETSOCKNAME);
  }
  s.state = ST_BOUND;
  finish(args, 1);
}

void f_socket_listen() {
  const efun_args args = take_args();
  auto arg = [&args](int i) { return args.base + i; };
  int fd = arg(0)->u.number;
  int bad = check_socket(fd, false);
  if (bad) return finish(args, bad);
  if (!master_allows(fd, "listen", nullptr)) return finish(args, EESECURITY);
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (s.owner != current_object) return finish(args, EESECURITY);
  if (s.mode == DATAGRAM) return finish(args, EEMODENOTSUPP);
  // An unbound socket lacks an address, and any state other than bound means that it is already
  // listening or transferring data. The two cases get different codes.
  if (s.state == ST_UNBOUND) return finish(args, EENOADDR);
  if (s.state != ST_BOUND) return finish(args, EEISCONN);
  if (listen(s.fd, LISTEN_BACKLOG) < 0) {
    debug_perror("socket_listen: listen", nullptr);
    return finish(args, EELISTEN);
  }
  s.state = ST_LISTEN;
  // Replaces the read callback given to socket_create: from now on it announces connections, with
  // the socket number as its only argument.
  set_callback(s, &s.read_callback, S_READ_FP, arg(1));
  finish(args, 1);
}

void f_socket_accept() {
  const efun_args args = take_args();
  auto arg = [&args](int i) { return args.base + i; };
  int fd = arg(0)->u.number;
  int bad = check_socket(fd, false);
  if (bad) return finish(args, bad);
  if (!master_allows(fd, "accept", nullptr)) return finish(args, EESECURITY);
  {
    lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
    if (s.owner != current_object) return finish(args, EESECURITY);
    if (s.mode == DATAGRAM) return finish(args, EEMODENOTSUPP);
    if (s.state != ST_LISTEN) return finish(args, EENOTLISTN);
    // Cleared before accept is tried, so the listener is watched again even if the accept fails.
    // Otherwise one failed accept would stop all further announcements.
    s.flags &= static_cast<uint16_t>(~S_WACCEPT);
  }
  sockaddr_in peer{};
  socklen_t plen = sizeof peer;
  int nfd = accept(lpc_socks[static_cast<std::size_t>(fd)].fd, reinterpret_cast<sockaddr *>(&peer),
                   &plen);
  if (nfd < 0) {
    if (errno == EINTR) return finish(args, EEINTR);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return finish(args, EEWOULDBLOCK);
    debug_perror("socket_accept: accept", nullptr);
    return finish(args, EEACCEPT);
  }
  set_nonblocking(nfd);
  int i = find_free_entry();  // may move the table
  // Both references are taken after find_free_entry, because growing the table would have left an
  // earlier one dangling.
  lpc_socket &l = lpc_socks[static_cast<std::size_t>(fd)];
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(i)];
  s.fd = nfd;
  // The new socket takes its binary flag, mode and local address from the listener, and starts out
  // ready for data.
  s.flags = static_cast<uint16_t>(l.flags & S_BINARY);
  s.mode = l.mode;
  s.state = ST_DATA_XFER;
  s.l_addr = l.l_addr;
  s.r_addr = peer;
  // The peer's name comes from the names already known: a look-up here
  // would make the whole driver wait on the name service.
  if (const char *known = lookup_ip_name(peer.sin_addr.s_addr))
    std::snprintf(s.name, sizeof s.name, "%s", known);
  set_object_ref(s.owner, current_object);
  set_callback(s, &s.read_callback, S_READ_FP, arg(1));
  set_callback(s, &s.write_callback, S_WRITE_FP, arg(2));
  // socket_accept has no close callback argument, so the listener's is copied. The copy holds its
  // own reference and outlives the listener.
  if (l.close_callback.type == SV_STRING || l.close_callback.type == SV_FUNCTION)
    set_callback(s, &s.close_callback, S_CLOSE_FP, &l.close_callback);
  mark_owner(current_object);
  finish(args, i);
}

void f_socket_connect() {
  const efun_args args = take_args();
  auto arg = [&args](int i) { return args.base + i; };
  int fd = arg(0)->u.number;
  int bad = check_socket(fd, false);
  if (bad) return finish(args, bad);
  sockaddr_in target{};
  bool parsed = parse_address(arg(1)->u.string, &target);
  {
    lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
    bool no_peer = s.r_addr.sin_addr.s_addr == 0 && s.r_addr.sin_port == 0;
    if (!master_allows(fd, "connect", no_peer && parsed ? &target : nullptr))
      return finish(args, EESECURITY);
  }
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (s.owner != current_object) return finish(args, EESECURITY);
  if (s.mode == DATAGRAM) return finish(args, EEMODENOTSUPP);
  if (s.state == ST_LISTEN) return finish(args, EEISLISTEN);
  if (s.state == ST_DATA_XFER) return finish(args, EEISCONN);
  if (!parsed) return finish(args, EEBADADDR);
  set_callback(s, &s.read_callback, S_READ_FP, arg(2));
  set_callback(s, &s.write_callback, S_WRITE_FP, arg(3));
  mark_owner(current_object);
  s.r_addr = target;
  // The descriptor is non-blocking, so EINPROGRESS is the normal result and counts as success: the
  // connection completes later.
  if (connect(s.fd, reinterpret_cast<sockaddr *>(&target), sizeof target) < 0 &&
      errno != EINPROGRESS) {
    switch (errno) {
      case EINTR:
        return finish(args, EEINTR);
      case EALREADY:
        return finish(args, EEALREADY);
      case EADDRINUSE:
        return finish(args, EEADDRINUSE);
      case ECONNREFUSED:
        return finish(args, EECONNREFUSED);
      default:
        debug_perror("socket_connect: connect", nullptr);
        return finish(args, EECONNECT);
    }
  }
  s.state = ST_DATA_XFER;
  // Nothing is queued, but the flag makes the poller watch for writability, which signals the end
  // of the connect. write_select_handler then clears it and fires the write callback; until then
  // socket_write returns EEALREADY.
  s.flags |= S_BLOCKED;
  finish(args, 1);
}

void f_socket_write() {
  const efun_args args = take_args();
  auto arg = [&args](int i) { return args.base + i; };
  int fd = arg(0)->u.number;
  const svalue *message = arg(1);
  const svalue *address = args.n > 2 ? arg(2) : nullptr;
  int bad = check_socket(fd, false);
  if (bad) return finish(args, bad);
  if (!master_allows(fd, "write", nullptr)) return finish(args, EESECURITY);
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  if (s.owner != current_object) return finish(args, EESECURITY);
  sockaddr_in to{};
  if (s.mode == DATAGRAM) {
    // A datagram needs its destination in each call, while a stream refuses one because its peer
    // is fixed.
    if (!address) return finish(args, EENOADDR);
    if (!parse_address(address->u.string, &to)) return finish(args, EEBADADDR);
  } else {
    if (s.state != ST_DATA_XFER) return finish(args, EENOTCONN);
    if (address) return finish(args, EEBADADDR);
    // Only one unsent remainder is kept per socket, so a new message has to wait for the write
    // callback.
    if (s.flags & S_BLOCKED) return finish(args, EEALREADY);
  }
  std::string bytes;
  switch (s.mode) {
    case MUD: {
      if (message->type == SV_OBJECT) return finish(args, EETYPENOTSUPP);
      // The depth is checked before saving starts, so data that is too deep comes back as
      // EEBADDATA instead of failing halfway through.
      if (nesting(message, MAX_SAVE_SVALUE_DEPTH) > MAX_SAVE_SVALUE_DEPTH)
        return finish(args, EEBADDATA);
      save_svalue_depth = 0;
      int size = svalue_save_size(message);
      // The string is made as large as svalue_save_size says and then cut to what save_svalue
      // wrote, so the header counts only real text.
      std::string text(static_cast<std::size_t>(size), '\0');
      char *cursor = text.data();
      save_svalue(message, &cursor);
      text.resize(static_cast<std::size_t>(cursor - text.data()));
      uint32_t len = static_cast<uint32_t>(text.size());
      // The header is the text length without its own 4 bytes, highest byte first: 300 bytes of
      // text give 00 00 01 2C.
      unsigned char head[4] = {
          static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
          static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
      bytes.assign(reinterpret_cast<char *>(head), 4);
      bytes += text;
      break;
    }
    case STREAM:
      if (message->type == SV_STRING) {
        bytes = message->u.string;
      } else if (message->type == SV_ARRAY) {
        // Each element becomes 4 bytes in the machine's own byte order, so 3 elements send 12
        // bytes. An element that is neither integer nor float is sent as a zero word, which keeps
        // the positions of the rest.
        for (int i = 0; i < message->u.arr->size; ++i) {
          const svalue &e = message->u.arr->item[i];
          uint32_t word = 0;
          if (e.type == SV_INT)
            std::memcpy(&word, &e.u.number, 4);
          else if (e.type == SV_FLOAT)
            std::memcpy(&word, &e.u.real, 4);
          bytes.append(reinterpret_cast<char *>(&word), 4);
        }
      } else if (message->type == SV_BUFFER) {
        bytes.assign(reinterpret_cast<const char *>(message->u.buf->item),
                     static_cast<std::size_t>(message->u.buf->size));
      } else {
        return finish(args, EETYPENOTSUPP);
      }
      break;
    case DATAGRAM: {
      if (message->type == SV_STRING) {
        // The terminating NUL is sent too, so "hi" makes a 3-byte datagram. Stream strings go out
        // without it.
        bytes.assign(message->u.string, std::strlen(message->u.string) + 1);
      } else if (message->type == SV_BUFFER) {
        bytes.assign(reinterpret_cast<const char *>(message->u.buf->item),
                     static_cast<std::size_t>(message->u.buf->size));
      } else {
        return finish(args, EETYPENOTSUPP);
      }
      // A datagram goes out whole or fails, so it bypasses send_or_queue and leaves nothing in
      // w_buf.
      if (sendto(s.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                 sizeof to) < 0) {
        debug_perror("socket_write: sendto", nullptr);
        return finish(args, EESENDTO);
      }
      return finish(args, 1);
    }
  }
  finish(args, send_or_queue(s, bytes));
}

void f_socket_close() {
  const efun_args args = take_args();
  int fd = args.base->u.number;
  // The master is asked only about an open socket; for a bad number or a closed one
  // do_socket_close returns the fitting code.
  if (fd >= 0 && static_cast<std::size_t>(fd) < lpc_socks.size() &&
      lpc_socks[static_cast<std::size_t>(fd)].state != ST_CLOSED &&
      lpc_socks[static_cast<std::size_t>(fd)].state != ST_CLOSING &&
      !master_allows(fd, "close", nullptr))
    return finish(args, EESECURITY);
  finish(args, do_socket_close(fd, 0));
}

void f_socket_release() {
  const efun_args args = take_args();
  auto arg = [&args](int i) { return args.base + i; };
  int fd = arg(0)->u.number;
  object *ob = arg(1)->u.ob;
  int bad = check_socket(fd, false);
  if (bad) return finish(args, bad);
  if (!master_allows(fd, "release", nullptr)) return finish(args, EESECURITY);
  {
    lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
    if (s.owner != current_object) return finish(args, EESECURITY);
    if (s.flags & S_RELEASE) return finish(args, EESOCKRLSD);
    // The offer must stand before the callback runs, because the receiving object is expected to
    // call socket_acquire from inside it.
    s.flags |= S_RELEASE;
    set_object_ref(s.release_ob, ob);
  }
  // The callback is applied to the object offered the socket.
  svalue cb;
  // A copy with its own reference, so the callback lasts through the call whatever happens to the
  // argument.
  assign_svalue_no_free(&cb, arg(2));
  push_number(fd);
  push_object(ob);
  if (cb.type == SV_FUNCTION) {
    funp *f = cb.u.fp;
    safe_call_function_pointer(f, 2);
  } else if (cb.u.string[0] == '#') {
    pop_2_elems();
    free_svalue(&cb);
    error("Illegal function name.\n");
  } else if (!(ob->flags & O_DESTRUCTED)) {
    safe_apply(cb.u.string, ob, 2, CALLER_DRIVER);
  } else {
    pop_2_elems();
  }
  free_svalue(&cb);
  // The callback may have grown the table, so the entry is looked up again.
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  // socket_acquire clears this flag. If it is still set, nobody took the socket: the offer is
  // withdrawn, the owner stays the same and the caller gets EESOCKNOTRLSD.
  if (s.flags & S_RELEASE) {
    s.flags &= static_cast<uint16_t>(~S_RELEASE);
    set_object_ref(s.release_ob, nullptr);
    return finish(args, EESOCKNOTRLSD);
  }
  finish(args, 1);
}

void f_socket_acquire() {
  const efun_args args = take_args();
  auto arg = [&args](int i) { return args.base + i; };
  int fd = arg(0)->u.number;
  int bad = check_socket(fd, false);
  if (bad) return finish(args, bad);
  if (!master_allows(fd, "acquire", nullptr)) return finish(args, EESECURITY);
  lpc_socket &s = lpc_socks[static_cast<std::size_t>(fd)];
  // The transfer needs an open offer made to exactly this object. Since socket_release withdraws
  // an unused offer when its callback returns, this works only during that callback.
  if (!(s.flags & S_RELEASE)) return finish(args, EESOCKNOTRLSD);
  if (s.release_ob != current_object) return finish(args, EESECURITY);
  // Clearing the flag is what tells the waiting socket_release that the socket was taken.
  s.flags &= static_cast<uint16_t>(~S_RELEASE);
  set_object_ref(s.release_ob, nullptr);
  set_object_ref(s.owner, current_object);
  // All three callbacks are replaced together with the owner, so nothing the former owner
  // registered is called any more.
  set_callback(s, &s.read_callback, S_READ_FP, arg(1));
  set_callback(s, &s.write_callback, S_WRITE_FP, arg(2));
  set_callback(s, &s.close_callback, S_CLOSE_FP, arg(3));
  mark_owner(current_object);
  finish(args, 1);
}

void f_socket_error() {
  int code = sp->u.number;
  pop_stack();
  // Guards the table index: -1 gives 0 and -32 gives 31, the last text.
  if (code <= -1 && code >= -32)
    push_constant_string(error_strings[-code - 1]);
  else
    push_constant_string("socket_error: invalid error number");
}

void f_socket_address() {
  std::string text;
  bool have = false;
  if (sp->type == SV_OBJECT) {
    object *ob = sp->u.ob;
    if (!(ob->flags & O_DESTRUCTED) && ob->interactive_link) {
      text = address_text(ob->interactive_link->addr);
      have = true;
    }
  } else {
    int fd = sp->u.number;
    if (fd >= 0 && static_cast<std::size_t>(fd) < lpc_socks.size() &&
        lpc_socks[static_cast<std::size_t>(fd)].state != ST_CLOSED) {
      text = address_text(lpc_socks[static_cast<std::size_t>(fd)].r_addr);
      have = true;
    }
  }
  pop_stack();
  if (have)
    copy_and_push_string(text.c_str());
  else
    push_number(0);
}

void f_dump_socket_status() {
  std::string out =
      "Fd    State      Mode       Local Address          Remote Address\n"
      "--  ---------  --------  ---------------------  ---------------------\n";
  static const char *const states[] = {"  CLOSED ", " CLOSING ", " UNBOUND ",
                                       "  BOUND  ", " LISTEN  ", "DATA_XFER"};
  static const char *const modes[] = {"   MUD  ", " STREAM ", "DATAGRAM"};
  // Free entries are listed too, with descriptor -1. The first column shows the system descriptor,
  // not the socket number LPC uses, which is the row's position counted from 0.
  for (const lpc_socket &s : lpc_socks) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2d  ", s.fd);
    out += buf;
    out += s.state >= 0 && s.state <= ST_DATA_XFER ? states[s.state] : "    ??    ";
    out += "  ";
    out += s.mode >= 0 && s.mode <= DATAGRAM ? modes[s.mode] : "   ??   ";
    out += "  ";
    print_address(out, s.l_addr);
    out += "  ";
    print_address(out, s.r_addr);
    out += "\n";
  }
  copy_and_push_string(out.c_str());
}
