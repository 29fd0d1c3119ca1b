#include "engine/carve/custom_sig.h"
#include "engine/carve/registry.h"
#include "formats/formats.h"

// The user's own signatures, read from the signature file at every run.
const format_descriptor_t format_custom = {
    "custom", "Own custom signatures", 0x1FFFFFFFFFFULL, GROUP_OTHER, 1, 1, custom_sig_register,
};

// Registration order decides which of two formats registering the same
// bytes is asked first. The custom row comes first; the format modules
// follow in ascending order of their module names as they join.
format_enable_t format_enable_list[] = {
    {&format_custom, 1},
    {&format_orf, 1},
    {&format_riff, 1},
    {&format_rw2, 1},
    {&format_tif, 1},
    {nullptr, 0},
};
