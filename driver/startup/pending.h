// Start-up's calls into modules that are not part of the driver yet.  Each
// declaration here is the entry point (or a small bundle of entry points) that
// a later module provides; until it does, the stand-in in pending.cc does
// nothing that could be mistaken for the real work: object loading raises an
// error, the master is always absent, and the table set-ups are empty.
// Whoever lands the real module moves its call site over and deletes the
// stand-in here.
#pragma once

#include <string>
#include <vector>

// The evaluation budget is the interpreter's (interpreter/interpret.h).
extern int eval_cost;
extern int max_cost;

// Start-up step: the object table and the compiler's local-variable tables,
// sized from the configuration.
void pending_init_tables();
// Start-up step: copies of configuration limits kept by the object and swap
// modules (clean-up and swap times).
void pending_copy_config_limits();
// Start-up step: the interpreter's stacks (reset_machine).
void pending_init_efuns_and_stacks();
// Start-up step: saved binaries and the translation-to-C support.
void pending_init_compile_support(int argc, char **argv);
// Start-up step: the connection to the address server.
void pending_init_addr_server(const char *ip, int port);

// Loading of the two privileged objects.  Raise an LPC error (error()) when
// the object cannot be loaded.
void init_simul_efun(const char *file);
void init_master(const char *file);

// True once a master object is loaded.
bool pending_have_master();
// master::flag(text); raises an LPC error when the call fails.
void pending_master_flag(const char *text);
// master::epilog(e): false when there is no master, no epilog, or the result
// is not an array; otherwise the array's string elements in order.
bool pending_master_epilog(int e, std::vector<std::string> &files);
// master::preload(file).
void pending_master_preload(const std::string &file);
// master::crash(message, command_giver, current_object); false when no master
// took the call.
bool pending_master_crash(const char *message, bool with_objects);
// master::slow_shutdown(minutes).
enum slow_shutdown_answer { SLOW_SHUTDOWN_NO_MASTER, SLOW_SHUTDOWN_TAKEN, SLOW_SHUTDOWN_DECLINED };
slow_shutdown_answer pending_master_slow_shutdown(int minutes);

// For fatal(): where the compiler is, the current object's name, and the LPC
// call stack dump.  False / null when there is nothing to tell.
bool pending_compilation_position(const char **file, int *line);
const char *pending_current_object_name();
void pending_dump_trace();

// For shutdownTesmo and slow_shut_down: users, LPC sockets and the swap file.
void pending_shout_to_users(const char *message);
void pending_close_lpc_sockets();
void pending_flush_users();
void pending_remove_swap_file();

// The main loop; never returns.
[[noreturn]] void backend();
