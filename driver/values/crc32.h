// CRC-32 (IEEE 802.3, reflected), returned without the final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t compute_crc32(const unsigned char *bytes, size_t len);

void f_crc32();
