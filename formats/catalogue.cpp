// The catalogue's rows expanded into the descriptors, the signatures of the
// SIGNED rows with their register functions, the enable list and the table
// of all descriptors.
#include "engine/carve/custom_sig.h"
#include "formats/file_compress.h"
#include "formats/file_databases.h"
#include "formats/file_tib.h"
#include "formats/file_tiff.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

// The register functions of the FORMAT rows, defined in their modules.
#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) void register_fn(format_tally_t* tally);
#define SIGNED(name, ...)
#include "formats/catalogue.def"
#undef FORMAT
#undef SIGNED

// The module checks that SIGNED rows name beside their bytes and that no
// module header declares.
int header_check_qxp(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_wk4(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

#define MAKES_FILE 1
#define NO_FILE 0
#define ON 1
#define OFF 0

// The descriptors. A SIGNED row's register function registers its
// signatures; those without a check of their own are accepted with the
// row's extension and minimum size.
#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) \
  const format_descriptor_t name = {ext, text, limit, group, file, on, register_fn};
#define SIGNED(name, ext, text, limit, group, file, on, listed, min_size, ...)                                   \
  namespace {                                                                                                  \
  const format_signature_t name##_signatures[] = {__VA_ARGS__};                                                \
  [[maybe_unused]] int name##_whole_test(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {      \
    return accept_signature_only(next, ext, min_size);                                                         \
  }                                                                                                            \
  void name##_register(format_tally_t* tally) {                                                                \
    register_signatures(name##_signatures, name##_whole_test, tally);                                          \
  }                                                                                                            \
  }                                                                                                            \
  const format_descriptor_t name = {ext, text, limit, group, file, on, name##_register};
#include "formats/catalogue.def"
#undef FORMAT
#undef SIGNED

// The registrable rows, in order. The enabled flags here are only the
// start: every reset of the scan context copies each descriptor's
// on-by-default flag into its row.
#define LISTED(name, on) {&name, on},
#define UNLISTED(name, on)
#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) listed(name, on)
#define SIGNED(name, ext, text, limit, group, file, on, listed, ...) listed(name, on)
format_enable_t format_enable_list[] = {
#include "formats/catalogue.def"
    {nullptr, 0},
};
const size_t format_enable_count = sizeof(format_enable_list) / sizeof(format_enable_list[0]) - 1;
#undef FORMAT
#undef SIGNED
#undef LISTED
#undef UNLISTED

// Every descriptor: the registrable ones in the same order first, then the
// unlisted ones, whose rows close the catalogue.
#define FORMAT(name, ext, text, limit, group, file, on, listed, register_fn) &name,
#define SIGNED(name, ...) &name,
const format_descriptor_t* const format_descriptors_all[] = {
#include "formats/catalogue.def"
};
const size_t format_descriptors_count = sizeof(format_descriptors_all) / sizeof(format_descriptors_all[0]);
#undef FORMAT
#undef SIGNED
