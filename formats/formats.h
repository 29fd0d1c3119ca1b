// Every format of the catalogue, declared from its one row in
// formats/catalogue.def: the descriptors (so format modules compile in any
// order and can compare the descriptor of the file in progress with another
// format's by identity), the register function of every built format, the
// enable list the scan context hands the engine and the table of all
// descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/carve/registry.h"

// The size limit of most formats: 2 TiB less one byte.
constexpr uint64_t kSizeLimitDefault = 0x1FFFFFFFFFFULL;

#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) \
  extern const format_descriptor_t name;                                     \
  void register_fn(format_tally_t* tally);
#define SIGNED(name, ...) extern const format_descriptor_t name;
#include "formats/catalogue.def"
#undef FORMAT
#undef SIGNED

// The module checks that SIGNED rows name beside their bytes and that no
// module header declares (catalogue.cpp includes those headers).
int header_check_qxp(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next);
int header_check_wk4(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next);

// Every registrable format in registration order, ended by a null row; the
// "custom" row of the user's own signatures comes first. Only the scan
// context's reset writes `enabled`; only the index build reads it.
extern format_enable_t format_enable_list[];
extern const size_t format_enable_count;  // rows before the null row

// Every descriptor of the catalogue in its order: the registrable ones as
// in format_enable_list, then those that are never registered.
extern const format_descriptor_t* const format_descriptors_all[];
extern const size_t format_descriptors_count;

// Whether a format's module is written (it has a register function).
inline bool format_is_built(const format_descriptor_t* d) { return d->register_fn != nullptr; }
