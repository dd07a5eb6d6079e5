// Fuzz target: sprintf and sscanf with fuzzed formats and arguments.  The
// input is split at NUL bytes into
//   format NUL arguments NUL subject
// where the arguments are the text encoding of a value (an array gives one
// argument per element, anything else one argument).  The format is run
// through sprintf with the arguments, twice (the second call must give the
// same text or the same error), and through sscanf against the subject with
// as many receiving slots as there were arguments.  Errors are LPC errors
// and are discarded.
#include <cstring>
#include <string>
#include <vector>

#include "efuns/sprintf.h"
#include "fuzz_support.h"
#include "interpreter/errors.h"
#include "interpreter/interpret.h"
#include "interpreter/sscanf.h"
#include "objects/save_value.h"
#include "values/array.h"

namespace {

std::string part(const uint8_t *&p, const uint8_t *end) {
  const uint8_t *start = p;
  while (p < end && *p) p++;
  std::string out(reinterpret_cast<const char *>(start), static_cast<size_t>(p - start));
  if (p < end) p++;
  return out;
}

svalue constant_string(const std::string &text) {
  svalue v{};
  v.type = SV_STRING;
  v.subtype = STR_CONSTANT;
  v.u.string = const_cast<char *>(text.c_str());
  return v;
}

// The text sprintf made, or the error it raised.
std::string sprintf_outcome(const std::string &format, std::vector<svalue> &args) {
  try {
    char *text = string_print_formatted(format.c_str(), static_cast<int>(args.size()), args.data());
    std::string out = "text:";
    if (text) {
      out += text;
      free_malloced_string(text);
    }
    return out;
  } catch (const lpc_error_unwind &) {
    return std::string("error:") + last_error_text();
  }
}

void run_sprintf(const std::string &format, std::vector<svalue> &args) {
  // The second call finds the format already parsed (unless it reads "*"
  // arguments) and must come to the same end.
  std::string first = sprintf_outcome(format, args);
  std::string again = sprintf_outcome(format, args);
  if (first != again) {
    fprintf(stderr, "format_fuzz: sprintf gave another outcome the second time\n");
    abort();
  }
  if (sp != start_of_stack - 1) {
    fprintf(stderr, "format_fuzz: sprintf left the stack unbalanced\n");
    abort();
  }
}

void run_sscanf(const std::string &format, const std::string &subject, int slots) {
  std::vector<svalue> slot(static_cast<size_t>(slots) + 1);
  for (svalue &s : slot) s.type = SV_INVALID;
  svalue subject_v = constant_string(subject);
  svalue format_v = constant_string(format);
  try {
    int matched = inter_sscanf(&slot[static_cast<size_t>(slots)], &subject_v, &format_v, slots);
    // Skipped conversions (%*) count too, so only the sign is known.
    if (matched < 0) {
      fprintf(stderr, "format_fuzz: sscanf matched %d\n", matched);
      abort();
    }
  } catch (const lpc_error_unwind &) {
  }
  if (slot[0].type != SV_INVALID) {
    fprintf(stderr, "format_fuzz: sscanf wrote below its slots\n");
    abort();  // nothing below the receiving slots may be written
  }
  for (svalue &s : slot)
    if (s.type != SV_INVALID) free_svalue(&s);
  if (sp != start_of_stack - 1) {
    fprintf(stderr, "format_fuzz: sscanf left the stack unbalanced\n");
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  sp = start_of_stack - 1;
  max_cost = 1000000;
  eval_cost = max_cost;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::value_counts before = fuzz::value_counts::now();
  const uint8_t *p = data, *end = data + size;
  std::string format = part(p, end);
  std::string encoded = part(p, end);
  std::string subject = part(p, end);

  svalue value = const0;
  std::vector<svalue> args;
  if (!encoded.empty()) {
    char *cursor = encoded.data();
    try {
      if (restore_svalue(&cursor, &value) != 0) value = const0;
    } catch (const lpc_error_unwind &) {
      value = const0;
    }
    if (value.type == SV_ARRAY) {
      for (int i = 0; i < value.u.arr->size; i++) args.push_back(value.u.arr->item[i]);
    } else {
      args.push_back(value);
    }
  }
  run_sprintf(format, args);
  run_sscanf(format, subject, static_cast<int>(args.size() > 8 ? 8 : args.size()));
  free_svalue(&value);
  fuzz::check_counts(before, "format_fuzz");
  return 0;
}
