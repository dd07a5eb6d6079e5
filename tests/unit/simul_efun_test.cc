// The simul_efun table: which functions become simul_efuns, and indexes that
// never change when the simul_efun object is replaced.
#include <gtest/gtest.h>

#include "compiler/lex.h"
#include "grammar_test_support.h"
#include "interpreter/disassembler.h"
#include "interpreter/interpret.h"
#include "objects/simul_efun.h"

namespace {

struct simul_object {
  object ob{};
  program *prog;
  explicit simul_object(program *p) : prog(p) {
    // One reference more than the table takes, so that replacing the
    // object never frees this record.
    ob.ref = 2;
    ob.prog = p;
  }
  ~simul_object() { free_prog(prog, 1); }
};

bool marked_simul(const char *name, int index) {
  ident_entry *ihe = lookup_ident(name);
  return ihe && (ihe->token & IHE_SIMUL) && ihe->simul_slot == index;
}

TEST(SimulEfunTest, CallableFunctionsOnlyAndIndexesKeptAcrossReplacement) {
  grammar_test::setup();
  program *first = grammar_test::compile_text(
      "int se_alpha() { return 1; }\n"
      "int se_beta() { return 2; }\n"
      "static int se_hidden() { return 3; }\n"
      "private int se_private() { return 4; }\n"
      "int se_proto();\n",
      "secure/simul_efun.c");
  ASSERT_NE(first, nullptr) << grammar_test::joined_messages();
  simul_object a(first);
  set_simul_efun(&a.ob);
  int alpha = find_simul_efun("se_alpha"), beta = find_simul_efun("se_beta");
  EXPECT_GE(alpha, 0);
  EXPECT_GE(beta, 0);
  EXPECT_NE(alpha, beta);
  for (const char *name : {"se_hidden", "se_private", "se_proto", "no_such_name"})
    EXPECT_EQ(find_simul_efun(name), -1) << name;
  EXPECT_TRUE(marked_simul("se_alpha", alpha));
  EXPECT_EQ(simul_efun_ob, &a.ob);
  ASSERT_GE(num_simul_efun, 2);
  EXPECT_GE(simul_efun_index[alpha], 0);

  // The replacement drops se_alpha and adds se_gamma.
  program *second = grammar_test::compile_text(
      "int se_gamma() { return 5; }\n"
      "int se_beta() { return 6; }\n",
      "secure/simul_efun.c");
  ASSERT_NE(second, nullptr) << grammar_test::joined_messages();
  simul_object b(second);
  set_simul_efun(&b.ob);
  EXPECT_EQ(simul_efun_ob, &b.ob);
  EXPECT_EQ(a.ob.ref, 2);  // the table's reference went to the new object
  EXPECT_EQ(b.ob.ref, 3);
  EXPECT_EQ(find_simul_efun("se_beta"), beta);
  EXPECT_EQ(find_simul_efun("se_alpha"), alpha);  // the name keeps its index
  EXPECT_EQ(simul_efun_index[alpha], -1);         // with no definition
  int gamma = find_simul_efun("se_gamma");
  EXPECT_GE(gamma, 0);
  EXPECT_NE(gamma, alpha);
  EXPECT_NE(gamma, beta);
  EXPECT_FALSE(marked_simul("se_alpha", alpha));
  EXPECT_TRUE(marked_simul("se_beta", beta));
  EXPECT_TRUE(marked_simul("se_gamma", gamma));
  // The function index points at se_beta in the new program.
  const program *dp = nullptr;
  const function_def *def = find_function_definition(second, simul_efun_index[beta], &dp);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->name, "se_beta");

  // Listings name simul_efun calls by their names.
  program *caller =
      grammar_test::compile_text("int f() { return se_beta() + se_gamma(); }\n", "u/caller.c");
  ASSERT_NE(caller, nullptr) << grammar_test::joined_messages();
  std::string listing = disassemble_to_string(caller);
  EXPECT_NE(listing.find("simul_efun \"se_beta\" 0"), std::string::npos) << listing;
  EXPECT_NE(listing.find("simul_efun \"se_gamma\" 0"), std::string::npos) << listing;
  free_prog(caller, 1);

  simul_efun_ob = nullptr;
}

}  // namespace
