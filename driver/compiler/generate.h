// Code generation: turns the parse tree of one function (or one global
// initialiser) into byte code in the program's code area, lays out branches,
// loops and switch tables, and keeps the address-to-line table.
#pragma once

#include <vector>

struct parse_node;

// Limits the byte code can express.
constexpr int MAX_CODE_SIZE = 0xffff;            // code addresses are 16-bit words
constexpr int MAX_SWITCH_TABLE_ENTRIES = 16383;  // search depth fits in 4 bits (<= 13)

// Resets the generator at the start of a compilation (selects area 0).
void i_initialize_parser();
// Generates one function body; returns its code address.  The name is
// handed to the translation to C when one is running.
int generate_function(parse_node *tree, int num_locals, const char *name = nullptr);
// Generates a tree unless an error has been counted; frees the tree's nodes.
int generate(parse_node *tree);
void i_generate_node(parse_node *node);
// Compiles a call of an inherited initialiser into the initialisation block.
void i_generate_inherited_init_call(int inherit, int function_index);
// Compiles `global = value` into the initialisation block.
void generate_initializer(parse_node *tree);
// Appends the initialisation block to the code; returns its address.
int i_generate___INIT();
// Closes the file table and the address table.
void i_generate_final_program(int flag);
// Whether anything was compiled into the initialisation block.
bool have_initializers();

// Case labels.  The grammar opens a label set per switch, makes one label
// node per case (placing the node in the body where the label stands), and
// finishes with prepare_cases, which sorts the labels and returns the switch
// node (kind range/string/direct/number, value: the label set).
void push_switch_labels();
parse_node *make_case_number_label(int value);
parse_node *make_case_range_label(int low, int high);  // null when high < low
parse_node *make_case_string_label(int string_index);
parse_node *make_default_label();
// is_string / has_ranges: the label bits of the grammar's context.
parse_node *prepare_cases(parse_node *tested, parse_node *body, bool is_string, bool has_ranges);

// The translation to C: while it runs, every tree that compiles without
// errors is also handed to it before its nodes are freed.
struct c_translator_hooks {
  void (*function)(parse_node *tree, const char *name);
  void (*initializer)(parse_node *tree);
  void (*inherited_init)(int inherit, int function_index);
};
extern const c_translator_hooks *c_translator;
// The labels of switch number n of the tree being generated, sorted as the
// switch table lists them (defaults included).
const std::vector<parse_node *> &switch_label_set(int n);
