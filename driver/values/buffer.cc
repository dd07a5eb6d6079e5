// Byte buffers: allocation, the shared empty buffer, reading and writing
// bytes, and the buffer efuns.
#include "values/buffer.h"

#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/pool.h"
#include "bytecode/instrs.h"
#include "values/stralloc.h"

// Keeps byte buffers as counted records with the bytes stored behind the header. A zero-length
// request gets a new reference to the static null_buf, whose initial count of 1 belongs to no
// holder. The efuns take their arguments from the value stack, go through write_buffer and
// read_buffer, and leave one result in their place; a first argument that is no buffer goes to the
// file hooks.
buffer null_buf = {1, 0, {}};

buffer *null_buffer() {
  ref_record(&null_buf);
  return &null_buf;
}

buffer *allocate_buffer(int n) {
  if (n < 0 || n > max_buffer_size) error("Illegal buffer size.\n");
  if (n == 0) return null_buffer();
  buffer *b = static_cast<buffer *>(pool_alloc(sizeof(buffer) + n));
  b->ref = 1;
  b->size = n;
  std::memset(b->item, 0, n);
  return b;
}

void dealloc_buffer(buffer *b) {
  // The size must match what allocate_buffer requested; null_buf is static and did not come from
  // the pool.
  if (b != &null_buf) pool_free(b, sizeof(buffer) + b->size);
}

int write_buffer(buffer *b, int start, const unsigned char *bytes, int len) {
  // In 64 bits, start + len cannot overflow, even for a start near the int maximum.
  int64_t s = start;
  if (s < 0) {
    s += b->size;
    if (s < 0) return 0;
  }
  // All or nothing: with size 10, start -3 becomes 7, so 3 bytes fit, while 4 return 0 and change
  // nothing.
  if (s + len > b->size) return 0;
  std::memmove(b->item + s, bytes, len);  // the source may be this buffer
  return 1;
}

char *read_buffer(buffer *b, int start, int len, int *rlen) {
  if (len < 0) return nullptr;
  int64_t s = start;
  if (s < 0) {
    s += b->size;
    if (s < 0) return nullptr;
  }
  // Length 0 asks for everything from start on: size 10 and start 4 give len 10, which the 6
  // available bytes then cut to 6.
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

// ----------------------------------------------------------------- efuns

void (*read_buffer_file_hook)() = nullptr;
void (*write_buffer_file_hook)() = nullptr;

void f_allocate_buffer() {
  buffer *b = allocate_buffer(sp->u.number);
  set_buffer(sp, b);
}

void f_read_buffer() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  // Reading a file into a buffer belongs to the file efuns.
  if (arg->type != SV_BUFFER) {
    // Without file access (a program that installs none) a name is no
    // argument this efun can take.
    if (!read_buffer_file_hook) bad_arg(1, F_READ_BUFFER);
    return read_buffer_file_hook();
  }
  int start = 0;
  if (num_arg > 1) {
    if (arg[1].type != SV_INT) bad_arg(2, F_READ_BUFFER);
    start = arg[1].u.number;
  }
  int len = 0;
  if (num_arg > 2) {
    if (arg[2].type != SV_INT) bad_arg(3, F_READ_BUFFER);
    len = arg[2].u.number;
  }
  int rlen = 0;
  char *s = read_buffer(arg->u.buf, start, len, &rlen);
  // The string is already a copy, so popping may free the buffer.
  pop_n_elems(num_arg);
  if (s) {
    push_malloced_string(s);
  } else {
    ++sp;
    *sp = const0;
  }
}

void f_write_buffer() {
  svalue *arg = sp - 2;
  // Writing into a file belongs to the file efuns.
  if (arg->type != SV_BUFFER) {
    if (!write_buffer_file_hook) bad_arg(1, F_WRITE_BUFFER);
    return write_buffer_file_hook();
  }
  unsigned char word[4];
  const unsigned char *bytes;
  int len;
  switch (sp->type) {
    case SV_INT: {
      // An integer is written as four bytes, highest first, whatever the host's byte order: 258
      // becomes 0, 0, 1, 2.
      uint32_t n = static_cast<uint32_t>(sp->u.number);
      word[0] = static_cast<unsigned char>(n >> 24);
      word[1] = static_cast<unsigned char>(n >> 16);
      word[2] = static_cast<unsigned char>(n >> 8);
      word[3] = static_cast<unsigned char>(n);
      bytes = word;
      len = 4;
      break;
    }
    case SV_STRING:
      bytes = reinterpret_cast<const unsigned char *>(sp->u.string);
      len = svalue_strlen(sp);
      break;
    case SV_BUFFER:
      bytes = sp->u.buf->item;
      len = sp->u.buf->size;
      break;
    default:
      bad_arg(3, F_WRITE_BUFFER);
  }
  // Must come before the pop, because bytes may point into the string or buffer still held by the
  // stack.
  int r = write_buffer(arg->u.buf, arg[1].u.number, bytes, len);
  pop_3_elems();
  ++sp;
  set_int(sp, r);
}
