/*
 * Checks buffers both through the C++ calls and through the efuns that take their arguments from
 * the interpreter stack. A typical case builds a buffer, pushes it with its arguments, calls the
 * efun and compares the stack top or the bytes in hex. References are counted by hand, so the
 * tests depend on which calls take a reference over and which add one.
 */
#include "values/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "efuns/efun_table.h"
#include "bytecode/instrs.h"
#include "values/crc32.h"
#include "values_test_support.h"

namespace {

class BufferTest : public ValuesTest {
 protected:
  // A buffer holding the given bytes.
  static buffer *bytes(std::initializer_list<int> b) {
    // The new buffer carries one reference, which the caller must free or hand to the stack.
    buffer *buf = allocate_buffer(static_cast<int>(b.size()));
    int i = 0;
    for (int v : b) buf->item[i++] = static_cast<unsigned char>(v);
    return buf;
  }
  static std::string hex(const buffer *b) {
    std::string out;
    char tmp[4];
    for (int i = 0; i < b->size; i++) {
      std::snprintf(tmp, sizeof tmp, "%02x", b->item[i]);
      out += tmp;
    }
    return out;
  }
};

TEST_F(BufferTest, AllocationAndTheSharedEmptyBuffer) {
  uint16_t before = null_buf.ref;
  buffer *e = allocate_buffer(0);
  EXPECT_EQ(e, &null_buf);
  EXPECT_EQ(null_buf.ref, before + 1);  // every hand-out raises the count
  EXPECT_EQ(null_buffer(), &null_buf);
  // Two releases match two hand-outs: allocate_buffer(0) and the null_buffer() call inside the
  // EXPECT above.
  free_buffer(e);
  free_buffer(e);
  EXPECT_EQ(null_buf.ref, before);
  // Releasing the last reference never frees it.
  uint16_t saved = null_buf.ref;
  null_buf.ref = 1;
  free_buffer(&null_buf);
  EXPECT_EQ(null_buf.size, 0);
  null_buf.ref = saved;

  // With the limit at 16, a size of 17 is refused and 16 is accepted, so the bound is inclusive.
  max_buffer_size = 16;
  EXPECT_EQ(error_of([] { allocate_buffer(-1); }), "*Illegal buffer size.\n");
  EXPECT_EQ(error_of([] { allocate_buffer(17); }), "*Illegal buffer size.\n");
  buffer *b = allocate_buffer(16);
  EXPECT_EQ(hex(b), std::string(32, '0'));  // zero-filled
  free_buffer(b);

  push_number(4);
  f_allocate_buffer();
  EXPECT_EQ(sp->type, SV_BUFFER);
  EXPECT_EQ(sp->u.buf->size, 4);
  pop_stack();
}

TEST_F(BufferTest, WriteBuffer) {
  struct {
    int start;
    svalue source;
    int result;
    const char *after;
  } cases[] = {
      {0, I(0x01020304), 1, "0102030400000000"}, {-4, I(-1), 1, "00000000ffffffff"},
      {-9, I(1), 0, "0000000000000000"},         {5, I(1), 0, "0000000000000000"},
      {4, I(0x0a0b0c0d), 1, "000000000a0b0c0d"}, {2, SC("AB"), 1, "0000414200000000"},
      {7, SC("AB"), 0, "0000000000000000"},      {8, SC(""), 1, "0000000000000000"},
  };
  // A negative start counts from the end: -4 in 8 bytes is offset 4, while -9 falls before the
  // first byte. A write that doesn't fit is refused whole: 5 + 4 = 9 exceeds 8, so no byte
  // changes. Numbers go in high byte first.
  for (const auto &c : cases) {
    buffer *b = allocate_buffer(8);
    push_refed_buffer(b);
    // The stack takes over the first reference, so a second one keeps b alive for hex(b) after the
    // efun has used up its arguments.
    ref_record(b);
    push_number(c.start);
    push_svalue(&c.source);
    st_num_arg = 3;
    f_write_buffer();
    EXPECT_EQ(sp->u.number, c.result) << c.start;
    EXPECT_EQ(hex(b), c.after) << c.start;
    pop_stack();
    free_buffer(b);
  }
  // A buffer source, including the buffer itself.
  buffer *b = bytes({1, 2, 3, 4});
  buffer *src = bytes({9, 8});
  EXPECT_EQ(write_buffer(b, 1, src->item, src->size), 1);
  EXPECT_EQ(hex(b), "01090804");
  // Source and target overlap. A plain forward byte copy would spread the first byte and give
  // 01010101.
  EXPECT_EQ(write_buffer(b, 1, b->item, 3), 1);
  EXPECT_EQ(hex(b), "01010908");
  free_buffer(src);

  init_num_args();
  push_buffer(b);
  push_number(0);
  push_real(1.0f);
  EXPECT_EQ(error_of(f_write_buffer), "*Bad argument 3 to write_buffer()\n");
  pop_3_elems();
  free_buffer(b);
}

TEST_F(BufferTest, ReadBuffer) {
  struct {
    int start, len;      // len -2: argument left out
    const char *expect;  // null: the result is 0
  } cases[] = {
      {0, 0, "ab"},  // stops at the zero byte
      {0, -2, "ab"},   {3, 0, "cd"},     {3, 1, "c"},
      {-2, 0, "cd"},   {-6, 0, nullptr}, {5, 0, nullptr},  // a start equal to the size
      {9, 0, nullptr}, {0, -1, nullptr}, {2, 2, ""},       // the zero byte itself
      {4, 99, "d"},
  };
  // In these five bytes, -2 means offset 3 and -6 lies before the start. A length of 0 reads on to
  // the end, and 99 is cut to what is left.
  for (const auto &c : cases) {
    buffer *b = bytes({'a', 'b', 0, 'c', 'd'});
    push_refed_buffer(b);
    push_number(c.start);
    st_num_arg = 2;
    if (c.len != -2) {
      push_number(c.len);
      st_num_arg = 3;
    }
    f_read_buffer();
    if (c.expect) {
      EXPECT_EQ(sp->subtype, STR_MALLOC);
      EXPECT_EQ(str_of(sp), c.expect) << c.start << "," << c.len;
    } else {
      EXPECT_EQ(sp->type, SV_INT) << c.start << "," << c.len;
      EXPECT_EQ(sp->u.number, 0);
    }
    pop_stack();
  }
  // Optional arguments are checked by the efun itself.
  init_num_args();
  push_refed_buffer(bytes({'x'}));
  push_constant_string("0");
  st_num_arg = 2;
  EXPECT_EQ(error_of(f_read_buffer), "*Bad argument 2 to read_buffer()\n");
  pop_2_elems();
  push_refed_buffer(bytes({'x'}));
  push_number(0);
  push_real(1.0f);
  st_num_arg = 3;
  EXPECT_EQ(error_of(f_read_buffer), "*Bad argument 3 to read_buffer()\n");
  pop_3_elems();

  // Starting at -1 shows that the 2 was really stored by read_buffer.
  int rlen = -1;
  buffer *b = bytes({'x', 'y'});
  char *s = read_buffer(b, 0, 0, &rlen);
  EXPECT_EQ(rlen, 2);
  free_malloced_string(s);
  free_buffer(b);
}

TEST_F(BufferTest, Crc32) {
  struct {
    const char *text;
    int32_t expect;
  } cases[] = {
      {"", -1},
      {"abc", -891568579},  // 0xCADBBE3D: the complement of the usual value
      {"123456789", static_cast<int32_t>(~0xCBF43926u)},
  };
  for (const auto &c : cases) {
    push_constant_string(c.text);
    f_crc32();
    EXPECT_EQ(sp->u.number, c.expect) << c.text;
    pop_stack();
    copy_and_push_string(c.text);
    f_crc32();
    EXPECT_EQ(sp->u.number, c.expect) << c.text;
    pop_stack();
  }
  buffer *b = bytes({'a', 0, 'c'});
  push_refed_buffer(b);
  f_crc32();  // a buffer's zero bytes count
  EXPECT_EQ(static_cast<uint32_t>(sp->u.number),
            compute_crc32(reinterpret_cast<const unsigned char *>("a\0c"), 3));
  // Had the sum stopped at the zero byte, it would equal that of "a" alone.
  EXPECT_NE(static_cast<uint32_t>(sp->u.number),
            compute_crc32(reinterpret_cast<const unsigned char *>("a"), 1));
  pop_stack();
  init_num_args();
  push_number(1);
  EXPECT_EQ(error_of(f_crc32), "*Bad argument 1 to crc32()\n");
  pop_stack();
}

}  // namespace
