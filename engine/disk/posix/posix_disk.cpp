// POSIX backend: image files and Linux block devices, opened read-only, with
// the same six operations and the same short-read and end-of-device
// behaviour as the Windows backend.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/hdreg.h>
#endif

#include <cstdlib>
#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/device_answers.h"
#include "engine/disk/disk.h"

namespace {

struct posix_dev_data_t {
  int fd;
};

int fd_of(const disk_dev_t* disk) { return static_cast<const posix_dev_data_t*>(disk->backend_data)->fd; }

// After a failed read: whether the device is still there. A card pulled from
// its reader, or a disk detached, no longer answers its status or size query
// (or reports a size of 0), while a bad sector leaves both intact.
bool posix_device_present(const disk_dev_t* disk) {
  struct stat st;
  if (fstat(fd_of(disk), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return st.st_size > 0;
  if (!S_ISBLK(st.st_mode)) return false;
#ifdef __linux__
  uint64_t bytes = 0;
  if (ioctl(fd_of(disk), BLKGETSIZE64, &bytes) != 0 || bytes == 0) return false;
#endif
  return true;
}

// Reads count bytes at an absolute offset; the unread tail is zero-filled.
// A request is clipped at the device end, so a read that crosses it returns
// only the bytes that lie inside.
int32_t posix_raw_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t want = count;
  if (offset >= disk->usable_size + disk->base_offset) {
    want = 0;
  } else if (count > disk->usable_size + disk->base_offset - offset) {
    want = static_cast<uint32_t>(disk->usable_size + disk->base_offset - offset);
  }
  uint32_t done = 0;
  int err = 0;
  while (done < want) {
    ssize_t n = ::pread(fd_of(disk), out + done, want - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    done += static_cast<uint32_t>(n);
    // Short inside the device: a part of the request failed (the kernel
    // hands back what the parts before it delivered). Asking for the rest
    // again would only fail again, and each failed read of a dying card
    // can take a second.
    if (done < want) break;
  }
  bool gone = false;
  if (done < want) gone = !posix_device_present(disk);
  if (done < count) {
    memset(out + done, 0, count - done);
    if (done > 0 || offset < disk->usable_size) {
      const uint64_t sector = offset / (disk->sector_size ? disk->sector_size : 512);
      uint32_t c, h, s;
      offset_to_chs(disk, offset, &c, &h, &s);
      log_write(ENGINE_LOG_ERROR, "file_pread(%d,%u,buffer,%lu(%u/%u/%u)) read err: %s\n", fd_of(disk),
                count / (disk->sector_size ? disk->sector_size : 512), static_cast<unsigned long>(sector), c, h, s,
                gone ? "device is gone" : done == 0 ? "read after end of file" : (err ? strerror(err) : "Partial read"));
    }
  }
  // The carving loop asks errno whether a failed read lost the device.
  if (gone) errno = ENODEV;
  else if (done < want && err != 0) errno = err;
  return static_cast<int32_t>(done);
}

int32_t posix_read_op(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  return disk_aligned_pread(disk, buffer, count, offset, posix_raw_pread);
}

int32_t posix_nopwrite(disk_dev_t* disk, const void*, uint32_t count, uint64_t offset) {
  const uint32_t ss = disk->sector_size ? disk->sector_size : 512;
  uint32_t c, h, s;
  offset_to_chs(disk, offset, &c, &h, &s);
  log_write(ENGINE_LOG_WARNING, "file_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n", fd_of(disk), count / ss,
            static_cast<unsigned long>(offset / ss), c, h, s);
  return -1;
}

int posix_flush(disk_dev_t*) {
  // Opened read-only: nothing of ours is buffered.
  return 0;
}

const char* posix_describe(disk_dev_t* disk) { return disk_format_description(disk, true); }
const char* posix_describe_short(disk_dev_t* disk) { return disk_format_short_description(disk, true); }

void posix_release(disk_dev_t* disk) {
  if (disk == nullptr) return;
  if (disk->backend_data != nullptr) close(fd_of(disk));
  disk_dev_free(disk);
}

}  // namespace

disk_dev_t* posix_open_disk(const char* path) {
  if (path == nullptr) return nullptr;
  // Read-only, always: the source is never written. Only a disk or an image
  // is a source: a FIFO, a terminal or a socket would block in open or in
  // read for ever, so the kind is checked before anything waits on it.
  struct stat st;
  if (stat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    log_write(ENGINE_LOG_WARNING, "%s is neither a disk nor an image file: not opened\n", path);
    return nullptr;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  // The name may have been replaced in between: the opened file decides.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    close(fd);
    log_write(ENGINE_LOG_WARNING, "%s is neither a disk nor an image file: not opened\n", path);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }

  auto* disk = static_cast<disk_dev_t*>(alloc_or_exit(sizeof(disk_dev_t)));
  disk_dev_init(disk);
  disk->arch = disk_initial_arch();
  const size_t len = strlen(path);
  disk->device_name = static_cast<char*>(alloc_or_exit(len + 1));
  memcpy(disk->device_name, path, len);
  auto* data = static_cast<posix_dev_data_t*>(alloc_or_exit(sizeof(posix_dev_data_t)));
  data->fd = fd;
  disk->backend_data = data;
  disk->describe = posix_describe;
  disk->describe_short = posix_describe_short;
  disk->pread = posix_read_op;
  disk->pwrite = posix_nopwrite;
  disk->flush = posix_flush;
  disk->release = posix_release;
  disk->open_mode = O_RDONLY;

  posix_size_answers_t answers{};
  answers.is_block_device = S_ISBLK(st.st_mode);
  answers.file_size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
#ifdef __linux__
  if (answers.is_block_device) {
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
      answers.have_block_size = true;
      answers.block_size = bytes;
    }
    int ssz = 0;
    if (ioctl(fd, BLKSSZGET, &ssz) == 0) {
      answers.have_sector_size = true;
      answers.sector_size = ssz;
    }
    struct hd_geometry geo {};
    if (ioctl(fd, HDIO_GETGEO, &geo) == 0 && geo.sectors != 0) {
      disk->geometry.heads = geo.heads;
      disk->geometry.sectors = geo.sectors;
      disk->geometry.cylinders = geo.cylinders;
    }
  }
#endif
  posix_sizes_from_answers(answers, &disk->device_size, &disk->sector_size);
  if (disk->geometry.sectors == 0) {
    // No geometry source: the same fallback as a Windows device without one.
    disk->geometry.cylinders = 0;
    disk->geometry.heads = 1;
    disk->geometry.sectors = 1;
  }
  disk_fix_size(disk);
  if (disk->device_size == 0) {
    log_write(ENGINE_LOG_WARNING, "Warning: can't get size for %s\n", path);
    posix_release(disk);
    return nullptr;
  }
  return disk;
}

disk_dev_t* disk_open(const char* path) { return posix_open_disk(path); }

disk_node_t* disk_list_build() {
  // Every block device the kernel lists; partitions are not listed apart,
  // as on Windows, where volumes come in only by drive letter.
  disk_node_t* list = nullptr;
  DIR* dir = opendir("/sys/block");
  if (dir == nullptr) return nullptr;
  while (struct dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char path[300];
    if (engine_snprintf(path, sizeof path, "/dev/%s", e->d_name) < 0) continue;
    disk_dev_t* disk = posix_open_disk(path);
    if (disk == nullptr) continue;
    disk->by_letter = 0;
    list = disk_list_add(list, disk);
  }
  closedir(dir);
  return list;
}
