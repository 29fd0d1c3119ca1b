// Windows side of block_reader_device_gone (block_reader.h): a read of an
// unplugged device fails with ERROR_DEV_NOT_EXIST; a card pulled out of a
// reader that stays plugged in answers ERROR_NOT_READY (no medium), and a
// device whose connection went, ERROR_DEVICE_NOT_CONNECTED. A bad sector
// answers none of these (ERROR_CRC, ERROR_IO_DEVICE).
#include "engine/carve/block_reader.h"

#include <windows.h>

bool block_reader_device_gone() {
  const DWORD err = GetLastError();
  return err == ERROR_DEV_NOT_EXIST || err == ERROR_NOT_READY || err == ERROR_DEVICE_NOT_CONNECTED;
}
