// The telnet decoder, the command buffer and the ascii line splitter.  The
// decoder keeps its state in the connection record, so bytes may arrive in
// any pieces; every stored byte is bounded by the caller's read size and
// every subnegotiation byte by the subnegotiation buffer.
#include "net/telnet.h"

#include <sys/socket.h>

#include <cstring>

const char telnet_do_ttype[] = {'\xff', '\xfd', 24, 0};
const char telnet_do_naws[] = {'\xff', '\xfd', 31, 0};
const char telnet_term_query[] = {'\xff', '\xfa', 24, 1, '\xff', '\xf0', 0};
const char telnet_do_tm_response[] = {'\xff', '\xfb', 6, 0};
const char telnet_break_response[] = {28, '\xff', '\xfb', 6, 0};
const char telnet_interrupt_response[] = {127, '\xff', '\xfb', 6, 0};
const char telnet_abort_response[] = {'\xff', '\xf2', 0};
const char telnet_ayt_response[] = "\n[-Yes-] \n";
const char telnet_yes_echo[] = {'\xff', '\xfb', 1, 0};
const char telnet_no_echo[] = {'\xff', '\xfc', 1, 0};
const char telnet_yes_single[] = {'\xff', '\xfb', 3, 0};
const char telnet_no_single[] = {'\xff', '\xfc', 3, 0};
const char telnet_ga[] = {'\xff', '\xf9', 0};

namespace {

// Smallest telnet read worth doing; below it the buffer is compacted or
// emptied.  682 * 3 bytes fill an empty buffer exactly.
constexpr int MIN_TELNET_READ = 128;
constexpr int EMPTY_TELNET_READ = (MAX_TEXT - 1) / 3;

enum {
  TS_DATA = 0,
  TS_IAC = 1,
  TS_WILL = 2,
  TS_WONT = 3,
  TS_DO = 4,
  TS_DONT = 5,
  TS_SB = 6,
  TS_SB_IAC = 7,
};

void store(interactive *ip, char c) { ip->text[ip->text_end++] = c; }

void sb_append(interactive *ip, unsigned char c) {
  if (ip->sb_pos < SB_SIZE - 1) ip->sb_buf[ip->sb_pos++] = static_cast<char>(c);
}

// The byte after IAC (also one that abandons a subnegotiation).
void after_iac(interactive *ip, unsigned char c, const telnet_io &io) {
  switch (c) {
    case TELNET_IAC:
      store(ip, static_cast<char>(TELNET_IAC));
      ip->state = TS_DATA;
      return;
    case TELNET_DO:
      ip->state = TS_DO;
      return;
    case TELNET_DONT:
      ip->state = TS_DONT;
      return;
    case TELNET_WILL:
      ip->state = TS_WILL;
      return;
    case TELNET_WONT:
      ip->state = TS_WONT;
      return;
    case TELNET_SB:
      ip->state = TS_SB;
      ip->sb_pos = 0;
      return;
    case TELNET_BRK:
      io.send(ip, telnet_break_response);
      io.flush(ip);
      break;
    case TELNET_IP:
      io.send(ip, telnet_interrupt_response);
      break;
    case TELNET_AO:
      ip->out_of_band = MSG_OOB;
      io.send(ip, telnet_abort_response);
      io.flush(ip);
      break;
    case TELNET_AYT:
      io.send(ip, telnet_ayt_response);
      break;
    default:
      break;
  }
  ip->state = TS_DATA;
}

// The byte value of a NAWS field: the stored I stands for a NUL byte.
int naws_byte(const interactive *ip, int i) {
  if (i >= ip->sb_pos) return 0;
  unsigned char b = static_cast<unsigned char>(ip->sb_buf[i]);
  return b == 'I' ? 0 : b;
}

// A complete subnegotiation.  Returns false when the connection went away.
bool end_subnegotiation(interactive *ip, const telnet_io &io) {
  ip->sb_buf[ip->sb_pos] = 0;
  ip->state = TS_DATA;
  unsigned char kind = static_cast<unsigned char>(ip->sb_buf[0]);
  if (ip->sb_pos >= 2 && kind == TELOPT_TTYPE && ip->sb_buf[1] == 'I')
    return io.terminal_type(ip, ip->sb_buf + 2);
  if (ip->sb_pos >= 1 && kind == TELOPT_NAWS)
    return io.window_size(ip, naws_byte(ip, 1) * 256 + naws_byte(ip, 2),
                          naws_byte(ip, 3) * 256 + naws_byte(ip, 4));
  return io.suboption(ip, ip->sb_buf);
}

}  // namespace

void copy_chars(interactive *ip, const unsigned char *from, int n, const telnet_io &io) {
  for (int i = 0; i < n; i++) {
    unsigned char c = from[i];
    switch (ip->state) {
      case TS_DATA:
        if (c == TELNET_IAC) {
          ip->state = TS_IAC;
        } else if (c == '\r') {
          if (ip->iflags & SINGLE_CHAR) store(ip, '\r');
        } else if (c == '\n') {
          if (ip->iflags & SINGLE_CHAR) {
            store(ip, '\n');
          } else {
            // The blank and the backspace cancel when the command is taken;
            // the NUL ends it.
            store(ip, ' ');
            store(ip, '\b');
            store(ip, '\0');
          }
        } else {
          store(ip, static_cast<char>(c));
        }
        break;
      case TS_IAC:
        after_iac(ip, c, io);
        break;
      case TS_WILL:
        ip->iflags |= USING_TELNET;
        if (c == TELOPT_TTYPE) {
          io.send(ip, telnet_term_query);
          io.flush(ip);
        }
        ip->state = TS_DATA;
        break;
      case TS_WONT:
      case TS_DONT:
        ip->iflags |= USING_TELNET;
        ip->state = TS_DATA;
        break;
      case TS_DO:
        if (c == TELOPT_TM) {
          io.send(ip, telnet_do_tm_response);
          io.flush(ip);
        }
        ip->state = TS_DATA;
        break;
      case TS_SB:
        if (c == TELNET_IAC)
          ip->state = TS_SB_IAC;
        else
          sb_append(ip, c ? c : 'I');
        break;
      case TS_SB_IAC:
        if (c == TELNET_IAC) {
          sb_append(ip, TELNET_IAC);
          ip->state = TS_SB;
        } else if (c == TELNET_SE) {
          if (!end_subnegotiation(ip, io)) return;
        } else {
          after_iac(ip, c, io);
        }
        break;
      default:
        ip->state = TS_DATA;
        break;
    }
    if (ip->iflags & CLOSING) return;
  }
}

int telnet_read_size(interactive *ip) {
  int size = (MAX_TEXT - 1 - ip->text_end) / 3;
  if (size >= MIN_TELNET_READ) return size;
  if (ip->text_start > 0) {
    int len = ip->text_end - ip->text_start;
    std::memmove(ip->text, ip->text + ip->text_start, static_cast<size_t>(len));
    ip->text_start = 0;
    ip->text_end = len;
    size = (MAX_TEXT - 1 - ip->text_end) / 3;
    if (size >= MIN_TELNET_READ) return size;
  }
  ip->text_start = ip->text_end = 0;
  return EMPTY_TELNET_READ;
}

namespace {
// First non-NUL position at or after text_start.
int skip_nuls(const interactive *ip, int p) {
  while (p < ip->text_end && ip->text[p] == '\0') p++;
  return p;
}
}  // namespace

bool cmd_in_buf(const interactive *ip) {
  int p = skip_nuls(ip, ip->text_start);
  if (p >= ip->text_end) return false;
  if (ip->iflags & SINGLE_CHAR) return true;
  return std::memchr(ip->text + p, '\0', static_cast<size_t>(ip->text_end - p)) != nullptr;
}

char *first_cmd_in_buf(interactive *ip) {
  ip->text_start = skip_nuls(ip, ip->text_start);
  if (ip->text_start >= ip->text_end) {
    ip->text_start = ip->text_end = 0;
    ip->text[0] = '\0';
    return nullptr;
  }
  char *p = ip->text + ip->text_start;
  if (ip->iflags & SINGLE_CHAR) {
    ip->text[ip->text_end] = '\0';
    return p;
  }
  if (std::memchr(p, '\0', static_cast<size_t>(ip->text_end - ip->text_start))) return p;
  // Only a partial command: move it to the front, and hand out a buffer
  // full of one as a command of its own.
  int len = ip->text_end - ip->text_start;
  std::memmove(ip->text, p, static_cast<size_t>(len));
  ip->text_start = 0;
  ip->text_end = len;
  ip->text[len] = '\0';
  if (len >= MAX_TEXT - 1) {
    ip->text[MAX_TEXT - 3] = '\0';
    ip->text_end = MAX_TEXT - 2;
    return ip->text;
  }
  return nullptr;
}

void next_cmd_in_buf(interactive *ip) {
  int p = ip->text_start;
  while (p < ip->text_end && ip->text[p] != '\0') p++;
  p = skip_nuls(ip, p);
  if (p >= ip->text_end) {
    ip->text_start = ip->text_end = 0;
    ip->text[0] = '\0';
  } else {
    ip->text_start = p;
  }
}

void apply_backspaces(const char *cmd, char *out, int out_size) {
  int len = 0;
  for (const char *p = cmd; *p && len < out_size - 1; p++) {
    if (*p == '\b' || *p == '\x7f') {
      if (len > 0) len--;
    } else {
      out[len++] = *p;
    }
  }
  out[len] = '\0';
}

int ascii_append(interactive *ip, const char *from, int n) {
  int room = MAX_TEXT - 1 - ip->text_end;
  if (n > room) n = room;
  std::memcpy(ip->text + ip->text_end, from, static_cast<size_t>(n));
  ip->text_end += n;
  ip->text[ip->text_end] = '\0';
  return n;
}

char *ascii_next_line(interactive *ip) {
  char *start = ip->text + ip->text_start;
  int len = ip->text_end - ip->text_start;
  char *nl =
      len > 0 ? static_cast<char *>(std::memchr(start, '\n', static_cast<size_t>(len))) : nullptr;
  if (nl) {
    *nl = '\0';
    ip->text_start = static_cast<int>(nl + 1 - ip->text);
    return start;
  }
  if (ip->text_start >= ip->text_end) {
    ip->text_start = ip->text_end = 0;
    ip->text[0] = '\0';
    return nullptr;
  }
  if (ip->text_start == 0 && ip->text_end >= MAX_TEXT - 1) {
    // A line as long as the buffer: it is cut here rather than lost.
    ip->text_start = ip->text_end;
    return start;
  }
  if (ip->text_start > 0) {
    // Keep the incomplete line at the front for the next read.
    std::memmove(ip->text, start, static_cast<size_t>(len));
    ip->text_start = 0;
    ip->text_end = len;
    ip->text[len] = '\0';
  }
  return nullptr;
}
