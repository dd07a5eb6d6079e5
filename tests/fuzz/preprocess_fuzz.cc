// Fuzz target: the preprocessor and the scanner alone.  The input is read as a
// source file token by token (macros, conditionals, includes, text blocks,
// comments and literals) without the grammar.
#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  lex_error_handler = fuzz::discard_message;
  lex_warning_handler = fuzz::discard_message;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static char name[] = "fuzz/input.c";
  int fd = fuzz::input_fd(data, size);
  current_file = name;
  start_new_file(fd);
  lex_value v;
  // Every token consumes input or ends it; the cap only keeps a scanner that
  // stalls from running forever (the fuzzer's timeout reports it first).
  for (size_t i = 0; i < (size_t(1) << 26); i++) {
    memset(&v, 0, sizeof v);
    if (lex_next_token(&v) <= 0) break;
  }
  end_new_file();
  scratch_destroy();
  free_unused_identifiers();
  close(fd);
  current_file = nullptr;
  return 0;
}
