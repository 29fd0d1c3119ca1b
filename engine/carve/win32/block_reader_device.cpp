// Windows side of block_reader_device_gone (block_reader.h): a read of an
// unplugged device fails with ERROR_DEV_NOT_EXIST.
#include "engine/carve/block_reader.h"

#include <windows.h>

bool block_reader_device_gone() { return GetLastError() == ERROR_DEV_NOT_EXIST; }
