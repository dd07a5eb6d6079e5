// User connections: listening ports, accepting, telnet, input and output
// buffering, commands taken from connections, snooping, input_to/get_char.
// The main loop drives this module through the calls below; the rest of the
// driver sends text to users through add_message and tell_object.
#pragma once

struct object;
struct interactive;

// Opens the listening sockets of every configured port (once, from the loop).
void init_user_conn();
// Declares this pass's read and write interest to the loop's poller.
void make_selectmasks();
// Handles what the poller reported: accepts, reads, flushes.
void process_io();
// Runs at most one buffered command of one user; nonzero when it ran one.
int process_user_command();
// User slots allocated; the loop runs at most max_users + 1 commands a pass.
extern int max_users;
// Queues text for the object's connection (nothing when it has none).
void add_message(object *ob, const char *text);
// add_message for an object with a connection, otherwise its catch_tell.
void tell_object(object *ob, const char *text);
// Closes the object's connection.
void remove_interactive(object *ob, int destructed);
// Shutdown's part: close the listening ports and flush every user's output.
void ipc_remove();
void flush_all_output();
