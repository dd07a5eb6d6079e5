// The call-out wheel and the loop's sweep driven with a clock of the test's
// own: what runs at which second, in which order, after the loop missed
// seconds, and a call-out made while its own slot is being run.
#include "objects/call_out.h"

#include <string>

#include "compiler/compiler.h"
#include "interp_harness.h"
#include "objects/backend.h"
#include "objects/simulate.h"
#include "startup/rc.h"

using namespace interp_test;

namespace {

constexpr long START = 100000;

const char *SOURCE = R"(
int *log = ({ });
int left = -2;
int answer, asked;

void note(int n) { log += ({ n }); }
// Runs again 32 seconds later: in the slot being run.
void again(int n) {
  log += ({ n });
  call_out("note", 32, n + 100);
  left = find_call_out("note");
}
int *query_log() { return log; }
int query_left() { return left; }
int clean_up(int refs) {
  asked++;
  return answer;
}
void set_answer(int a) {
  answer = a;
  asked = 0;
}
int query_asked() { return asked; }
)";

class CallOutTest : public CompiledCaseTest {
 protected:
  void SetUp() override {
    CompiledCaseTest::SetUp();
    ASSERT_TRUE(compile(SOURCE));
    call___INIT(&obj_->ob);
    clear_call_outs();
    current_time = START;
  }
  void TearDown() override {
    clear_call_outs();
    CompiledCaseTest::TearDown();
  }

  // Schedules note(n) or again(n) in the test object.
  int at(int delay, int n, const char *fn = "note") {
    svalue name{};
    name.type = SV_STRING;
    name.subtype = STR_SHARED;
    name.u.string = make_shared_string(fn);
    svalue arg = const0;
    arg.u.number = n;
    int h = new_call_out(&obj_->ob, &name, delay, 1, &arg);
    free_string(name.u.string);
    return h;
  }
  // The clock moves on to `t` seconds after the start; due call-outs run.
  void run_to(long t) {
    current_time = START + t;
    call_out();
  }
  std::string log() { return run("query_log"); }
};

TEST_F(CallOutTest, RunsAtTheSecondDueAndNotBefore) {
  at(0, 1);
  at(-5, 2);
  at(3, 3);
  run_to(0);
  EXPECT_EQ(log(), "({})");
  run_to(1);
  // Due in the same second: the newer first.
  EXPECT_EQ(log(), "({2,1})");
  run_to(2);
  EXPECT_EQ(log(), "({2,1})");
  run_to(3);
  EXPECT_EQ(log(), "({2,1,3})");
  EXPECT_EQ(pending_call_outs(), 0);
}

TEST_F(CallOutTest, MissedSecondsRunInDueOrderAcrossRounds) {
  // 4, 36 and 68 share a slot; 40 is in the slot of 8.
  for (int d : {68, 36, 40, 4, 3, 8, 2}) at(d, d);
  run_to(70);
  EXPECT_EQ(log(), "({2,3,4,8,36,40,68})");
}

TEST_F(CallOutTest, SecondsLeftAcrossRoundsAndAfterRemoval) {
  int h8 = at(8, 8), h40 = at(40, 40), h72 = at(72, 72);
  EXPECT_EQ(h8 & 31, h40 & 31);
  EXPECT_EQ(find_call_out_by_handle(h40), 40);
  run_to(5);
  EXPECT_EQ(find_call_out_by_handle(h8), 3);
  EXPECT_EQ(find_call_out_by_handle(h72), 67);
  // The ones after a removed call-out keep their times.
  EXPECT_EQ(remove_call_out_by_handle(h40), 35);
  EXPECT_EQ(remove_call_out_by_handle(h40), -1);
  EXPECT_EQ(find_call_out_by_handle(h72), 67);
  run_to(71);
  EXPECT_EQ(log(), "({8})");
  run_to(72);
  EXPECT_EQ(log(), "({8,72})");
}

TEST_F(CallOutTest, MadeWhileItsSlotRunsIsDueOnTime) {
  at(1, 1, "again");
  run_to(1);
  EXPECT_EQ(run("query_left"), "32");
  run_to(32);
  EXPECT_EQ(log(), "({1})");
  run_to(33);
  EXPECT_EQ(log(), "({1,101})");
}

TEST_F(CallOutTest, DestructedObjectNeverRunsAndItsArgumentsAreReleased) {
  array *held = allocate_array(1);
  svalue name{};
  name.type = SV_STRING;
  name.subtype = STR_SHARED;
  name.u.string = make_shared_string("note");
  svalue arg{};
  arg.type = SV_ARRAY;
  arg.u.arr = held;
  ref_record(held);
  new_call_out(&obj_->ob, &name, 1, 1, &arg);
  free_string(name.u.string);
  uint16_t refs = obj_->ob.ref;
  obj_->ob.flags |= O_DESTRUCTED;
  run_to(1);
  EXPECT_EQ(held->ref, 1);
  EXPECT_EQ(obj_->ob.ref, refs - 1);
  obj_->ob.flags &= static_cast<uint16_t>(~O_DESTRUCTED);
  EXPECT_EQ(log(), "({})");
  free_array(held);
}

TEST_F(CallOutTest, StatusTexts) {
  at(5, 1);
  at(6, 2);
  std::string text;
  int bytes = print_call_out_usage(text, 1);
  char want[256];
  std::snprintf(want, sizeof want,
                "Call out information:\n---------------------\n"
                "Number of allocated call outs: %8d, %8d bytes\nCurrent length: 2\n",
                num_call, num_call * 28);
  EXPECT_EQ(text, want);
  EXPECT_EQ(bytes, num_call * 28);
  text.clear();
  print_call_out_usage(text, 0);
  std::snprintf(want, sizeof want, "call out:\t\t\t%8d %8d (current length 2)\n", num_call,
                num_call * 28);
  EXPECT_EQ(text, want);

  text.clear();
  set_heart_beat(&obj_->ob, 2);
  heart_beat_status(text, 1);
  std::snprintf(want, sizeof want,
                "Heart beat information:\n-----------------------\n"
                "Number of objects with heart beat: %d, starts: %d\n"
                "Percentage of HB calls completed last time: 100.00\n",
                num_hb_objs, num_hb_calls);
  EXPECT_EQ(text, want);
  set_heart_beat(&obj_->ob, 0);
}

// The sweep asks an idle object to clean up at every sweep until it answers
// 0 once.
TEST_F(CallOutTest, CleanUpAskedUntilItDeclines) {
  const int answers[] = {1, 0};
  for (int answer : answers) {
    object *ob = &obj_->ob;
    push_number(answer);
    call(ob, "set_answer", 1);
    ob->flags |= O_WILL_CLEAN_UP;
    object *saved_list = obj_list;
    int saved_clean = config_int[CFG_TIME_TO_CLEAN_UP];
    obj_list = ob;
    config_int[CFG_TIME_TO_CLEAN_UP] = 10;
    for (int sweep = 1; sweep <= 3; sweep++) {
      current_time += SWEEP_INTERVAL;
      look_for_objects_to_swap();
    }
    obj_list = saved_list;
    config_int[CFG_TIME_TO_CLEAN_UP] = saved_clean;
    EXPECT_EQ(run("query_asked"), answer ? "3" : "1") << "answer " << answer;
    EXPECT_EQ((ob->flags & O_WILL_CLEAN_UP) != 0, answer != 0);
  }
}

}  // namespace
