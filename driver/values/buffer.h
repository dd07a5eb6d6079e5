// Byte buffers: counted sequences of raw bytes, the shared empty buffer and
// the buffer side of read_buffer/write_buffer.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct buffer {
  uint16_t ref;
  int32_t size;
  unsigned char item[];
};

// The one empty buffer; every hand-out raises its count, it is never freed.
extern buffer null_buf;

// "Illegal buffer size.\n" when n < 0 or above max_buffer_size.
buffer *allocate_buffer(int n);
buffer *null_buffer();
// Frees the record (the count reached 0) unless it is null_buf.
void dealloc_buffer(buffer *b);
inline void free_buffer(buffer *b) {
  if (unref_record(b)) dealloc_buffer(b);
}
// Copies len bytes to position start (negative: from the end); 1 or 0.
int write_buffer(buffer *b, int start, const unsigned char *bytes, int len);
// A new malloced string of the bytes from start (up to the first zero
// byte), or null; *rlen receives its length.
char *read_buffer(buffer *b, int start, int len, int *rlen);

// The file forms of read_buffer and write_buffer (a file name in place of
// the buffer), installed by the file efuns; null until then.
extern void (*read_buffer_file_hook)();
extern void (*write_buffer_file_hook)();

void f_allocate_buffer();
void f_read_buffer();
void f_write_buffer();
