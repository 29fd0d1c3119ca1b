// POSIX side of block_reader_device_gone (block_reader.h): the disk backend
// leaves ENODEV or ENXIO in errno when the device no longer answers after a
// failed read.
#include "engine/carve/block_reader.h"

#include <cerrno>

bool block_reader_device_gone() { return errno == ENODEV || errno == ENXIO; }
