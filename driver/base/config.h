// The settings: the string and integer slot tables and the listening port
// table.  The configuration reader (startup/rc.h) fills them once at
// start-up; every module reads its settings from here (or from the copies
// start-up makes).
#pragma once

constexpr int NUM_CONFIG_STRS = 14;
constexpr int NUM_CONFIG_INTS = 22;
constexpr int NUM_EXTERNAL_PORTS = 5;

// get_config() index of integer slot j is CONFIG_INT_BASE + j.
constexpr int CONFIG_INT_BASE = NUM_CONFIG_STRS;
constexpr int NUM_CONFIG_SLOTS = NUM_CONFIG_STRS + NUM_CONFIG_INTS;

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
  CFG_FIXED_SLOT_5 = 5,  // always 2000
  CFG_FIXED_SLOT_6 = 6,  // always 2000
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
// "maximum pending output": bytes of output a user connection may have
// waiting before it is closed.  Not a get_config slot; 0 when not given.
extern int config_max_pending_output;

// The text a command that nothing took gets (a shared string once the
// configuration is read; "What?\n" until then).
extern const char *default_fail_message;

// -c on the command line: each compilation is reported in the debug log.
extern int comp_flag;
