// Stops the driver once the main loop has run: at the first pass after
// start-up, or, while a preloaded test object still waits for the loop (its
// query_waiting() answers non-zero), as soon as none does; after MAX_CHECKS
// seconds it gives up on the waiting ones.
#define MAX_CHECKS 60

object *tests = ({ });
int checks;

void create() { call_out("stop_when_done", 0); }

void watch(object ob) { tests += ({ ob }); }

void stop_when_done() {
  tests -= ({ 0 });
  for (int i = 0; i < sizeof(tests); i++) {
    if (!tests[i]->query_waiting()) continue;
    if (++checks < MAX_CHECKS) {
      call_out("stop_when_done", 1);
      return;
    }
    debug_message("FAIL loop: " + file_name(tests[i]) + " still waits for the loop");
  }
  shutdown(0);
}
