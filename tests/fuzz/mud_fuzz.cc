// Fuzz target: the MUD-mode input of an LPC socket.  The first byte seeds
// how the rest is cut into reads (as a peer's bytes arrive); the rest is the
// byte stream a peer sends: length-prefixed messages, each decoded into a
// value.  The reader must never hold more than the limit for one message,
// must stop for good at a refused length, and every input must leave no
// value behind.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "net/socket_efuns.h"
#include "values/svalue.h"

namespace {

constexpr uint32_t LIMIT = 10000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  fuzz::value_counts before = fuzz::value_counts::now();
  uint32_t cut = data[0] | 1u;
  const char *at = reinterpret_cast<const char *>(data) + 1;
  const char *end = reinterpret_cast<const char *>(data) + size;
  mud_reader reader;
  while (at < end) {
    cut = cut * 1103515245u + 12345u;
    std::size_t n = 1 + (cut >> 16) % 64;
    if (n > reader.wanted()) n = reader.wanted();
    if (n > static_cast<std::size_t>(end - at)) n = static_cast<std::size_t>(end - at);
    mud_reader::result r = reader.take(at, n, LIMIT);
    at += n;
    if (reader.text.size() > LIMIT) abort();
    if (r == mud_reader::REFUSED) break;
    if (r == mud_reader::MESSAGE) {
      svalue v;
      mud_decode(reader.text, &v);
      free_svalue(&v);
      reader.text.clear();
    }
  }
  reader.text.clear();
  fuzz::check_counts(before, "mud_fuzz");
  return 0;
}
