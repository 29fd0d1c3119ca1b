#include "engine/carve/registry.h"

// The user's own signatures. Their register function comes with the reader
// of the signature file; until it joins the engine this row registers
// nothing.
const format_descriptor_t format_custom = {
    "custom", "Own custom signatures", 0x1FFFFFFFFFFULL, GROUP_OTHER, 1, 1, nullptr,
};

// Registration order decides which of two formats registering the same
// bytes is asked first. The custom row comes first; the format modules
// follow in ascending order of their module names as they join.
format_enable_t format_enable_list[] = {
    {&format_custom, 1},
    {nullptr, 0},
};
