// Password hashing with the system's crypt routine.
//
// crypt() given no usable salt makes one for the library's strongest method
// (its salt generator picks the method and draws the salt from the system's
// random source), so a new hash depends on the whole password.  A stored
// hash given as the salt names its own method, so hashes made before keep
// verifying.  oldcrypt() keeps the two-character salt of the oldest method,
// for stored files that were made with it.
#include "efuns/crypt.h"

#include <crypt.h>

#include <string>

#include "base/clock.h"
#include "efuns/efun_table.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// The characters of a two-character salt of the oldest method.
constexpr char SALT_CHARS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ./";
constexpr int NUM_SALT_CHARS = sizeof(SALT_CHARS) - 1;
constexpr int OLD_SALT_LENGTH = 2;
// Random bytes handed to the salt generator when the system gives it none.
constexpr int FALLBACK_SALT_BYTES = 16;

std::string old_salt() {
  std::string s;
  for (int i = 0; i < OLD_SALT_LENGTH; i++) s += SALT_CHARS[random_number(NUM_SALT_CHARS)];
  return s;
}

// A salt for the library's default (strongest) method.
std::string strong_salt() {
  char out[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, out, sizeof out)) return out;
  // No system random source: the driver's generator supplies the bytes.
  char bytes[FALLBACK_SALT_BYTES];
  for (char &b : bytes) b = static_cast<char>(random_number(256));
  if (crypt_gensalt_rn(nullptr, 0, bytes, sizeof bytes, out, sizeof out)) return out;
  return old_salt();
}

// Replaces the two arguments by the hash of the password with the salt.
// A salt the library cannot use gives its failure text (beginning with
// "*"), which no password hashes to.
void return_hash(const std::string &salt) {
  const char *hash = crypt(sp[-1].u.string, salt.c_str());
  char *result = int_string_copy(hash ? hash : "*0");
  pop_2_elems();
  push_malloced_string(result);
}

bool usable_salt(const svalue *v) { return v->type == SV_STRING && svalue_strlen(v) >= 2; }

}  // namespace

void f_crypt() { return_hash(usable_salt(sp) ? std::string(sp->u.string) : strong_salt()); }

void f_oldcrypt() {
  return_hash(usable_salt(sp) ? std::string(sp->u.string, OLD_SALT_LENGTH) : old_salt());
}
