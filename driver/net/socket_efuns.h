// LPC sockets: TCP and UDP endpoints that LPC code opens itself, in the MUD
// mode (whole LPC values, length-prefixed), the STREAM mode (TCP bytes) and
// the DATAGRAM mode (UDP), the last two also delivering buffers.  Sockets are
// named by their index in the socket table; every efun asks the master's
// valid_socket first, and events reach the owner through callbacks.
#pragma once

struct object;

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
