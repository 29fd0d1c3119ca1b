/*
 * Translates a C runtime errno into the Windows system error code for the same fault, so every
 * build reports faults in one vocabulary; an errno with no counterpart is offset into a range
 * above Windows' own codes.
 */
#include <cerrno>

#include "platform/os/os.h"

int os_error_code_of_errno(int e) {
  switch (e) {
    case 0:
      return 0;
    case EPERM:
    case EACCES:
    case EISDIR:
      return 5;  // ERROR_ACCESS_DENIED
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case EIO:
      // EIO is taken for a read of a bad sector, the code os_read_fault_error also gives.
      return OS_ERROR_CRC;
    case ENXIO:
    case ENODEV:
      return 55;  // ERROR_DEV_NOT_EXIST
    case EBADF:
      return 6;  // ERROR_INVALID_HANDLE
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EBUSY:
      return 170;  // ERROR_BUSY
    case EEXIST:
      return 80;  // ERROR_FILE_EXISTS
    case ENOTDIR:
      return 267;  // ERROR_DIRECTORY
    case EINVAL:
      return 87;  // ERROR_INVALID_PARAMETER
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EFBIG:
      return 223;  // ERROR_FILE_TOO_LARGE
    case ENOSPC:
      return OS_ERROR_DISK_FULL;
    case EROFS:
      return 19;  // ERROR_WRITE_PROTECT
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
#ifdef EDQUOT
    case EDQUOT:
      return 1295;  // ERROR_DISK_QUOTA_EXCEEDED
#endif
    default:
      // With e = 200 the result is 0x200000C8, kept apart from Windows codes, and subtracting
      // 0x20000000 gives e back.
      return 0x20000000 + e;
  }
}
