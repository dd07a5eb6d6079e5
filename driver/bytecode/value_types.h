// The run-time type codes of values.  The instruction table and the efun
// definitions give the types an argument accepts as a mask of these, so
// they are part of the byte-code format; the value record itself is
// values/svalue.h.
#pragma once

#include <cstdint>

// One bit per type, so a set of accepted types is tested with one AND.
constexpr uint16_t SV_INVALID = 0;
constexpr uint16_t SV_LVALUE = 0x1;
constexpr uint16_t SV_INT = 0x2;
constexpr uint16_t SV_STRING = 0x4;
constexpr uint16_t SV_ARRAY = 0x8;
constexpr uint16_t SV_OBJECT = 0x10;
constexpr uint16_t SV_MAPPING = 0x20;
constexpr uint16_t SV_FUNCTION = 0x40;
constexpr uint16_t SV_FLOAT = 0x80;
constexpr uint16_t SV_BUFFER = 0x100;
constexpr uint16_t SV_CLASS = 0x200;
constexpr uint16_t SV_LVALUE_BYTE = 0x400;
constexpr uint16_t SV_LVALUE_RANGE = 0x800;
constexpr uint16_t SV_ERROR_HANDLER = 0x1000;
// Every LPC-visible type, int through class.
constexpr uint16_t SV_ANY = 0x3fe;
// Types whose payload is a reference-counted record.
constexpr uint16_t SV_REFED = 0x378;
