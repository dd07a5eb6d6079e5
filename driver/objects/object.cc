// Living names (see object.h): a fixed table of chains linked through the
// objects' next_hashed_living fields; a found entry moves to the front.
#include "objects/object.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bytecode/efun_defs.h"
#include "objects/simulate.h"
#include "values/array.h"
#include "values/hash.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Maintains the table that finds objects by living name and serves the efuns that search or list
// living objects. set_living_name and remove_living_name keep the chains, each object's
// living_name and the count in step. Lookups reorder the chains and feed the counters that
// stat_living_objects reports. Hidden objects appear only when valid_hide accepts the current
// object.
object *hashed_living[LIVING_HASH_SIZE];
int num_living_names = 0;
unsigned long num_searches = 1, search_length = 1;

int living_bucket(const char *name) {
  // The mask works because the size is a power of two: with 256 chains, hash 300 gives 300 & 255 =
  // 44.
  return whashstr(name, LIVING_HASH_CHARS) & (LIVING_HASH_SIZE - 1);
}

}  // namespace

array *object_array(const std::vector<object *> &obs) {
  array *a = allocate_empty_array(static_cast<int>(obs.size()));
  for (size_t i = 0; i < obs.size(); ++i) {
    a->item[i].type = SV_OBJECT;
    a->item[i].subtype = 0;
    a->item[i].u.ob = obs[i];
    // The reference belongs to the array slot; the caller's own pointers are not counted.
    ref_record(obs[i]);
  }
  return a;
}

void set_living_name(object *ob, const char *name) {
  if (ob->flags & O_DESTRUCTED) return;
  // An object has a single next_hashed_living field, so it must leave its old chain before it
  // joins another.
  if (ob->living_name) remove_living_name(ob);
  int b = living_bucket(name);
  ob->next_hashed_living = hashed_living[b];
  hashed_living[b] = ob;
  ob->living_name = make_shared_string(name);
  ++num_living_names;
}

void remove_living_name(object *ob) {
  if (!ob->living_name) return;
  // The bucket comes from the stored name, so it must be worked out before that string is freed
  // below.
  int b = living_bucket(ob->living_name);
  // Walking the links rather than the objects lets the chain head be unlinked in the same way as a
  // later entry.
  for (object **link = &hashed_living[b]; *link; link = &(*link)->next_hashed_living) {
    if (*link == ob) {
      *link = ob->next_hashed_living;
      break;
    }
  }
  ob->next_hashed_living = nullptr;
  free_string(ob->living_name);
  ob->living_name = nullptr;
  --num_living_names;
}

object *find_living_object(const char *name, int users_only) {
  if (!name) return nullptr;
  ++num_searches;
  int b = living_bucket(name);
  object *prev = nullptr;
  for (object *ob = hashed_living[b]; ob; prev = ob, ob = ob->next_hashed_living) {
    ++search_length;
    if (ob->flags & O_HIDDEN) {
      if (!current_object) continue;
      if (!valid_hide(current_object)) continue;
    }
    if (users_only && !(ob->flags & O_ONCE_INTERACTIVE)) continue;
    if (!(ob->flags & O_ENABLE_COMMANDS)) continue;
    if (std::strcmp(ob->living_name, name) != 0) continue;
    // With no prev the entry is already in front. Otherwise, finding C in A, B, C first joins B to
    // C's successor and then gives C, A, B.
    if (prev) {
      prev->next_hashed_living = ob->next_hashed_living;
      ob->next_hashed_living = hashed_living[b];
      hashed_living[b] = ob;
    }
    return ob;
  }
  return nullptr;
}

int stat_living_objects(std::string &out) {
  char buf[200];
  out += "Hash table of living objects:\n";
  out += "-----------------------------\n";
  // Both counters start at 1, so 9 searches that visited 19 entries print 20 / 10 = 2.00.
  std::snprintf(
      buf, sizeof buf, "%d living named objects, average search length: %4.2f\n", num_living_names,
      num_searches ? static_cast<double>(search_length) / static_cast<double>(num_searches) : 0.0);
  out += buf;
  // Counts only the array of chain heads, not the objects or their names.
  return static_cast<int>(sizeof hashed_living);
}

// ------------------------------------------------------------ efuns

void f_set_living_name() {
  set_living_name(current_object, sp->u.string);
  pop_stack();
}

void f_find_living() {
  object *ob = find_living_object(sp->u.string, 0);
  // The search comes before the pop because it reads the name from the stack.
  pop_stack();
  if (ob)
    push_object(ob);
  else
    push_number(0);
}

void f_find_player() {
  object *ob = find_living_object(sp->u.string, 1);
  pop_stack();
  if (ob)
    push_object(ob);
  else
    push_number(0);
}

void f_living() {
  // The flag is read before the pop, which may drop the last reference to the object.
  int r = (sp->u.ob->flags & O_ENABLE_COMMANDS) ? 1 : 0;
  pop_stack();
  push_number(r);
}

void f_livings() {
  bool asked = false, show_hidden = false;
  std::vector<object *> found;
  for (object *ob = obj_list; ob && static_cast<int>(found.size()) < max_array_size;
       ob = ob->next_all) {
    if (!(ob->flags & O_ENABLE_COMMANDS)) continue;
    if (ob->flags & O_HIDDEN) {
      // valid_hide is asked at the first hidden object and its answer reused, so a list with none
      // never asks.
      if (!asked) {
        show_hidden = valid_hide(current_object);
        asked = true;
      }
      if (!show_hidden) continue;
    }
    found.push_back(ob);
  }
  push_refed_array(object_array(found));
}

void f_named_livings() {
  bool asked = false, show_hidden = false;
  std::vector<object *> found;
  for (int b = 0; b < LIVING_HASH_SIZE; ++b) {
    for (object *ob = hashed_living[b]; ob; ob = ob->next_hashed_living) {
      // This leaves only the current chain; the outer loop goes on, but each later chain stops at
      // its first entry, so the limit holds.
      if (static_cast<int>(found.size()) >= max_array_size) break;
      if (!(ob->flags & O_ENABLE_COMMANDS)) continue;
      if (ob->flags & O_HIDDEN) {
        if (!asked) {
          show_hidden = valid_hide(current_object);
          asked = true;
        }
        if (!show_hidden) continue;
      }
      found.push_back(ob);
    }
  }
  push_refed_array(object_array(found));
}
