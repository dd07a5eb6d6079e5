// The configuration file: the string and integer slot tables, the listening
// port table, and the reader that fills them once at start-up.  Every other
// module reads its settings from these tables (or from the copies start-up
// makes); LPC code reads them through get_config().
#pragma once

#include <string>

constexpr int NUM_CONFIG_STRS = 14;
constexpr int NUM_CONFIG_INTS = 22;
constexpr int NUM_EXTERNAL_PORTS = 5;

// get_config() index of integer slot j is CONFIG_INT_BASE + j.
constexpr int CONFIG_INT_BASE = NUM_CONFIG_STRS;
constexpr int NUM_CONFIG_SLOTS = NUM_CONFIG_STRS + NUM_CONFIG_INTS;

// Longest configuration line accepted, counting its newline.
constexpr int CONFIG_MAX_LINE = 120;

// String slots (also their get_config() indices).
enum config_str_slot {
  CFG_MUD_NAME = 0,
  CFG_ADDR_SERVER_IP = 1,
  CFG_MUD_LIB_DIR = 2,
  CFG_BIN_DIR = 3,
  CFG_LOG_DIR = 4,
  CFG_INCLUDE_DIRS = 5,
  CFG_SAVE_BINARIES_DIR = 6,
  CFG_MASTER_FILE = 7,
  CFG_SIMUL_EFUN_FILE = 8,
  CFG_SWAP_FILE = 9,
  CFG_DEBUG_LOG_FILE = 10,
  CFG_DEFAULT_ERROR_MESSAGE = 11,
  CFG_DEFAULT_FAIL_MESSAGE = 12,
  CFG_GLOBAL_INCLUDE_FILE = 13,
};

// Integer slots (get_config() index is CONFIG_INT_BASE + slot).  The slots
// named FIXED are not read from the file; the reader gives them constants.
enum config_int_slot {
  CFG_PORT_NUMBER = 0,
  CFG_ADDR_SERVER_PORT = 1,
  CFG_TIME_TO_CLEAN_UP = 2,
  CFG_TIME_TO_RESET = 3,
  CFG_TIME_TO_SWAP = 4,
  CFG_FIXED_SLOT_5 = 5,    // always 2000
  CFG_FIXED_SLOT_6 = 6,    // always 2000
  CFG_INHERIT_CHAIN_SIZE = 7,
  CFG_MAX_EVAL_COST = 8,
  CFG_FIXED_SLOT_9 = 9,    // always 100
  CFG_FIXED_SLOT_10 = 10,  // always 100
  CFG_MAX_ARRAY_SIZE = 11,
  CFG_MAX_BUFFER_SIZE = 12,
  CFG_MAX_MAPPING_SIZE = 13,
  CFG_MAX_STRING_LENGTH = 14,
  CFG_MAX_BITFIELD_BITS = 15,
  CFG_MAX_BYTE_TRANSFER = 16,
  CFG_MAX_READ_FILE_SIZE = 17,
  CFG_RESERVED_SIZE = 18,
  CFG_HASH_TABLE_SIZE = 19,
  CFG_OBJECT_TABLE_SIZE = 20,
  CFG_FIXED_SLOT_21 = 21,  // always 256
};

// Kinds of listening port.
enum port_kind {
  PORT_UNUSED = 0,
  PORT_TELNET = 1,
  PORT_BINARY = 2,
  PORT_ASCII = 3,
};

struct port_def {
  int kind;  // a port_kind
  int port;  // TCP port number, 0 = none
  int fd;    // listening socket, -1 until opened
};

// Never null: a string item the file does not give is "".  The texts live in
// the configuration's own storage until the next read.
extern const char *config_str[NUM_CONFIG_STRS];
extern int config_int[NUM_CONFIG_INTS];
extern port_def external_port[NUM_EXTERNAL_PORTS];

// Reads the configuration file and fills the tables.  On any error it writes
// the message to standard error and ends the process with status -1.
void set_defaults(const char *path);

// The reader behind set_defaults, which neither prints nor exits: everything
// set_defaults would print on standard error (notes, warnings and the error)
// is appended to `messages`, in order.  Returns true when the configuration
// is complete; false after an error (the tables are then not to be used).
// `fallback_dir` is where the file is looked for when `path` does not open.
bool read_config(const char *path, const char *fallback_dir, std::string &messages);

// Efun get_config(int index): string slots 0..13 as constant strings that
// refer to the configuration's own storage, integer slots as 14..35; any other
// index raises "Bad argument to get_config()\n".
void f_get_config();
