// Stand-ins for functions of modules that are not built yet: objects,
// function pointers.  Each module replaces its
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

// The function-pointer module replaces these.
void dealloc_funp(funp *) { fatal("dealloc_funp: function pointers are not built yet"); }
void free_funp(funp *f) {
  if (unref_record(f)) dealloc_funp(f);
}
void process_efun_callback(int, function_to_call *, int) {
  error("Function callbacks are not available yet.\n");
}
svalue *call_efun_callback(function_to_call *, int) {
  error("Function callbacks are not available yet.\n");
}

