#include "values/stralloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "values/hash.h"
#include "values_test_support.h"

namespace {

class StringsTest : public ValuesTest {};

TEST(StringHash, KnownValues) {
  struct {
    const char *text;
    int maxn;
    int hash;
  } cases[] = {
      {"", 20, 0},
      {"a", 20, 14434},
      {"abc", 20, 57236},
      {"create", 20, 49573},
      {"xxxxxxxxxxxxxxxxxxxxxxxxx", 20, 43101},
      {"abcdefghij", 3, 57236},  // only the first maxn characters count
      {"\xff", 20, 53504},       // characters are unsigned; the seed wraps to 0
  };
  for (const auto &c : cases) EXPECT_EQ(whashstr(c.text, c.maxn), c.hash) << c.text;
}

TEST(StringHash, OnlyTwentyCharactersTakePart) {
  std::string a(20, 'q'), b(20, 'q');
  a += "tail-one";
  b += "another-tail";
  EXPECT_EQ(whashstr(a.c_str(), 20), whashstr(b.c_str(), 20));
  EXPECT_NE(whashstr(a.c_str(), 30), whashstr(b.c_str(), 30));
}

// Short copies go by word moves: every length across the 4, 8 and 16
// boundaries copies exactly its characters and touches nothing around them.
TEST(StringCopy, EveryShortLengthCopiesExactly) {
  char src[48];
  for (int i = 0; i < 48; ++i) src[i] = static_cast<char>('A' + i);
  for (size_t n = 0; n <= 40; ++n) {
    char dst[48];
    std::memset(dst, '#', sizeof dst);
    copy_chars(dst + 1, src + 3, n);
    EXPECT_EQ(std::string(dst + 1, n), std::string(src + 3, n)) << n;
    EXPECT_EQ(dst[0], '#') << n;
    for (size_t k = n + 1; k < sizeof dst; ++k) ASSERT_EQ(dst[k], '#') << n << " at " << k;
  }
}

// Decimal digits, and their count, at every power of ten.
TEST(StringCopy, DecimalDigits) {
  for (uint32_t u : {0u, 9u, 10u, 99u, 100u, 65535u, 999999999u, 1000000000u, 4294967295u}) {
    char buf[12];
    char *from = decimal_digits(buf + sizeof buf, u);
    std::string want = std::to_string(u);
    EXPECT_EQ(std::string(from, buf + sizeof buf), want);
    EXPECT_EQ(decimal_length(u), static_cast<int>(want.size())) << u;
  }
}

TEST_F(StringsTest, SharedStringsAreUniqueAndCounted) {
  string_counters before = string_counters::now();
  char *a = make_shared_string("shared-text");
  char *b = make_shared_string("shared-text");
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "shared-text");
  EXPECT_EQ(counted_header(a)->ref, 2);
  EXPECT_EQ(counted_header(a)->size, 11);
  EXPECT_EQ(num_distinct_strings, before.distinct + 1);
  EXPECT_EQ(bytes_distinct_strings, before.bytes + 12);
  EXPECT_EQ(overhead_bytes, before.overhead + 8);
  EXPECT_EQ(allocd_strings, before.refs + 2);
  EXPECT_EQ(allocd_bytes, before.ref_bytes + 24);
  EXPECT_EQ(findstring("shared-text"), a);
  free_string(a);
  EXPECT_EQ(findstring("shared-text"), a);
  free_string(b);
  EXPECT_EQ(findstring("shared-text"), nullptr);
}

TEST_F(StringsTest, EmptyTextIsAnOrdinarySharedString) {
  char *e = make_shared_string("");
  EXPECT_EQ(e[0], '\0');
  EXPECT_EQ(counted_header(e)->size, 0);
  EXPECT_EQ(findstring(""), e);
  free_string(e);
}

TEST_F(StringsTest, SameBucketTextsAreToldApart) {
  std::string a = std::string(20, 'k') + "-first";
  std::string b = std::string(20, 'k') + "-second";
  char *sa = make_shared_string(a.c_str());
  char *sb = make_shared_string(b.c_str());
  EXPECT_NE(sa, sb);
  EXPECT_EQ(findstring(a.c_str()), sa);
  EXPECT_EQ(findstring(b.c_str()), sb);
  EXPECT_EQ(findstring((std::string(20, 'k') + "-third").c_str()), nullptr);
  free_string(sa);
  EXPECT_EQ(findstring(b.c_str()), sb);
  free_string(sb);
}

TEST_F(StringsTest, LongerTextInTheBucketOfAShortOneReadsNoFurther) {
  // The search for a long text meets a short block with the same first
  // characters; it must not compare past the short block's end.
  std::string shorter = std::string(20, 'q') + "x";
  std::string longer = std::string(20, 'q') + "x" + std::string(300, 'y');
  char *ss = make_shared_string(shorter.c_str());
  EXPECT_EQ(findstring(longer.c_str()), nullptr);
  char *sl = make_shared_string_n(longer.data(), static_cast<int>(longer.size()));
  EXPECT_NE(ss, sl);
  EXPECT_EQ(findstring(shorter.c_str()), ss);
  EXPECT_EQ(findstring(longer.c_str()), sl);
  free_string(sl);
  free_string(ss);
}

TEST_F(StringsTest, HitMovesToTheFrontOfItsChain) {
  std::string a = std::string(20, 'm') + "1";
  std::string b = std::string(20, 'm') + "2";
  char *sa = make_shared_string(a.c_str());
  char *sb = make_shared_string(b.c_str());  // now first in the chain
  int before = search_len;
  findstring(a.c_str());  // second in the chain: two blocks visited
  EXPECT_EQ(search_len - before, 2);
  before = search_len;
  findstring(a.c_str());  // moved to the front
  EXPECT_EQ(search_len - before, 1);
  free_string(sa);
  free_string(sb);
}

TEST_F(StringsTest, OverlongTextIsCut) {
  max_string_length = 30;
  std::string text(50, 'z');
  char *s = make_shared_string(text.c_str());
  EXPECT_EQ(std::strlen(s), 30u);
  EXPECT_EQ(counted_header(s)->size, 30);
  // The same long text again finds the cut copy: a table never holds two
  // blocks of one text.
  char *t = make_shared_string(text.c_str());
  EXPECT_EQ(s, t);
  EXPECT_EQ(findstring(std::string(30, 'z').c_str()), s);
  free_string(s);
  free_string(t);
  char *m = int_string_copy(text.c_str());
  EXPECT_EQ(std::strlen(m), 30u);
  free_malloced_string(m);
}

TEST_F(StringsTest, ShortMaximumStillFindsCutStrings) {
  // The cut text decides the bucket, so the block is found when freed even
  // when the cut changes the hashed characters.
  max_string_length = 5;
  char *s = make_shared_string("abcdefghijklmnop");
  EXPECT_STREQ(s, "abcde");
  EXPECT_EQ(findstring("abcde"), s);
  free_string(s);
  EXPECT_EQ(findstring("abcde"), nullptr);
}

TEST_F(StringsTest, CountThatWouldPass65535BecomesPermanent) {
  char *s = make_shared_string("very-popular");
  for (int i = 0; i < 65534; i++) ref_string(s);
  EXPECT_EQ(counted_header(s)->ref, 65535);
  ref_string(s);
  EXPECT_EQ(counted_header(s)->ref, 0);
  // Releasing a permanent string frees nothing, through either path.
  free_string(s);
  svalue v{SV_STRING, STR_SHARED, {}};
  v.u.string = s;
  for (int i = 0; i < 65536; i++) free_svalue(&v);
  EXPECT_EQ(findstring("very-popular"), s);
  // The references were counted as they came and went; settle the block's
  // own counters so the fixture's balance holds.
  num_distinct_strings--;
  bytes_distinct_strings -= 13;
  overhead_bytes -= 8;
  deallocate_string(s);
  EXPECT_EQ(findstring("very-popular"), nullptr);
}

// A malloced string resized down and up, then appended to, through blocks
// of every size (the last small one holds 251 characters) and past the
// saturated length: the text both lengths cover stays, and the counters
// follow the length.
TEST_F(StringsTest, ResizingAndAppendingKeepTheTextAcrossBlockSizes) {
  max_string_length = 100000;
  string_counters before = string_counters::now();
  auto letter = [](int i) { return static_cast<char>('a' + i % 26); };
  char *m = int_new_string(0);
  m[0] = '\0';
  int len = 0;
  for (int to : {3, 200, 251, 252, 300, 70000, 100, 244, 2, 0}) {
    for (int step = 0; step < 2; step++) {
      int want = step == 0 ? to : to + 7;
      m = step == 0 ? extend_string(m, want) : append_room(m, want);
      int kept = std::min(len, want);
      for (int i = 0; i < kept; i++) ASSERT_EQ(m[i], letter(i)) << len << " -> " << want;
      for (int i = kept; i < want; i++) m[i] = letter(i);
      m[want] = '\0';
      len = want;
      ASSERT_EQ(counted_length(m), want);
      ASSERT_EQ(allocd_bytes, before.ref_bytes + std::min(want, 65535) + 1);
    }
  }
  free_malloced_string(m);
  EXPECT_EQ(string_counters::now(), before);
}

TEST_F(StringsTest, SaturatedLengthOfLongStrings) {
  max_string_length = 100000;
  std::string text(70000, 'w');
  char *m = int_string_copy(text.c_str());
  EXPECT_EQ(counted_header(m)->size, 65535);
  EXPECT_EQ(counted_length(m), 70000);
  EXPECT_EQ(svalue_strlen_size, 65535);
  char *s = make_shared_string(text.c_str());
  EXPECT_EQ(counted_length(s), 70000);
  EXPECT_EQ(findstring(text.c_str()), s);
  char *u = ref_string(m);
  char *copy = int_string_unlink(u);
  EXPECT_NE(copy, m);
  EXPECT_EQ(counted_header(m)->ref, 1);
  EXPECT_EQ(counted_header(copy)->ref, 1);
  EXPECT_EQ(counted_length(copy), 70000);
  free_malloced_string(copy);
  free_malloced_string(m);
  free_string(s);
}

TEST_F(StringsTest, MallocedStringCounters) {
  string_counters before = string_counters::now();
  char *m = int_new_string(10);
  std::memcpy(m, "0123456789", 11);
  EXPECT_EQ(num_distinct_strings, before.distinct + 1);
  EXPECT_EQ(overhead_bytes, before.overhead + 4);
  EXPECT_EQ(allocd_bytes, before.ref_bytes + 11);
  m = extend_string(m, 20);
  EXPECT_EQ(counted_header(m)->size, 20);
  EXPECT_EQ(allocd_bytes, before.ref_bytes + 21);
  EXPECT_EQ(bytes_distinct_strings, before.bytes + 21);
  EXPECT_EQ(std::memcmp(m, "0123456789", 10), 0);
  free_malloced_string(m);
}

// A string appended to step by step: its room grows ahead of it, so the
// block seldom moves, but its length and the counters follow the text.
TEST_F(StringsTest, AppendRoomCountsTheLengthNotTheRoom) {
  string_counters before = string_counters::now();
  char *m = int_new_string(2);
  std::memcpy(m, "ab", 3);
  std::string want = "ab";
  int moves = 0;
  for (int i = 0; i < 400; ++i) {
    int len = static_cast<int>(want.size());
    char *grown = append_room(m, len + 3);
    if (grown != m) ++moves;
    m = grown;
    std::memcpy(m + len, "xyz", 4);
    want += "xyz";
    ASSERT_EQ(counted_length(m), len + 3);
    ASSERT_EQ(allocd_bytes, before.ref_bytes + len + 4);
    ASSERT_EQ(bytes_distinct_strings, before.bytes + len + 4);
  }
  EXPECT_EQ(std::string(m), want);
  EXPECT_LT(moves, 40) << "the room grows geometrically";
  free_malloced_string(m);
  EXPECT_EQ(allocd_bytes, before.ref_bytes);
  EXPECT_EQ(bytes_distinct_strings, before.bytes);
}

TEST_F(StringsTest, BuilderGrowsAndStopsAt65535) {
  outbuf ob;
  outbuf_zero(&ob);
  outbuf_add(&ob, "abc");
  EXPECT_EQ(counted_header(ob.buffer)->size, 3);  // exactly k at first
  outbuf_add(&ob, "de");
  EXPECT_EQ(counted_header(ob.buffer)->size, 10);  // 2 * (r + k)
  EXPECT_STREQ(ob.buffer, "abcde");
  std::string big(40000, 'b');
  outbuf_add(&ob, big.c_str());  // 2 * 40005 is too much: exactly r + k
  EXPECT_EQ(counted_header(ob.buffer)->size, 40005);
  outbuf_add(&ob, big.c_str());  // would pass 65535: capped and cut
  EXPECT_EQ(ob.real_size, 65535);
  EXPECT_EQ(std::strlen(ob.buffer), 65535u);
  outbuf_add(&ob, "more");
  outbuf_addchar(&ob, 'x');
  EXPECT_EQ(ob.real_size, 65535);
  EXPECT_EQ(outbuf_extend(&ob, 10), 0);
  outbuf_push(&ob);
  EXPECT_EQ(sp->subtype, STR_MALLOC);
  EXPECT_EQ(counted_length(sp->u.string), 65535);
  pop_stack();
}

TEST_F(StringsTest, BuilderExtendAndFix) {
  outbuf ob;
  outbuf_zero(&ob);
  EXPECT_EQ(outbuf_extend(&ob, 16), 16);
  std::memcpy(ob.buffer, "direct", 6);
  ob.real_size += 6;
  outbuf_addchar(&ob, '!');
  outbuf_addv(&ob, "%d-%s", 42, "x");
  outbuf_fix(&ob);
  EXPECT_EQ(counted_header(ob.buffer)->size, 11);
  EXPECT_EQ(std::string(ob.buffer, 11), "direct!42-x");
  outbuf_push(&ob);
  EXPECT_EQ(str_of(sp), "direct!42-x");
  pop_stack();

  outbuf fresh;
  outbuf_zero(&fresh);
  outbuf_addchar(&fresh, 'c');
  EXPECT_EQ(counted_header(fresh.buffer)->size, 80);
  free_malloced_string(fresh.buffer);

  outbuf_add(nullptr, "ignored");
  outbuf_addchar(nullptr, 'x');
}

TEST_F(StringsTest, UnwrittenBuilderPushesTheEmptyConstantString) {
  outbuf ob;
  outbuf_zero(&ob);
  outbuf_push(&ob);
  EXPECT_EQ(sp->type, SV_STRING);
  EXPECT_EQ(sp->subtype, STR_CONSTANT);
  EXPECT_STREQ(sp->u.string, "");
  pop_stack();
}

TEST_F(StringsTest, StatusReport) {
  outbuf ob;
  outbuf_zero(&ob);
  int total = add_string_status(&ob, -1);
  EXPECT_EQ(ob.buffer, nullptr);
  EXPECT_EQ(total, overhead_bytes + bytes_distinct_strings);

  add_string_status(&ob, 0);
  std::string line = ob.buffer;
  free_malloced_string(ob.buffer);
  char expect[200];
  std::snprintf(expect, sizeof expect, "All strings:\t\t\t%7d %8d + %d overhead\n",
                num_distinct_strings, bytes_distinct_strings, overhead_bytes);
  EXPECT_EQ(line, expect);

  outbuf_zero(&ob);
  add_string_status(&ob, 1);
  std::string full = ob.buffer;
  free_malloced_string(ob.buffer);
  EXPECT_EQ(full.rfind("All strings:\n-------------------------\t Strings    Bytes\n", 0), 0u);
  EXPECT_NE(full.find("Total asked for\t\t\t"), std::string::npos);
  EXPECT_NE(full.find("Space actually required/total string bytes "), std::string::npos);
  EXPECT_NE(full.find("Searches: "), std::string::npos);
  EXPECT_NE(full.find("    Average search length: "), std::string::npos);
}

}  // namespace

namespace {
TEST_F(StringsTest, RebuildingTheTableKeepsEveryString) {
  char *kept = make_shared_string("survives a rebuild");
  int old_config = hash_table_size_config, old_size = htable_size;
  int old_string = max_string_length, old_array = max_array_size, old_buffer = max_buffer_size;
  init_value_limits(1000, 200, 300, 100);  // rounded up to 128 buckets
  EXPECT_EQ(htable_size, 128);
  EXPECT_EQ(htable_size_minus_one, 127);
  EXPECT_EQ(max_string_length, 1000);
  EXPECT_EQ(max_array_size, 200);
  EXPECT_EQ(max_buffer_size, 300);
  EXPECT_EQ(findstring("survives a rebuild"), kept);
  init_value_limits(old_string, old_array, old_buffer, 1);
  EXPECT_EQ(htable_size, 1);  // one bucket still works
  EXPECT_EQ(findstring("survives a rebuild"), kept);
  hash_table_size_config = old_config;
  init_strings();
  EXPECT_EQ(htable_size, old_size);
  free_string(kept);
  EXPECT_EQ(findstring("survives a rebuild"), nullptr);
}
}  // namespace
