// The driver's side of the address server: one TCP connection to a separate
// name-lookup process, the requests sent to it, the cache of peer names its
// answers fill, and the lookups LPC code asked for with resolve().
#pragma once

#include <cstdint>

struct object;

// The connection's socket, or -1 when there is none.
extern int addr_server_fd;

// Connects at start-up; with no host nothing is done.  Failures leave the
// driver running without names.
void init_addr_server(const char *host, int port);
// Asks for the name of a dotted IPv4 address; the answer fills the cache.
void query_addr_name(const char *dotted);
// A lookup for LPC (resolve): its id (1..200), or 0 when the callback was
// already called with an undefined answer.
int query_addr_number(const char *text, const char *callback);
// Reads what the server sent (the connection is readable).
void hname_handler();
// The cached name of an IPv4 address (network byte order), or null.
const char *lookup_ip_name(uint32_t address);
// Forgets the connection (shutdown).
void close_addr_server();
