// Fuzz target: the input side of a user connection without a socket.  The
// first byte chooses the port kind (bit 0: ascii, else telnet), whether the
// connection starts in character mode (bit 1) and the size of the reads the
// rest is split into (bits 2 to 7); the rest is what the client sent.  Each
// read is decoded as the driver decodes it, and every complete command (or
// ascii line) is taken out; a command "char" switches character mode on for
// the next one, as get_char does.  The checks: the buffer indexes, the
// subnegotiation buffer and the decoder state stay in range, and every
// command, line and report fits the buffers it came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/telnet.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void fz_send(interactive *, const char *text) { check(std::strlen(text) < 16); }
void fz_flush(interactive *) {}
bool fz_ttype(interactive *, const char *name) {
  check(std::strlen(name) < SB_SIZE);
  return true;
}
bool fz_naws(interactive *, int w, int h) {
  check(w >= 0 && w <= 65535 && h >= 0 && h <= 65535);
  return true;
}
bool fz_sub(interactive *, const char *data) {
  check(std::strlen(data) < SB_SIZE);
  return true;
}
const telnet_io fuzz_io = {fz_send, fz_flush, fz_ttype, fz_naws, fz_sub};

void check_record(const interactive *ip) {
  check(ip->text_start >= 0 && ip->text_start <= ip->text_end);
  check(ip->text_end >= 0 && ip->text_end < MAX_TEXT);
  check(ip->sb_pos >= 0 && ip->sb_pos < SB_SIZE);
  check(ip->state >= 0 && ip->state <= 7);
}

void take_commands(interactive *ip) {
  while (cmd_in_buf(ip)) {
    char *cmd = first_cmd_in_buf(ip);
    if (!cmd) break;
    check(std::strlen(cmd) < MAX_TEXT);
    char out[MAX_TEXT];
    apply_backspaces(cmd, out, MAX_TEXT);
    next_cmd_in_buf(ip);
    check_record(ip);
    // A delivered get_char ends character mode; "char" asks for it again.
    ip->iflags &= ~SINGLE_CHAR;
    if (std::strcmp(out, "char") == 0) ip->iflags |= SINGLE_CHAR;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  bool ascii = mode & 1;
  int chunk = (mode >> 2) + 1;
  auto ip = std::make_unique<interactive>();
  if (mode & 2) ip->iflags |= SINGLE_CHAR;
  const uint8_t *p = data + 1;
  const uint8_t *end = data + size;
  while (p < end) {
    if (ascii) {
      int n = static_cast<int>(end - p) < chunk ? static_cast<int>(end - p) : chunk;
      int room = MAX_TEXT - 1 - ip->text_end;
      if (n > room) n = room;
      check(n > 0);
      int taken = ascii_append(ip.get(), reinterpret_cast<const char *>(p), n);
      check(taken == n);
      p += n;
      while (char *line = ascii_next_line(ip.get())) check(std::strlen(line) < MAX_TEXT);
      check_record(ip.get());
      continue;
    }
    int n = telnet_read_size(ip.get());
    check(n >= 1 && ip->text_end + 3 * n <= MAX_TEXT - 1);
    if (n > chunk) n = chunk;
    if (n > end - p) n = static_cast<int>(end - p);
    copy_chars(ip.get(), p, n, fuzz_io);
    p += n;
    check_record(ip.get());
    ip->text[ip->text_end] = '\0';
    take_commands(ip.get());
  }
  return 0;
}
