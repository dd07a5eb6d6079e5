// Fuzz target: the regular-expression compiler, matcher and substitution.
// The input is
//   flags pattern NUL subject [NUL replacement]
// where bit 0 of the first byte is the grouping switch and bit 1 asks for a
// match at the subject's start only.  A pattern that compiles is matched
// against the subject; every position it reports must lie inside the
// subject, in order, and the replacement is built for a match.  Errors
// (compile errors, the step and depth limits) are reported and discarded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "efuns/regexp.h"

namespace {

std::string part(const uint8_t *&p, const uint8_t *end) {
  const uint8_t *start = p;
  while (p < end && *p) p++;
  std::string out(reinterpret_cast<const char *>(start), static_cast<size_t>(p - start));
  if (p < end) p++;
  return out;
}

[[noreturn]] void broken(const char *what) {
  fprintf(stderr, "regexp_fuzz: %s\n", what);
  abort();
}

void check_positions(const regexp *prog, const std::string &subject) {
  const char *begin = subject.c_str(), *end = begin + subject.size();
  for (int i = 0; i < NSUBEXP; ++i) {
    const char *s = prog->startp[i], *e = prog->endp[i];
    if (i >= prog->nparens && (s || e)) broken("a group past the pattern's groups is set");
    if (!s || !e) {
      if (i == 0) broken("a match without its positions");
      continue;
    }
    if (s < begin || e > end || s > e) broken("a position outside the subject or out of order");
  }
  if (prog->startp[0] != begin && prog->reganch) broken("an anchored match away from the start");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  int flags = data[0];
  const uint8_t *p = data + 1, *end = data + size;
  std::string pattern = part(p, end);
  std::string subject = part(p, end);
  std::string replacement = part(p, end);

  regexp_ptr prog(regcomp(reinterpret_cast<const unsigned char *>(pattern.c_str()), flags & 1));
  if (!prog) {
    if (!regexp_error) broken("a failed compile without a message");
    return 0;
  }
  if (prog->size >= MAX_REGEXP_PROGRAM) broken("a program past the size limit");
  int at_start_only = (flags & 2) != 0;
  if (!regexec(prog.get(), subject.c_str(), at_start_only)) return 0;
  if (regexp_error) broken("a match reported together with an error");
  check_positions(prog.get(), subject);
  if (at_start_only && prog->startp[0] != subject.c_str()) broken("a match away from the start");
  char dest[256];
  if (regsub(prog.get(), replacement.c_str(), dest, sizeof dest) &&
      std::string(dest).size() >= sizeof dest)
    broken("a replacement past its room");
  return 0;
}
