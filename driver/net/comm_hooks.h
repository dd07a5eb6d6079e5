// Entry points of the line editor that connections call.  While the editor
// is not built, weak stand-ins in comm_hooks.cc take their place; the
// editor's own definitions replace them at link time.
#pragma once

struct object;

// One line typed by a user who has an editor session.
void ed_cmd(char *line);
// Saves and ends the editor session of a user whose connection closes.
void save_ed_buffer(object *user);
