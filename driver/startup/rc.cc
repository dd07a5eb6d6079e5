// The configuration reader.  The file is a list of "key : value" lines; each
// item is looked for with a scanf-like rule (a blank in the key matches any run
// of white space, including none), the first matching line wins, and a missing
// required item stops the driver before anything else has been set up.
#include "startup/rc.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "values/svalue.h"

namespace {

// The texts config_str points at.
std::string str_storage[NUM_CONFIG_STRS];

enum item_need { REQUIRED, OPTIONAL, WARN };
enum item_type { STR_ITEM, INT_ITEM };

struct config_item {
  const char *key;
  item_type type;
  int slot;
  item_need need;
};

// The items in the order they are looked up.  The global include file comes
// first so that its warning precedes any error about later items.
constexpr config_item config_items[] = {
    {"global include file", STR_ITEM, CFG_GLOBAL_INCLUDE_FILE, OPTIONAL},
    {"name", STR_ITEM, CFG_MUD_NAME, REQUIRED},
    {"address server ip", STR_ITEM, CFG_ADDR_SERVER_IP, OPTIONAL},
    {"mudlib directory", STR_ITEM, CFG_MUD_LIB_DIR, REQUIRED},
    {"binary directory", STR_ITEM, CFG_BIN_DIR, REQUIRED},
    {"log directory", STR_ITEM, CFG_LOG_DIR, REQUIRED},
    {"include directories", STR_ITEM, CFG_INCLUDE_DIRS, REQUIRED},
    {"save binaries directory", STR_ITEM, CFG_SAVE_BINARIES_DIR, REQUIRED},
    {"master file", STR_ITEM, CFG_MASTER_FILE, REQUIRED},
    {"simulated efun file", STR_ITEM, CFG_SIMUL_EFUN_FILE, OPTIONAL},
    {"swap file", STR_ITEM, CFG_SWAP_FILE, REQUIRED},
    {"debug log file", STR_ITEM, CFG_DEBUG_LOG_FILE, WARN},
    {"default error message", STR_ITEM, CFG_DEFAULT_ERROR_MESSAGE, OPTIONAL},
    {"default fail message", STR_ITEM, CFG_DEFAULT_FAIL_MESSAGE, OPTIONAL},
    {"port number", INT_ITEM, CFG_PORT_NUMBER, OPTIONAL},
    {"address server port", INT_ITEM, CFG_ADDR_SERVER_PORT, OPTIONAL},
    {"time to clean up", INT_ITEM, CFG_TIME_TO_CLEAN_UP, REQUIRED},
    {"time to reset", INT_ITEM, CFG_TIME_TO_RESET, REQUIRED},
    {"time to swap", INT_ITEM, CFG_TIME_TO_SWAP, REQUIRED},
    {"inherit chain size", INT_ITEM, CFG_INHERIT_CHAIN_SIZE, REQUIRED},
    {"maximum evaluation cost", INT_ITEM, CFG_MAX_EVAL_COST, REQUIRED},
    {"maximum array size", INT_ITEM, CFG_MAX_ARRAY_SIZE, REQUIRED},
    {"maximum buffer size", INT_ITEM, CFG_MAX_BUFFER_SIZE, REQUIRED},
    {"maximum mapping size", INT_ITEM, CFG_MAX_MAPPING_SIZE, REQUIRED},
    {"maximum string length", INT_ITEM, CFG_MAX_STRING_LENGTH, REQUIRED},
    {"maximum bits in a bitfield", INT_ITEM, CFG_MAX_BITFIELD_BITS, REQUIRED},
    {"maximum byte transfer", INT_ITEM, CFG_MAX_BYTE_TRANSFER, REQUIRED},
    {"maximum read file size", INT_ITEM, CFG_MAX_READ_FILE_SIZE, REQUIRED},
    {"reserved size", INT_ITEM, CFG_RESERVED_SIZE, OPTIONAL},
    {"hash table size", INT_ITEM, CFG_HASH_TABLE_SIZE, REQUIRED},
    {"object table size", INT_ITEM, CFG_OBJECT_TABLE_SIZE, REQUIRED},
};

void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string &out, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n > 0) {
    std::size_t old = out.size();
    out.resize(old + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&out[old], static_cast<std::size_t>(n) + 1, fmt, ap2);
    out.resize(old + static_cast<std::size_t>(n));
  }
  va_end(ap2);
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::size_t skip_blanks(const std::string &s, std::size_t i) {
  while (i < s.size() && is_blank(s[i])) i++;
  return i;
}

constexpr std::size_t NO_MATCH = std::string::npos;
// An over-long line is reported as far as a 480-byte line buffer holds it.
constexpr std::size_t CONFIG_LINE_BUFFER = 480;

// Matches the start of `line` against "<key> : ", every blank of which matches
// any run of white space, including none.  Returns where the value starts.
std::size_t match_key(const std::string &line, const char *key) {
  if (line.empty() || line[0] != key[0]) return NO_MATCH;
  std::size_t i = 0;
  for (const char *k = key; *k; ++k) {
    if (is_blank(*k)) {
      i = skip_blanks(line, i);
    } else if (i < line.size() && line[i] == *k) {
      i++;
    } else {
      return NO_MATCH;
    }
  }
  i = skip_blanks(line, i);
  if (i >= line.size() || line[i] != ':') return NO_MATCH;
  return skip_blanks(line, i + 1);
}

// A decimal number with an optional sign at `i`; *end is set past it.  Values
// beyond the int range are clamped rather than wrapped.
bool parse_number(const std::string &s, std::size_t i, int *value, std::size_t *end) {
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::size_t digits = i;
  long long v = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (s[i] - '0');
    i++;
  }
  if (i == digits) return false;
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  *value = static_cast<int>(v);
  if (end) *end = i;
  return true;
}

// The value of the first line that gives `key` a string value.
bool find_string(const std::vector<std::string> &lines, const char *key, std::string *value) {
  for (const std::string &line : lines) {
    std::size_t at = match_key(line, key);
    if (at == NO_MATCH || at >= line.size()) continue;
    *value = line.substr(at);
    return true;
  }
  return false;
}

// The value of the first line that gives `key` an integer value.
bool find_int(const std::vector<std::string> &lines, const char *key, int *value) {
  for (const std::string &line : lines) {
    std::size_t at = match_key(line, key);
    if (at == NO_MATCH) continue;
    if (parse_number(line, at, value, nullptr)) return true;
  }
  return false;
}

void clear_tables() {
  for (int i = 0; i < NUM_CONFIG_STRS; i++) {
    str_storage[i].clear();
    config_str[i] = "";
  }
  for (int i = 0; i < NUM_CONFIG_INTS; i++) config_int[i] = 0;
  config_max_pending_output = 0;
  for (port_def &p : external_port) p = port_def{PORT_UNUSED, 0, -1};
}

// Reads the kept lines: comments and empty lines are dropped, an over-long
// line is an error (even a comment, since length is tested first).
bool read_lines(std::FILE *f, std::vector<std::string> &lines, std::string &messages) {
  char *buf = nullptr;
  std::size_t cap = 0;
  ssize_t n;
  bool ok = true;
  while ((n = getline(&buf, &cap, f)) > 0) {
    std::string line(buf, static_cast<std::size_t>(n));
    if (line.size() > static_cast<std::size_t>(CONFIG_MAX_LINE)) {
      if (line.back() == '\n') line.pop_back();
      // The report shows what one read of the line buffer holds.
      if (line.size() > CONFIG_LINE_BUFFER - 1) line.resize(CONFIG_LINE_BUFFER - 1);
      appendf(messages, "*Error in config file: line too long:\n%s...\n", line.c_str());
      ok = false;
      break;
    }
    if (line.back() == '\n') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(std::move(line));
  }
  std::free(buf);
  return ok;
}

std::string quote_missing_pattern(const char *key) { return std::string(key) + " "; }

bool read_ports(const std::vector<std::string> &lines, bool have_port_number,
                std::string &messages) {
  for (int slot = have_port_number ? 1 : 0; slot < NUM_EXTERNAL_PORTS; slot++) {
    external_port[slot].kind = PORT_UNUSED;
    external_port[slot].fd = -1;
    char key[32];
    std::snprintf(key, sizeof key, "external_port_%i", slot + 1);
    std::string value;
    if (!find_string(lines, key, &value)) continue;
    std::size_t word_end = 0;
    while (word_end < value.size() && !is_blank(value[word_end])) word_end++;
    std::string word = value.substr(0, word_end);
    int number = 0;
    if (word.empty() || !parse_number(value, skip_blanks(value, word_end), &number, nullptr)) {
      messages += "Syntax error in port specification\n";
      return false;
    }
    int kind;
    if (word == "telnet") {
      kind = PORT_TELNET;
    } else if (word == "binary") {
      kind = PORT_BINARY;
    } else if (word == "ascii") {
      kind = PORT_ASCII;
    } else {
      appendf(messages, "Unknown kind of external port: %s\n", word.c_str());
      return false;
    }
    external_port[slot].kind = kind;
    external_port[slot].port = number;
  }
  return true;
}

}  // namespace

bool read_config(const char *path, const char *fallback_dir, std::string &messages) {
  clear_tables();

  std::string opened = path;
  std::FILE *f = std::fopen(path, "r");
  if (!f && fallback_dir && *fallback_dir) {
    opened = std::string(fallback_dir) + "/" + path;
    f = std::fopen(opened.c_str(), "r");
  }
  if (!f) {
    appendf(messages, "*Error: couldn't find or open config file: '%s'\n", path);
    return false;
  }
  std::vector<std::string> lines;
  std::string line_errors;
  bool ok = read_lines(f, lines, line_errors);
  bool unreadable = std::ferror(f) != 0;  // a directory, for one
  std::fclose(f);
  if (unreadable) {
    appendf(messages, "*Error: couldn't find or open config file: '%s'\n", path);
    return false;
  }
  appendf(messages, "using config file: %s\n", opened.c_str());
  messages += line_errors;
  if (!ok) return false;

  bool have_port_number = false;
  for (const config_item &item : config_items) {
    bool found;
    if (item.type == STR_ITEM) {
      found = find_string(lines, item.key, &str_storage[item.slot]);
    } else {
      found = find_int(lines, item.key, &config_int[item.slot]);
    }
    if (!found) {
      if (item.need == REQUIRED) {
        appendf(messages, "*Error in config file.  Missing line:\n\t%s\n",
                quote_missing_pattern(item.key).c_str());
        return false;
      }
      if (item.need == WARN) {
        appendf(messages, "*Warning: Missing line in config file:\n\t%s\n",
                quote_missing_pattern(item.key).c_str());
      }
      continue;
    }
    if (item.type == STR_ITEM && item.slot == CFG_GLOBAL_INCLUDE_FILE) {
      std::string &v = str_storage[item.slot];
      if (v[0] != '"' && v[0] != '<') {
        messages += "Missing '\"' or '<' around global include file name; adding quotes.\n";
        v = "\"" + v + "\"";
      }
    }
    if (item.type == INT_ITEM && item.slot == CFG_PORT_NUMBER) {
      have_port_number = true;
      external_port[0] = port_def{PORT_TELNET, config_int[CFG_PORT_NUMBER], -1};
    }
  }

  if (!read_ports(lines, have_port_number, messages)) return false;
  // Optional, and outside the get_config slots.
  find_int(lines, "maximum pending output", &config_max_pending_output);

  config_int[CFG_FIXED_SLOT_5] = 2000;
  config_int[CFG_FIXED_SLOT_6] = 2000;
  config_int[CFG_FIXED_SLOT_9] = 100;
  config_int[CFG_FIXED_SLOT_10] = 100;
  config_int[CFG_FIXED_SLOT_21] = 256;

  for (int i = 0; i < NUM_CONFIG_STRS; i++) config_str[i] = str_storage[i].c_str();
  return true;
}

void set_defaults(const char *path) {
  std::string messages;
  bool ok = read_config(path, TESMO_CONFIG_FALLBACK_DIR, messages);
  std::fputs(messages.c_str(), stderr);
  std::fflush(stderr);
  if (!ok) std::exit(-1);
}

void f_get_config() {
  int index = sp->u.number;
  if (index < 0 || index >= NUM_CONFIG_SLOTS) error("Bad argument to get_config()\n");
  if (index < NUM_CONFIG_STRS) {
    sp--;
    push_constant_string(config_str[index]);
  } else {
    sp->u.number = config_int[index - CONFIG_INT_BASE];
  }
}
