// CRC-32 of IEEE 802.3 in its reflected, table-driven form.  The driver's
// value is the register as it stands, without the final inversion.
#include "values/crc32.h"

#include <array>
#include <cstring>

#include "bytecode/instrs.h"
#include "values/buffer.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {
// Computes a checksum over a string's or buffer's bytes, using a 256-entry table built at compile
// time, and replaces the argument on the stack with it.
constexpr int INSTR_CRC32 = F_CRC32;

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> cr3tab = make_table();
}  // namespace

uint32_t compute_crc32(const unsigned char *bytes, size_t len) {
  uint32_t crc = 0xFFFFFFFFu;
  // The register's low byte, mixed with the input byte, picks the entry that stands for eight
  // single-bit steps. Empty input leaves 0xFFFFFFFF, which f_crc32 returns as -1.
  for (size_t i = 0; i < len; i++) crc = cr3tab[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

void f_crc32() {
  uint32_t crc;
  if (sp->type == SV_STRING) {
    int len = (sp->subtype & STR_COUNTED) ? counted_length(sp->u.string)
                                          : static_cast<int>(std::strlen(sp->u.string));
    crc = compute_crc32(reinterpret_cast<const unsigned char *>(sp->u.string), len);
  } else if (sp->type == SV_BUFFER) {
    crc = compute_crc32(sp->u.buf->item, sp->u.buf->size);
  } else {
    bad_arg(1, INSTR_CRC32);
  }
  // Released only now, since the checksum read the argument's own bytes.
  free_svalue(sp);
  set_int(sp, static_cast<int32_t>(crc));
}
