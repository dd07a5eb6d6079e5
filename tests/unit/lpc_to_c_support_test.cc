// The switch support of translated programs: string tables fixed into
// shared strings and searched by identity, and range tables scanned up to
// their end mark.
#include <gtest/gtest.h>

#include "bytecode/value_types.h"
#include "lpc_to_c/interface.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Only borrows the text: no reference is taken, so the caller keeps it alive and frees it.
svalue string_value(const char *text, uint16_t subtype) {
  svalue v{};
  v.type = SV_STRING;
  v.subtype = subtype;
  v.u.string = const_cast<char *>(text);
  return v;
}

TEST(LpcToCSupport, StringSwitchFindsSharedAndUnsharedStrings) {
  init_strings();
  string_switch_entry_t table[] = {{"one", 0}, {"t\"wo\n", 1}, {"three", 2}, {nullptr, 0}};
  string_switch_entry_t *tables[] = {table, nullptr};
  fix_switches(tables);
  // findstring returning the very same pointer shows that each label was replaced by its shared
  // copy.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(findstring(table[i].string), table[i].string);
  // fix_switches also orders the entries by address. The numbers move with their labels, so
  // "three" gives 2 wherever it ends up.
  for (int i = 0; i + 1 < 3; ++i)
    EXPECT_LT(reinterpret_cast<uintptr_t>(table[i].string),
              reinterpret_cast<uintptr_t>(table[i + 1].string));

  char *shared = make_shared_string("three");
  // An array of its own, so its address differs from the label's and the lookup has to go through
  // the contents.
  char unshared[] = "t\"wo\n";
  const struct {
    svalue value;
    int expected;
  } rows[] = {
      {string_value(shared, STR_SHARED), 2},
      {string_value(unshared, STR_CONSTANT), 1},
      {string_value("no label of this table", STR_CONSTANT), -1},
      {string_value("", STR_CONSTANT), -1},
  };
  for (const auto &row : rows)
    EXPECT_EQ(c_string_switch_lookup(&row.value, table, 3), row.expected) << row.value.u.string;
  svalue number{};
  number.type = SV_INT;
  EXPECT_EQ(c_string_switch_lookup(&number, table, 3), -1);
  EXPECT_EQ(c_string_switch_lookup(&rows[0].value, table, 0), -1);
  free_string(shared);
}

TEST(LpcToCSupport, RangeSwitchScansToTheEndMark) {
  // case 1..10: 0; case 20: 1; case 100..200: 2
  const range_switch_entry_t table[] = {{1, -1}, {10, 0}, {20, 1}, {100, -1}, {200, 2}, {0, -2}};
  const struct {
    int32_t value;
    int expected;
  } rows[] = {{1, 0},   {5, 0},   {10, 0},  {0, -1},   {11, -1}, {20, 1},
              {21, -1}, {100, 2}, {200, 2}, {201, -1}, {-2, -1}, {INT32_MIN, -1}};
  // The count of 5 leaves out the end mark.
  for (const auto &row : rows)
    EXPECT_EQ(c_range_switch_lookup(row.value, table, 5), row.expected) << row.value;
  const range_switch_entry_t empty[] = {{0, -2}};
  EXPECT_EQ(c_range_switch_lookup(0, empty, 0), -1);
}

TEST(LpcToCSupport, ThisDriverCarriesNoCompiledInPrograms) { EXPECT_EQ(interface[0], nullptr); }

}  // namespace
