// Entry points of the line editor that connections call.  The editor lives
// in a floor above the connections (efuns/ed.cc); this narrow header is
// all they see of it.
#pragma once

struct object;

// One line typed by a user who has an editor session.
void ed_cmd(char *line);
// Saves and ends the editor session of a user whose connection closes.
void save_ed_buffer(object *user);
