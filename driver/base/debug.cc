// The debug log, at "<log directory>/<debug log file>" of the settings
// (leading slashes dropped).  The log is truncated on the first open of the
// process and appended to afterwards; when descriptors run out it moves onto
// standard output for good.
#include "base/debug.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/config.h"

namespace {
enum log_mode { LOG_NOT_OPENED = 0, LOG_OPENED_BEFORE = 1, LOG_ON_STDOUT = 2 };
int debug_log_mode = LOG_NOT_OPENED;
std::string debug_log_path;
std::FILE *debug_log_kept;

void build_debug_log_path() {
  const char *dir = config_str[CFG_LOG_DIR];
  const char *file = config_str[CFG_DEBUG_LOG_FILE];
  std::string p = std::string(dir) + "/" + (*file ? file : "debug.log");
  std::size_t start = p.find_first_not_of('/');
  debug_log_path = start == std::string::npos ? std::string() : p.substr(start);
}

// The stream to write the next message to.  The log is truncated on the first
// open of the process and appended to afterwards; when descriptors run out it
// moves onto standard output for good.
std::FILE *open_debug_log() {
  if (debug_log_mode == LOG_ON_STDOUT) return debug_log_kept;
  if (debug_log_mode == LOG_NOT_OPENED) build_debug_log_path();
  const char *mode = debug_log_mode == LOG_NOT_OPENED ? "w" : "a";
  std::FILE *f = std::fopen(debug_log_path.c_str(), mode);
  if (f) return f;
  if (errno == EMFILE || errno == ENFILE) {
    // Standard output's own descriptor is given up first: with none free,
    // there is nothing else to open the log on.
    std::fflush(stdout);
    close(STDOUT_FILENO);
    int flags = O_WRONLY | O_CREAT | (debug_log_mode == LOG_NOT_OPENED ? O_TRUNC : O_APPEND);
    int fd = open(debug_log_path.c_str(), flags, 0666);
    if (fd >= 0 && fd != STDOUT_FILENO) {
      dup2(fd, STDOUT_FILENO);
      close(fd);
      fd = STDOUT_FILENO;
    }
    if (fd == STDOUT_FILENO) {
      debug_log_kept = stdout;
      debug_log_mode = LOG_ON_STDOUT;
      return stdout;
    }
  }
  std::perror(debug_log_path.c_str());
  std::abort();
}
}  // namespace

void debug_message(const char *fmt, ...) {
  std::FILE *log = open_debug_log();
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  std::vfprintf(log, fmt, ap);
  std::fflush(log);
  va_end(ap);
  std::vfprintf(stderr, fmt, ap2);
  std::fflush(stderr);
  va_end(ap2);
  if (debug_log_mode != LOG_ON_STDOUT) {
    std::fclose(log);
    debug_log_mode = LOG_OPENED_BEFORE;
  }
}

void debug_perror(const char *what, const char *file) {
  const char *err = std::strerror(errno);
  if (file)
    debug_message("System Error: %s:%s:%s\n", what, file, err);
  else
    debug_message("System Error: %s:%s\n", what, err);
}
