// Windows raw-device backend: "\\.\PhysicalDriveN" and "\\.\C:" opened for
// reading data only, geometry, size and identity from device I/O controls
// (parsed by device_answers.cpp), sector-exact reads with 64-bit offsets.
// Every write is refused.
#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/device_answers.h"
#include "engine/disk/disk.h"

namespace {

struct win32_dev_data_t {
  HANDLE handle;
  uint32_t mode;  // 1: opened for reading; bit value 2 would mean writing
};

HANDLE handle_of(const disk_dev_t* disk) { return static_cast<const win32_dev_data_t*>(disk->backend_data)->handle; }
int handle_number(const disk_dev_t* disk) {
  return static_cast<int>(reinterpret_cast<intptr_t>(handle_of(disk)));
}

// The system's text for an error, as 8-bit text for the log.
void error_text(DWORD code, char* out, size_t size) {
  wchar_t* msg = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  if (n == 0 || msg == nullptr) {
    engine_snprintf(out, size, "error %lu", static_cast<unsigned long>(code));
    return;
  }
  if (WideCharToMultiByte(CP_ACP, 0, msg, -1, out, static_cast<int>(size), nullptr, nullptr) == 0)
    engine_snprintf(out, size, "error %lu", static_cast<unsigned long>(code));
  LocalFree(msg);
  size_t len = strlen(out);
  while (len > 0 && (out[len - 1] == '\n' || out[len - 1] == '\r')) out[--len] = 0;
}

bool seek_to(HANDLE h, uint64_t offset, uint64_t* where = nullptr) {
  LARGE_INTEGER to, now;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(h, to, &now, FILE_BEGIN)) return false;
  if (where) *where = static_cast<uint64_t>(now.QuadPart);
  return true;
}

// Reads count bytes at an absolute offset; the unread tail is zero-filled.
// The request is clipped at the device end first: a raw device refuses a
// read that crosses its end as a whole, which would lose the sectors before.
int32_t file_win32_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  // Clips the request to end, the usable size plus the base offset, so that only bytes inside the
  // device are asked for. For example, with end 10240, offset 9216 and count 2048, want is 1024:
  // the last 1024 bytes come back zero-filled, a partial read is logged and 1024 is returned. A
  // request that starts at or past end sets want to 0, skips the seek, logs nothing, and returns 0
  // with the buffer zeroed.
  auto* out = static_cast<uint8_t*>(buffer);
  // The fallback of 512 only turns byte counts and offsets into sector numbers for the log lines.
  const uint32_t ss = disk->sector_size ? disk->sector_size : 512;
  const uint64_t end = disk->usable_size + disk->base_offset;
  uint32_t want = count;
  if (offset >= end)
    want = 0;
  else if (count > end - offset)
    want = static_cast<uint32_t>(end - offset);
  // The cylinder, head and sector are worked out only for the log messages below.
  uint32_t c, h, s;
  offset_to_chs(disk, offset, &c, &h, &s);

  // A failed seek zeroes the whole of count and returns -1, so the caller never sees stale bytes.
  if (want > 0 && !seek_to(handle_of(disk), offset)) {
    char err[256];
    error_text(GetLastError(), err, sizeof err);
    log_write(ENGINE_LOG_ERROR, "file_win32_pread(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n", handle_number(disk),
              count / ss, static_cast<unsigned long>(offset / ss), c, h, s, err);
    memset(out, 0, count);
    return -1;
  }
  uint32_t done = 0;
  // ReadFile may return fewer bytes than asked, so the loop goes on from where it stopped. A
  // failure, or a return of 0 bytes, ends it with whatever has arrived so far.
  while (done < want) {
    DWORD got = 0;
    if (!ReadFile(handle_of(disk), out + done, want - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  if (done == count) return static_cast<int32_t>(count);
  // Nothing is logged when no byte arrived at or past usable_size, so a read wholly beyond the
  // data area stays quiet.
  if (done > 0 || offset < disk->usable_size) {
    log_write(ENGINE_LOG_ERROR, "file_win32_pread(%d,%u,buffer,%lu(%u/%u/%u)) read err: ", handle_number(disk),
              count / ss, static_cast<unsigned long>(offset / ss), c, h, s);
    log_write(ENGINE_LOG_ERROR, done == 0 ? "read after end of file\n" : "Partial read\n");
  }
  memset(out + done, 0, count - done);
  return static_cast<int32_t>(done);
}

// The record's pread goes through disk_aligned_pread, with file_win32_pread as the reader it is
// given.
int32_t win32_read_op(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  return disk_aligned_pread(disk, buffer, count, offset, file_win32_pread);
}

// Every write lands here: the position is logged as sectors and CHS, nothing is written, and -1 is
// returned.
int32_t file_win32_nopwrite(disk_dev_t* disk, const void*, uint32_t count, uint64_t offset) {
  const uint32_t ss = disk->sector_size ? disk->sector_size : 512;
  uint32_t c, h, s;
  offset_to_chs(disk, offset, &c, &h, &s);
  log_write(ENGINE_LOG_WARNING, "file_win32_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n", handle_number(disk),
            count / ss, static_cast<unsigned long>(offset / ss), c, h, s);
  return -1;
}

// Callers see the outcome in errno as well as in the result: 0 on success, EINVAL on failure.
int win32_flush(disk_dev_t* disk) {
  if (FlushFileBuffers(handle_of(disk))) {
    errno = 0;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

// Only bit 2 of mode makes a record writable. win32_open_disk sets mode to 1, so every record
// opened here describes itself as read only.
bool read_only(const disk_dev_t* disk) { return !(static_cast<const win32_dev_data_t*>(disk->backend_data)->mode & 2); }
const char* win32_describe(disk_dev_t* disk) { return disk_format_description(disk, read_only(disk)); }
const char* win32_describe_short(disk_dev_t* disk) { return disk_format_short_description(disk, read_only(disk)); }

// Accepts a null disk, and closes no handle when backend_data is null, before freeing the record.
void win32_release(disk_dev_t* disk) {
  if (disk == nullptr) return;
  if (disk->backend_data != nullptr) CloseHandle(handle_of(disk));
  disk_dev_free(disk);
}

// answered is written only when DeviceIoControl succeeds. On failure the caller's count stays as
// it was.
bool query(HANDLE h, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size, DWORD* answered) {
  DWORD n = 0;
  if (!DeviceIoControl(h, code, const_cast<void*>(in), in_size, out, out_size, &n, nullptr)) return false;
  *answered = n;
  return true;
}

// The zeroed 256-byte buffer is handed to the parser together with the count the device actually
// answered, so the parser sees only real bytes.
bool query_geometry_ex(HANDLE h, device_geometry_answer_t* g) {
  uint8_t answer[256] = {};
  DWORD n = 0;
  return query(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, answer, sizeof answer, &n) &&
         parse_disk_geometry_ex(answer, n, g);
}

bool query_geometry(HANDLE h, device_geometry_answer_t* g) {
  uint8_t answer[64] = {};
  DWORD n = 0;
  return query(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, answer, sizeof answer, &n) &&
         parse_disk_geometry(answer, n, g);
}

// Reads from offset 0 with sizes 512 to 4096, taking the first size that ReadFile returns in full.
// A raw device refuses reads that are not whole sectors, so the smallest size that succeeds is the
// sector size. Returns 0 when none succeeds, and leaves the file pointer at 0 afterwards.
uint32_t win32_probe_sector_size(HANDLE h) {
  uint8_t* buf = static_cast<uint8_t*>(alloc_or_exit(4096));
  uint32_t found = 0;
  static const uint32_t kSizes[] = {512, 1024, 2048, 4096};
  for (uint32_t size : kSizes) {
    DWORD got = 0;
    seek_to(h, 0);
    if (ReadFile(h, buf, size, &got, nullptr) && got == size) {
      found = size;
      break;
    }
  }
  free(buf);
  seek_to(h, 0);
  return found;
}

// Tries the extended geometry answer, then the older one, each only when its sector size is
// plausible, then the read probe, and finally falls back to 512.
uint32_t win32_sector_size(HANDLE h) {
  device_geometry_answer_t g{};
  if (query_geometry_ex(h, &g) && sector_size_plausible(g.bytes_per_sector)) return g.bytes_per_sector;
  if (query_geometry(h, &g) && sector_size_plausible(g.bytes_per_sector)) return g.bytes_per_sector;
  if (uint32_t probed = win32_probe_sector_size(h)) return probed;
  return 512;
}

// A geometry that already has sectors is kept. Otherwise it comes from a device answer, and when
// neither answer serves it is set to 0 cylinders, 1 head and 1 sector, so heads and sectors are
// never zero.
void win32_chs_geometry(HANDLE h, disk_geometry_t* geometry) {
  if (geometry->sectors != 0) return;
  device_geometry_answer_t g{};
  if (query_geometry_ex(h, &g) && geometry_from_answer(g, geometry)) return;
  if (query_geometry(h, &g) && geometry_from_answer(g, geometry)) return;
  geometry->cylinders = 0;
  geometry->heads = 1;
  geometry->sectors = 1;
}

// Tries each size source in turn: the length control, a nonzero GetFileSizeEx, the volume total,
// the extended geometry, and finally the position of the file's end. Returns 0 only when all of
// them fail.
uint64_t disk_get_size_win32(HANDLE h, const char* path) {
  uint8_t answer[16] = {};
  DWORD n = 0;
  uint64_t size = 0;
  if (query(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, answer, sizeof answer, &n) &&
      parse_length_info(answer, n, &size)) {
    log_write(ENGINE_LOG_INFO, "disk_get_size_win32 IOCTL_DISK_GET_LENGTH_INFO(%s)=%llu\n", path,
              static_cast<unsigned long long>(size));
    return size;
  }
  LARGE_INTEGER li;
  if (GetFileSizeEx(h, &li)) {
    size = static_cast<uint64_t>(li.QuadPart);
    log_write(ENGINE_LOG_VERBOSE, "filewin32_getfilesize(%s)=%llu\n", path, static_cast<unsigned long long>(size));
    if (size != 0) return size;
  } else {
    char err[256];
    error_text(GetLastError(), err, sizeof err);
    log_write(ENGINE_LOG_ERROR, "filewin32_getfilesize(%s) GetFileSize err %s\n", path, err);
  }
  // path + 4 skips the leading backslash, backslash, dot, backslash; for "\\.\C:" the root asked
  // about is "C:".
  if (strlen(path) >= 5) {
    wchar_t root[64];
    if (MultiByteToWideChar(CP_ACP, 0, path + 4, -1, root, 64) > 0) {
      ULARGE_INTEGER avail, total, free_bytes;
      if (GetDiskFreeSpaceExW(root, &avail, &total, &free_bytes)) return total.QuadPart;
    }
  }
  device_geometry_answer_t g{};
  if (query_geometry_ex(h, &g) && g.disk_size != 0) return g.disk_size;
  uint64_t where = 0;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER now;
  // Leaves the file pointer at the end. This does no harm, because every read seeks before
  // reading.
  if (SetFilePointerEx(h, zero, &now, FILE_END)) {
    where = static_cast<uint64_t>(now.QuadPart);
    log_write(ENGINE_LOG_VERBOSE, "filewin32_setfilepointer(%s)=%llu\n", path, static_cast<unsigned long long>(where));
  } else {
    char err[256];
    error_text(GetLastError(), err, sizeof err);
    log_write(ENGINE_LOG_ERROR, "filewin32_setfilepointer(%s) SetFilePointer err %s\n", path, err);
  }
  return where;
}

void win32_query_identity(HANDLE h, disk_dev_t* disk) {
  // STORAGE_PROPERTY_QUERY: property 0 (device), query type 0 (standard).
  uint8_t query_in[12] = {};
  const DWORD kAnswerSize = 10240;
  uint8_t* answer = static_cast<uint8_t*>(alloc_or_exit(kAnswerSize));
  DWORD n = 0;
  // Asks for one byte less than the buffer holds, so that a terminating zero always fits after the
  // answer.
  if (query(h, IOCTL_STORAGE_QUERY_PROPERTY, query_in, sizeof query_in, answer, kAnswerSize - 1, &n)) {
    if (n > kAnswerSize - 1) n = kAnswerSize - 1;
    answer[n] = 0;
    device_identity_t id{};
    // The zero put after the answer ends a text that runs to its end.
    parse_storage_descriptor(answer, n + 1, &id);
    disk->model_str = id.model;
    disk->serial_str = id.serial;
    disk->firmware_str = id.firmware;
  }
  free(answer);
}

}  // namespace

// Opens the device for reading data only, with read and write sharing so that other holders of the
// device do not block the open. It then fills in the sector size, geometry, size and identity in
// that order. A device whose size no source yields is closed and freed, and null is returned.
disk_dev_t* win32_open_disk(const char* path) {
  if (path == nullptr) return nullptr;
  // Reading data only: the source is never opened for writing.
  HANDLE h = CreateFileA(path, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;

  auto* disk = static_cast<disk_dev_t*>(alloc_or_exit(sizeof(disk_dev_t)));
  disk_dev_init(disk);
  disk->arch = disk_initial_arch();
  const size_t len = strlen(path);
  disk->device_name = static_cast<char*>(alloc_or_exit(len + 1));
  memcpy(disk->device_name, path, len);
  auto* data = static_cast<win32_dev_data_t*>(alloc_or_exit(sizeof(win32_dev_data_t)));
  data->handle = h;
  data->mode = 1;
  disk->backend_data = data;
  disk->describe = win32_describe;
  disk->describe_short = win32_describe_short;
  disk->pread = win32_read_op;
  disk->pwrite = file_win32_nopwrite;
  disk->flush = win32_flush;
  disk->release = win32_release;
  disk->open_mode = 8;

  disk->sector_size = win32_sector_size(h);
  win32_chs_geometry(h, &disk->geometry);
  disk->device_size = disk_get_size_win32(h, path);
  win32_query_identity(h, disk);
  disk_fix_size(disk);
  if (disk->device_size == 0) {
    log_write(ENGINE_LOG_WARNING, "Warning: can't get size for %s\n", path);
    win32_release(disk);
    return nullptr;
  }
  return disk;
}

disk_dev_t* disk_open(const char* path) { return win32_open_disk(path); }

// Tries PhysicalDrive0 to PhysicalDrive63 and then the letters C to Z, skipping each that fails to
// open. Physical drives are added by number, and letters through disk_list_add_letter with the
// letter as drive_id.
disk_node_t* disk_list_build() {
  disk_node_t* list = nullptr;
  for (unsigned n = 0; n < 64; n++) {
    char path[64];
    engine_snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%u", n);
    disk_dev_t* disk = win32_open_disk(path);
    if (disk == nullptr) continue;
    disk->by_letter = 0;
    disk->drive_id = static_cast<int32_t>(n);
    list = disk_list_add(list, disk);
  }
  for (char letter = 'C'; letter <= 'Z'; letter++) {
    char path[] = "\\\\.\\C:";
    // Index 4 is the placeholder 'C' in "\\.\C:", so each pass opens the drive named by letter.
    path[4] = letter;
    disk_dev_t* disk = win32_open_disk(path);
    if (disk == nullptr) continue;
    disk->by_letter = 1;
    disk->drive_id = letter;
    list = disk_list_add_letter(list, disk);
  }
  return list;
}
