// The scratchpad: a stack-like arena of short strings (identifiers and string
// literals of one compilation) in a fixed block, plus separately allocated
// long strings.  Emptied at the end of every compilation.
#pragma once

#include <cstddef>

constexpr std::size_t SCRATCHPAD_SIZE = 4096;
constexpr int SCRATCH_MAX_SHORT = 256;  // strings of this length or more live apart
constexpr unsigned char SCRATCH_MAGIC = 0xBB;

char *scratch_copy(const char *text);
char *scratch_alloc(std::size_t n);
// Copies a quoted text (after the opening quote) up to the closing quote,
// processing escapes.
char *scratch_copy_string(const char *quoted);
char *scratch_realloc(char *s, std::size_t n);
char *scratch_join(char *a, char *b);
void scratch_free(char *s);
void scratch_destroy();
// For tests: whether a string lives in the fixed block, and the block's use.
bool scratch_is_short(const char *s);
std::size_t scratch_bytes_used();
int scratch_long_count();
