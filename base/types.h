#pragma once
// Fixed-width integer names used in signatures and messages throughout the system.
#include <cstdint>

typedef std::int8_t s8;
typedef std::uint8_t u8;
typedef std::int32_t s32;
typedef std::uint32_t u32;
typedef std::int64_t s64;
typedef std::uint64_t u64;
// Signed and unsigned machine words: byte counts and sizes.
typedef long sword;
typedef unsigned long uword;

static_assert(sizeof(sword) == 8 && sizeof(uword) == 8, "64-bit machine words expected");
