// parse_command: a command line matched against a pattern of literal words
// and placeholders for objects, living beings, numbers, prepositions and
// free text.  Objects are recognised by the id, plural and adjective lists
// that they and the master supply through applies.
#pragma once

#include <string>

struct svalue;

// Matches command against pattern with the objects of env (an array, or an
// object standing for itself and its deep inventory).  first_slot is the
// topmost of num_slots receiving slots (each SV_INVALID); each placeholder's
// value fills the next slot below.  current[i], when not null, is the current
// value of the i-th receiving variable (a %p reads its preposition list
// there).  Returns 1 when the whole command matched the whole pattern.
int parse_command_match(svalue *first_slot, const svalue *command, const svalue *env,
                        const svalue *pattern, int num_slots, svalue *const *current);

// The plural of an id ("knife" -> "knives"); in an id of several words the
// last word and every word before an "of" are made plural.
std::string parse_plural_id(const std::string &id);
