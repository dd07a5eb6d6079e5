// Stand-ins for functions of modules that are not built yet: objects.
// Each module replaces its
// entries here when it lands (delete them from this file then).
#include <cstdio>

#include "interpreter/errors.h"
#include "startup/startup.h"
#include "values/array.h"
#include "values/svalue.h"

// The object module replaces these.
void dealloc_object(object *, const char *why) {
  fatal("dealloc_object: objects are not built yet (from %s)", why);
}
void free_object(object *ob, const char *why) {
  if (unref_record(ob)) dealloc_object(ob, why);
}
