// The text encoding of values: encoding every kind, decoding every form and
// every malformed form, and the two efuns on the value stack.
#include "objects/save_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "values/class.h"
#include "values/mapping.h"
#include "values_test_support.h"

namespace {

class SaveValueTest : public ValuesTest {
 protected:
  void SetUp() override {
    ValuesTest::SetUp();
    mappings_ = num_mappings;
    saved_max_mapping_ = max_mapping_size;
  }
  void TearDown() override {
    max_mapping_size = saved_max_mapping_;
    EXPECT_EQ(mappings_, num_mappings) << "mappings leaked or lost";
    ValuesTest::TearDown();
  }

  // The encoding of v, which the call frees.
  static std::string saved(svalue v) {
    char *text = save_variable(&v);
    std::string out = text;
    EXPECT_EQ(static_cast<int>(out.size()) + 1, svalue_save_size(&v));
    free_malloced_string(text);
    free_svalue(&v);
    return out;
  }

  // The encoding of v, which stays the caller's.
  static std::string saved_copy(const svalue *v) {
    char *text = save_variable(v);
    std::string out = text;
    free_malloced_string(text);
    return out;
  }

  // Decodes text; returns the error bits and, when it decoded, the value
  // saved again (so aggregates are compared in their encoded form).
  static std::pair<int, std::string> decoded(const std::string &text, size_t *consumed = nullptr) {
    std::string copy = text;
    char *cursor = copy.data();
    svalue v;
    int bits = restore_svalue(&cursor, &v);
    if (consumed) *consumed = static_cast<size_t>(cursor - copy.data());
    if (bits) {
      EXPECT_EQ(v.type, SV_INT);
      EXPECT_EQ(v.u.number, 0);
      return {bits, ""};
    }
    return {0, saved(v)};
  }

  static std::string nested_arrays(int levels) {
    std::string out;
    for (int i = 0; i < levels; i++) out += "({";
    out += "1,";
    for (int i = 0; i < levels; i++) out += i + 1 < levels ? "})," : "})";
    return out;
  }

  int mappings_ = 0;
  int saved_max_mapping_ = 0;
};

TEST_F(SaveValueTest, EncodesEveryKind) {
  fake_object ob{100, 0};  // the test's own references never reach 0
  svalue obj{SV_OBJECT, 0, {}};
  obj.u.ob = ob.as_object();
  struct {
    const char *name;
    svalue value;
    const char *text;
  } cases[] = {
      {"zero", I(0), "0"},
      {"negative", I(-17), "-17"},
      {"smallest integer", I(INT32_MIN), "-2147483648"},
      {"float", F(2.5f), "2.50000"},
      {"float with exponent", F(1e20f), "1.00000e+20"},
      {"small float", F(-1.5e-7f), "-1.50000e-07"},
      {"six digits before the point", F(-520165.0f), "-520165."},
      {"plain string", S("abc"), "\"abc\""},
      {"quote, backslash and newline", S("\"\\\n"), "\"\\\"\\\\\r\""},
      {"carriage return stays", SH("a\rb"), "\"a\rb\""},
      {"constant string", SC("const"), "\"const\""},
      {"empty array", AV(A({})), "({})"},
      {"array holding an object", AV(A({obj})), "({,})"},
      {"nested", AV(A({I(1), AV(A({S("x")})), F(0.5f)})), "({1,({\"x\",}),0.500000,})"},
      {"object alone", obj, ""},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(saved(c.value), c.text);
  }
}

TEST_F(SaveValueTest, EncodesMappingsAndClasses) {
  mapping *m = allocate_mapping(4);
  add_mapping_pair(m, "k", 2);
  svalue mv{SV_MAPPING, 0, {}};
  mv.u.map = m;
  EXPECT_EQ(saved(AV(A({I(1), AV(A({S("x")})), mv}))), "({1,({\"x\",}),([\"k\":2,]),})");

  class_value *c = allocate_class_by_size(3);
  c->item[0] = I(7);
  c->item[1] = S("m");
  svalue cv{SV_CLASS, 0, {}};
  cv.u.cls = c;
  EXPECT_EQ(saved(cv), "(/7,\"m\",0,/)");
}

TEST_F(SaveValueTest, DecodesAndEncodesBack) {
  struct {
    const char *text;
    const char *again;
  } cases[] = {
      {"42", "42"},
      {"-2147483648", "-2147483648"},
      {"4294967297", "1"},  // the integer part wraps
      {"12abc", "12"},      // anything after a top-level number is ignored
      {"abc", "0"},         // any other first character is the integer 0
      {"", "0"},
      {"2.50000", "2.50000"},
      {"-1.5e-07", "-1.50000e-07"},
      {"1.00000e+20", "1.00000e+20"},
      {"3e+2", "300.000"},
      {"-520165.", "-520165."},
      {"0.0e+99999", "0.00000"},
      {"1e-99999", "0.00000"},  // as "%#g" writes six digits before the point
      {"({123456.,1.,})", "({123456.,1.00000,})"},
      {"\"a\\\"b\\\\c\rd\"", "\"a\\\"b\\\\c\rd\""},  // carriage return comes back as newline
      {"({})", "({})"},
      {"({1,2,})", "({1,2,})"},
      {"({,,})", "({0,0,})"},  // empty elements are 0
      {"({\"a\",({}),([]),(//),})", "({\"a\",({}),([]),(//),})"},
      {"([\"k\":2.50000,])", "([\"k\":2.50000,])"},
      {"([\"k\":1,\"k\":2,])", "([\"k\":2,])"},  // the later value wins
      {"([:,])", "([0:0,])"},
      {"(/1,\"m\",/)", "(/1,\"m\",/)"},
      {"({1,}) trailing", "({1,})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto [bits, again] = decoded(c.text);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(again, c.again);
  }
}

TEST_F(SaveValueTest, DecodedStringsAndKeys) {
  std::string text = "\"q\\\"\\\\\rz\"";
  char *cursor = text.data();
  svalue v;
  ASSERT_EQ(restore_svalue(&cursor, &v), 0);
  EXPECT_EQ(str_of(&v), "q\"\\\nz");
  EXPECT_EQ(v.subtype, STR_MALLOC);
  free_svalue(&v);

  std::string map = "([\"key\":\"value\",])";
  cursor = map.data();
  ASSERT_EQ(restore_svalue(&cursor, &v), 0);
  ASSERT_EQ(v.type, SV_MAPPING);
  EXPECT_EQ(v.u.map->count, 1);
  svalue *found = find_string_in_mapping(v.u.map, "key");  // keys are shared strings
  EXPECT_EQ(str_of(found), "value");
  free_svalue(&v);
}

TEST_F(SaveValueTest, MalformedTextsGiveTheirErrorBit) {
  struct {
    const char *text;
    int bits;
  } cases[] = {
      {"\"open", ERR_RESTORE_STRING},
      {"\"a\" tail", ERR_RESTORE_STRING},  // a top-level string ends the text
      {"\"a\\", ERR_RESTORE_STRING},       // a backslash at the end
      {"({\"a\"})", ERR_RESTORE_STRING},   // no separator after the string
      {"-", ERR_RESTORE_NUMERIC},
      {"-x", ERR_RESTORE_NUMERIC},
      {"1e5", ERR_RESTORE_NUMERIC},
      {"1e+", ERR_RESTORE_NUMERIC},
      {"4.00000e+130", ERR_RESTORE_NUMERIC},  // beyond the range of floats
      {"({-4e+39,})", ERR_RESTORE_NUMERIC},
      {"(x", ERR_RESTORE_GENERAL},
      {"(", ERR_RESTORE_GENERAL},
      {"({", ERR_RESTORE_ARRAY},
      {"({1,", ERR_RESTORE_ARRAY},
      {"({1", ERR_RESTORE_ARRAY},
      {"({1})", ERR_RESTORE_ARRAY},  // the number takes the '}' as its separator
      {"({inf,})", ERR_RESTORE_ARRAY},
      {"({({})})", ERR_RESTORE_ARRAY},
      {"([1,2,])", 0},  // a number takes any character as its separator
      {"([({}),2,])", ERR_RESTORE_MAPPING},
      {"([\"k\",2,])", ERR_RESTORE_STRING},
      {"([1:2])", ERR_RESTORE_MAPPING},
      {"([1:", ERR_RESTORE_MAPPING},
      {"(/1,", ERR_RESTORE_CLASS},
      {"({1,(/2,})", ERR_RESTORE_CLASS},
      {"({1,({\"x\",(x", ERR_RESTORE_GENERAL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decoded(c.text).first, c.bits);
  }
}

TEST_F(SaveValueTest, CursorStopsAtTheTextEnd) {
  size_t consumed = 0;
  EXPECT_EQ(decoded("12", &consumed).first, 0);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(decoded("12,x", &consumed).first, 0);
  EXPECT_EQ(consumed, 3u);  // the separator after a number is taken
  EXPECT_EQ(decoded("({1,})rest", &consumed).first, 0);
  EXPECT_EQ(consumed, 6u);
}

TEST_F(SaveValueTest, NestingLimit) {
  // 100 levels are saved and restored; 101 are refused both ways.
  auto [bits, again] = decoded(nested_arrays(MAX_SAVE_SVALUE_DEPTH));
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(again, nested_arrays(MAX_SAVE_SVALUE_DEPTH) + "");
  EXPECT_EQ(decoded(nested_arrays(MAX_SAVE_SVALUE_DEPTH + 1)).first, ERR_RESTORE_ARRAY);
  // A deep text is refused without deep recursion.
  EXPECT_EQ(decoded(std::string(200000, '(')).first, ERR_RESTORE_GENERAL);
  std::string deep;
  for (int i = 0; i < 100000; i++) deep += "([";
  EXPECT_EQ(decoded(deep).first, ERR_RESTORE_MAPPING);

  array *inner = A({I(1)});
  for (int i = 1; i < MAX_SAVE_SVALUE_DEPTH + 1; i++) inner = A({AV(inner)});
  svalue v = AV(inner);
  EXPECT_EQ(error_of([&] { svalue_save_size(&v); }),
            "*Mappings and/or arrays nested too deep (100) for save_object\n");
  svalue first = v.u.arr->item[0];  // 100 levels below the outermost
  EXPECT_EQ(svalue_save_size(&first), static_cast<int>(nested_arrays(100).size()) + 1);
  free_svalue(&v);
}

TEST_F(SaveValueTest, CyclicArrayHitsTheNestingLimit) {
  array *a = A({I(1), I(2)});
  svalue v = AV(a);
  a->item[1] = v;
  a->ref++;
  EXPECT_EQ(error_of([&] {
              char *t = save_variable(&v);
              free_malloced_string(t);
            }),
            "*Mappings and/or arrays nested too deep (100) for save_object\n");
  a->item[1] = I(0);
  a->ref--;
  free_svalue(&v);
}

TEST_F(SaveValueTest, SharedPartsThatWouldMakeAnEnormousTextAreRefused) {
  // Each level holds the one below twice: 40 levels stand for 2^40 copies
  // of the innermost array.  The size walk gives up at the limit.
  array *a = A({I(1)});
  for (int i = 0; i < 40; i++) {
    a->ref++;
    a = A({AV(a), AV(a)});
  }
  svalue v = AV(a);
  EXPECT_EQ(error_of([&] { svalue_save_size(&v); }), "*Out of memory\n");
  EXPECT_EQ(save_svalue_depth, 0);
  // The same shape a few levels deep is saved in full.
  svalue small = v;
  for (int i = 0; i < 36; i++) small = small.u.arr->item[0];
  EXPECT_EQ(saved_copy(&small),
            "({({({({({1,}),({1,}),}),({({1,}),({1,}),}),}),"
            "({({({1,}),({1,}),}),({({1,}),({1,}),}),}),}),"
            "({({({({1,}),({1,}),}),({({1,}),({1,}),}),}),"
            "({({({1,}),({1,}),}),({({1,}),({1,}),}),}),}),})");
  free_svalue(&v);
}

TEST_F(SaveValueTest, MappingSizeLimitFreesWhatWasBuilt) {
  max_mapping_size = 2;
  std::string text = "({\"s\",([1:\"a\",2:\"b\",3:\"c\",]),})";
  char *cursor = text.data();
  svalue v;
  EXPECT_EQ(error_of([&] { restore_svalue(&cursor, &v); }),
            "*Mapping exceeded maximum allowed size of 2.\n");
}

TEST_F(SaveValueTest, RestoreVariableMessages) {
  struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"\"x", "*restore_object(): Illegal string format.\n"},
      {"-", "*restore_object(): Illegal numeric format.\n"},
      {"({1", "*restore_object(): Illegal array format.\n"},
      {"([1", "*restore_object(): Illegal mapping format.\n"},
      {"(?", "*restore_object(): Illegal general format.\n"},
      {"(/1", "*restore_object(): Illegal class format.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::string copy = c.text;
    svalue result = S("old");
    EXPECT_EQ(error_of([&] { restore_variable(&result, copy.data()); }), c.message);
    EXPECT_EQ(result.type, SV_INT);
    EXPECT_EQ(result.u.number, 0);
  }
}

TEST_F(SaveValueTest, EfunsOnTheStack) {
  array *a = A({I(1), S("two\n"), F(3.0f)});
  *++sp = AV(a);
  st_num_arg = 1;
  f_save_variable();
  ASSERT_EQ(depth(), 1);
  EXPECT_EQ(str_of(sp), "({1,\"two\r\",3.00000,})");
  std::string before = sp->u.string;
  f_restore_variable();
  ASSERT_EQ(depth(), 1);
  ASSERT_EQ(sp->type, SV_ARRAY);
  EXPECT_EQ(show(sp), "({ 1, \"two\n\", 3 })");
  pop_stack();

  // The argument itself is not changed by the decoding.
  *++sp = SH("\"a\\\"b\"");
  char *arg = sp->u.string;
  ref_string(arg);
  f_restore_variable();
  EXPECT_EQ(str_of(sp), "a\"b");
  EXPECT_STREQ(arg, "\"a\\\"b\"");
  free_string(arg);
  pop_stack();

  *++sp = S("({1,2");
  EXPECT_EQ(error_of([] { f_restore_variable(); }), "*restore_object(): Illegal array format.\n");
}

}  // namespace
