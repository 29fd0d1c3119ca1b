// The catalogue's rows expanded into the descriptors, the enable list and
// the table of all descriptors.
#include "engine/carve/custom_sig.h"
#include "formats/formats.h"

#define MAKES_FILE 1
#define NO_FILE 0
#define ON 1
#define OFF 0

// The descriptors.
#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) \
  const format_descriptor_t name = {ext, text, limit, group, file, on, register_fn};
#define PENDING(name, ext, text, limit, group, file, on, listed) \
  const format_descriptor_t name = {ext, text, limit, group, file, on, nullptr};
#include "formats/catalogue.def"
#undef FORMAT
#undef PENDING

// The registrable rows, in order. The enabled flags here are only the
// start: every reset of the scan context copies each descriptor's
// on-by-default flag into its row.
#define LISTED(name, on) {&name, on},
#define UNLISTED(name, on)
#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) listed(name, on)
#define PENDING(name, ext, text, limit, group, file, on, listed) listed(name, on)
format_enable_t format_enable_list[] = {
#include "formats/catalogue.def"
    {nullptr, 0},
};
const size_t format_enable_count = sizeof(format_enable_list) / sizeof(format_enable_list[0]) - 1;
#undef FORMAT
#undef PENDING
#undef LISTED
#undef UNLISTED

// Every descriptor: the registrable ones in the same order first, then the
// unlisted ones, whose rows close the catalogue.
#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) &name,
#define PENDING(name, ext, text, limit, group, file, on, listed) &name,
const format_descriptor_t* const format_descriptors_all[] = {
#include "formats/catalogue.def"
};
const size_t format_descriptors_count = sizeof(format_descriptors_all) / sizeof(format_descriptors_all[0]);
#undef FORMAT
#undef PENDING
