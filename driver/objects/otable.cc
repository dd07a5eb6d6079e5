// The object name table (see otable.h).  The bucket of the latest lookup is
// kept so that the insert or removal that follows it need not hash again.
#include "objects/otable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/xalloc.h"
#include "interpreter/interpret.h"
#include "values/hash.h"

// Keeps the hash table from object names to objects and the counters behind its status text.
// Lookup, insertion and removal all go through find_obj_n, which leaves the name's bucket in
// last_bucket and brings a match to the front of the chain. The callers rely on both effects right
// after the call, so no other lookup may come between. init_otable must run first, since it
// allocates the buckets and sets the mask.
object **obj_table = nullptr;
int otable_size = 0;
int otable_size_minus_one = 0;
int objs_in_table = 0;

namespace {

// Object names are hashed over at most this many characters.
constexpr int OBJECT_HASH_CHARS = 40;

int last_bucket = 0;
unsigned long obj_searches = 0, obj_probes = 0, obj_found = 0;
unsigned long user_obj_lookups = 0, user_obj_found = 0;
int configured_size = 0;

int bucket_of(const char *name) {
  return whashstr(name, OBJECT_HASH_CHARS) & otable_size_minus_one;
}

}  // namespace

void init_otable(int configured) {
  configured_size = configured;
  // Doubling from 1 keeps the size a power of two, which the mask in bucket_of needs: 1000 gives
  // 1024 buckets and mask 1023.
  int size = 1;
  while (size < configured) size <<= 1;
  otable_size = size;
  otable_size_minus_one = size - 1;
  std::free(obj_table);  // a second set-up (tests) starts afresh
  obj_table = static_cast<object **>(xalloc(sizeof(object *) * static_cast<size_t>(size)));
  for (int i = 0; i < size; ++i) obj_table[i] = nullptr;
  objs_in_table = 0;
}

object *find_obj_n(const char *name) {
  last_bucket = bucket_of(name);
  ++obj_searches;
  object *prev = nullptr;
  for (object *cur = obj_table[last_bucket]; cur; prev = cur, cur = cur->next_hash) {
    ++obj_probes;
    if (std::strcmp(cur->name, name) == 0) {
      // A match with no prev is already the head and needs no relinking.
      if (prev) {
        prev->next_hash = cur->next_hash;
        cur->next_hash = obj_table[last_bucket];
        obj_table[last_bucket] = cur;
      }
      ++obj_found;
      return cur;
    }
  }
  return nullptr;
}

object *lookup_object_hash(const char *name) {
  object *ob = find_obj_n(name);
  // find_obj_n has already counted this search in the overall totals, so the external counters are
  // a subset of them.
  ++user_obj_lookups;
  if (ob) ++user_obj_found;
  return ob;
}

void enter_object_hash(object *ob) {
  // Called for last_bucket alone; its result is ignored, since an older object of the same name
  // may stay in the chain behind the new one.
  find_obj_n(ob->name);
  ob->next_hash = obj_table[last_bucket];
  obj_table[last_bucket] = ob;
  ++objs_in_table;
}

void enter_object_hash_at_end(object *ob) {
  find_obj_n(ob->name);
  ob->next_hash = nullptr;
  object **link = &obj_table[last_bucket];
  while (*link) link = &(*link)->next_hash;
  *link = ob;
  ++objs_in_table;
}

void remove_object_hash(object *ob) {
  object *first = find_obj_n(ob->name);
  // The lookup has just moved its match to the front, so when it is ob, unlinking the chain head
  // is enough. Another object here would mean unlinking the wrong entry, hence the fatal stop.
  if (first != ob) fatal("remove_object_hash: /%s is not the first object of its name\n", ob->name);
  obj_table[last_bucket] = ob->next_hash;
  ob->next_hash = nullptr;
  --objs_in_table;
}

int show_otable_status(std::string &out, int verbose) {
  char buf[200];
  int starts = otable_size * 4;
  int total = starts + objs_in_table * 88;
  // 1 writes the full report and 0 a single line; other values add no text and only get the total.
  if (verbose == 1) {
    out += "Object name hash table status:\n";
    out += "------------------------------\n";
    double chain = configured_size > 0 ? static_cast<double>(objs_in_table) / configured_size : 0.0;
    std::snprintf(buf, sizeof buf, "%10.2f", chain);
    out += std::string("Average hash chain length:       ") + buf + "\n";
    double search = obj_searches ? static_cast<double>(obj_probes) / obj_searches : 0.0;
    std::snprintf(buf, sizeof buf, "%10.2f", search);
    out += std::string("Average search length:           ") + buf + "\n";
    // Internal lookups are the remainder: 100 searches with 30 external ones show 70.
    std::snprintf(buf, sizeof buf, "Internal lookups (succeeded):    %lu (%lu)\n",
                  obj_searches - user_obj_lookups, obj_found - user_obj_found);
    out += buf;
    std::snprintf(buf, sizeof buf, "External lookups (succeeded):    %lu (%lu)\n", user_obj_lookups,
                  user_obj_found);
    out += buf;
  } else if (verbose == 0) {
    std::snprintf(buf, sizeof buf, "Obj table overhead:\t\t%8d %8d\n", starts, total);
    out += buf;
  }
  return total;
}
