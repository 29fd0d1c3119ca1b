// Every format of the catalogue declared from its one row in
// formats/catalogue.def: the descriptors, for the modules, the scan context
// and the tests that compare a file's descriptor with another format's by
// identity; the enable list the scan context hands the engine and the table
// of all descriptors. A module that only registers its own signatures does
// not include this file: its register function is declared where the table
// is expanded (catalogue.cpp), so a new catalogue row rebuilds only the files
// that look at descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/carve/registry.h"

#define FORMAT(name, ...) extern const format_descriptor_t name;
#define SIGNED(name, ...) extern const format_descriptor_t name;
#include "formats/catalogue.def"
#undef FORMAT
#undef SIGNED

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
