// Byte buffers: allocation, the shared empty buffer, reading and writing
// bytes, and the buffer efuns.
#include "values/buffer.h"

#include <cstdlib>
#include <cstring>

#include "interpreter/errors.h"
#include "startup/startup.h"
#include "values/stralloc.h"

buffer null_buf = {1, 0, {}};

buffer *null_buffer() {
  ref_record(&null_buf);
  return &null_buf;
}

buffer *allocate_buffer(int n) {
  if (n < 0 || n > max_buffer_size) error("Illegal buffer size.\n");
  if (n == 0) return null_buffer();
  buffer *b = static_cast<buffer *>(xalloc(sizeof(buffer) + n));
  b->ref = 1;
  b->size = n;
  std::memset(b->item, 0, n);
  return b;
}

void dealloc_buffer(buffer *b) {
  if (b != &null_buf) std::free(b);
}

int write_buffer(buffer *b, int start, const unsigned char *bytes, int len) {
  int64_t s = start;
  if (s < 0) {
    s += b->size;
    if (s < 0) return 0;
  }
  if (s + len > b->size) return 0;
  std::memcpy(b->item + s, bytes, len);
  return 1;
}

char *read_buffer(buffer *b, int start, int len, int *rlen) {
  if (len < 0) return nullptr;
  int64_t s = start;
  if (s < 0) {
    s += b->size;
    if (s < 0) return nullptr;
  }
  if (len == 0) len = b->size;
  if (s >= b->size) return nullptr;
  int64_t avail = b->size - s;
  int n = static_cast<int>(len < avail ? len : avail);
  const unsigned char *from = b->item + s;
  const void *zero = std::memchr(from, 0, n);
  if (zero) n = static_cast<int>(static_cast<const unsigned char *>(zero) - from);
  char *str = string_copy_n(reinterpret_cast<const char *>(from), n);
  *rlen = n;
  return str;
}
