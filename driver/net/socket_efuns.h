// LPC sockets: TCP and UDP endpoints that LPC code opens itself, in the MUD
// mode (whole LPC values, length-prefixed), the STREAM mode (TCP bytes) and
// the DATAGRAM mode (UDP), the last two also delivering buffers.  Sockets are
// named by their index in the socket table; every efun asks the master's
// valid_socket first, and events reach the owner through callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct object;
struct svalue;

// The MUD-mode framing of one socket's input: four length bytes
// (big-endian), then that many bytes of an encoded value.  A length of 0,
// one with the top bit set or one above the limit is refused before
// anything is allocated for it.
struct mud_reader {
  enum result { MORE, MESSAGE, REFUSED };
  unsigned char len_bytes[4] = {};
  int len_have = 0;
  bool in_text = false;
  uint32_t len = 0;
  std::string text;  // the message, complete when take() says MESSAGE

  // How many bytes the next read may take: never past the current item, so
  // the bytes of the next message stay with the system.
  std::size_t wanted() const;
  // Takes n bytes (at most wanted()).
  result take(const char *data, std::size_t n, uint32_t max_len);
};
// Decodes a complete message into *value (nothing to free in it before);
// a malformed text gives the undefined 0.
void mud_decode(const std::string &text, svalue *value);

// The main loop's hooks: interest for the next wait, and the events of the
// last one.
void socket_make_selectmasks();
void socket_process_io();

// Closes every open socket of the object (destruct and reload), without
// the owner check and without the close callback.
void close_referencing_sockets(object *ob);
// Shutdown: closes every socket's descriptor.
void close_all_lpc_sockets();

// Sockets in use, for the statistics.
int lpc_sockets_in_use();
