// Start-up's calls into modules that are not part of the driver yet.  Each
// declaration here is the entry point (or a small bundle of entry points) that
// a later module provides; until it does, the stand-in in pending.cc does
// nothing that could be mistaken for the real work: object loading raises an
// error and the table set-ups are empty.  Whoever lands the real module moves
// its call site over and deletes the stand-in here.
#pragma once

// Start-up step: the object table and the compiler's local-variable tables,
// sized from the configuration.
void pending_init_tables();
// Start-up step: copies of configuration limits kept by the object and swap
// modules (clean-up and swap times).
void pending_copy_config_limits();
// Start-up step: saved binaries and the translation-to-C support.
void pending_init_compile_support(int argc, char **argv);
// Start-up step: the connection to the address server.
void pending_init_addr_server(const char *ip, int port);

// Loading of the two privileged objects.  Raise an LPC error (error()) when
// the object cannot be loaded.
void init_simul_efun(const char *file);
void init_master(const char *file);

// For shutdownTesmo and slow_shut_down: users, LPC sockets and the swap file.
void pending_shout_to_users(const char *message);
void pending_close_lpc_sockets();
void pending_flush_users();
void pending_remove_swap_file();

// The main loop; never returns.
[[noreturn]] void backend();
