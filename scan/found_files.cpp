// The found-files list and the rebuild of found files: see found_files.h.
#include "scan/found_files.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/carve/registry.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "scan/scan_host.h"

namespace {

CFoundFileList* g_found_files = nullptr;

// A file number is 32 bits; anything far past the vector's end cannot come
// from this run's naming.
constexpr uint64_t kMaxNumberGap = 1u << 20;

uint64_t disk_end(const disk_dev_t* disk) {
  return disk->usable_size < disk->device_size ? disk->usable_size : disk->device_size;
}

}  // namespace

std::shared_ptr<disk_dev_t> share_disk(disk_dev_t* disk) {
  return std::shared_ptr<disk_dev_t>(disk, [](disk_dev_t* d) {
    if (d != nullptr && d->release != nullptr) d->release(d);
  });
}

CFoundFile::CFoundFile(std::shared_ptr<disk_dev_t> disk_in, uint32_t chunk_in, const char* name_in, uint32_t group)
    : disk(std::move(disk_in)),
      chunk(chunk_in),
      size(0),
      selected(0),
      file_time(0),
      cancel(0),
      has_thumb(0),
      type_group(group),
      read_cut(0),
      rejected(0),
      progress_host(nullptr) {
  engine_snprintf(name, sizeof(name), "%s", name_in != nullptr ? name_in : "");
}

CFoundFile::~CFoundFile() = default;

namespace {

// The largest single read of adjacent blocks: a slow source is then read in
// pieces as large as the scan read it, while a cancel, a progress report or
// a failing sector is still met every megabyte.
constexpr uint64_t kMaxPieceRead = 1u << 20;

// One stretch of the source that the file reads in one go.
struct extent_t {
  uint64_t offset;
  uint64_t length;
};

// The stretches of a file's first `want` bytes in order: each recorded block
// gives min(chunk, bytes left), the bytes past the last block follow it on
// the source, and nothing reaches past the disk's end (a file that does
// ends there). Blocks that follow each other on the source make one
// stretch.
std::vector<extent_t> file_extents(const std::vector<uint64_t>& blocks, uint32_t chunk, uint64_t want,
                                   uint64_t disk_end_at) {
  std::vector<extent_t> out;
  uint64_t remaining = want;
  auto add = [&](uint64_t offset, uint64_t n) {
    // The bytes of a step that exist on the disk.
    const uint64_t avail = offset >= disk_end_at ? 0 : (disk_end_at - offset < n ? disk_end_at - offset : n);
    if (avail > 0) {
      if (!out.empty() && out.back().offset + out.back().length == offset) out.back().length += avail;
      else out.push_back({offset, avail});
      remaining -= avail;
    }
    return avail == n;  // false: the disk ends here
  };
  for (size_t i = 0; i < blocks.size() && remaining > 0; i++) {
    if (!add(blocks[i], remaining < chunk ? remaining : chunk)) return out;
  }
  // A final size past the recorded blocks continues sequentially after the
  // last one (not produced by this engine's entries, which record every
  // data block, but kept for entries whose size was set otherwise).
  if (remaining > 0 && !out.empty()) add(out.back().offset + out.back().length, remaining);
  return out;
}

}  // namespace

CFoundFile::ReadEnd CFoundFile::ReadPieces(uint64_t limit,
                                           const std::function<bool(const uint8_t*, uint32_t)>& sink) const {
  if (!disk || chunk == 0) return ReadEnd::kReadFailed;
  disk_dev_t* src = disk.get();
  const std::vector<extent_t> extents = file_extents(blocks, chunk, size < limit ? size : limit, disk_end(src));
  uint64_t largest = 0;
  for (const extent_t& e : extents) largest = e.length > largest ? e.length : largest;
  std::vector<uint8_t> buf(static_cast<size_t>(largest < kMaxPieceRead ? largest : kMaxPieceRead));
  for (const extent_t& e : extents) {
    for (uint64_t at = 0; at < e.length;) {
      const uint64_t left = e.length - at;
      const uint32_t n = static_cast<uint32_t>(left < buf.size() ? left : buf.size());
      const uint64_t offset = e.offset + at;
      if (src->pread(src, buf.data(), n, offset) != static_cast<int32_t>(n)) {
        log_write(ENGINE_LOG_ERROR, "%s: cannot read %u bytes at %llu\n", name, n,
                  static_cast<unsigned long long>(offset));
        return ReadEnd::kReadFailed;
      }
      if (!sink(buf.data(), n)) return ReadEnd::kStopped;
      at += n;
    }
  }
  return ReadEnd::kComplete;
}

CFoundFile::RebuildEnd CFoundFile::CopyTo(const std::string& path,
                                          const std::function<bool(uint32_t n)>& piece_written) const {
  FILE* out = temp_stream_open(path.c_str(), "w+b");
  if (out == nullptr) {
    log_write(ENGINE_LOG_ERROR, "Cannot create file %s\n", path.c_str());
    return RebuildEnd::kDestinationFailed;
  }
  bool write_failed = false;
  const ReadEnd read = ReadPieces(UINT64_MAX, [&](const uint8_t* data, uint32_t n) {
    if (fwrite(data, 1, n, out) != n) {
      log_write(ENGINE_LOG_ERROR, "%s: write failed\n", path.c_str());
      write_failed = true;
      return false;
    }
    return piece_written(n);
  });
  RebuildEnd how = RebuildEnd::kDone;
  if (read == ReadEnd::kReadFailed) how = RebuildEnd::kSourceFailed;
  else if (write_failed) how = RebuildEnd::kDestinationFailed;
  else if (read == ReadEnd::kStopped) how = RebuildEnd::kCancelled;
  if (fclose(out) != 0 && how == RebuildEnd::kDone) how = RebuildEnd::kDestinationFailed;
  if (how != RebuildEnd::kDone) temp_stream_remove(path.c_str());
  return how;
}

bool CFoundFile::Rebuild(const char* folder, uint64_t& done, uint64_t total, RebuildEnd* end_out) {
  RebuildEnd unused = RebuildEnd::kDone;
  RebuildEnd& how = end_out != nullptr ? *end_out : unused;
  how = RebuildEnd::kSourceFailed;  // no source to read from
  if (!disk || chunk == 0) return false;
  if (cancel.load() != 0) {
    how = RebuildEnd::kCancelled;
    return false;
  }
  const std::string final_path = std::string(folder) + "/" + name;
  const std::string part_path = final_path + ".part";
  uint64_t reported = done;
  how = CopyTo(part_path, [&](uint32_t n) {
    done += n;
    if (done - reported > kRebuildProgressStep) {
      reported = done;
      if (progress_host != nullptr && cancel.load() == 0)
        progress_host->ShowPercent(static_cast<uint32_t>(total != 0 ? done * 100 / total : 100));
    }
    return cancel.load() == 0;
  });
  if (how == RebuildEnd::kDone && cancel.load() != 0) {
    how = RebuildEnd::kCancelled;
    temp_stream_remove(part_path.c_str());
  }
  if (how != RebuildEnd::kDone) return false;
  // Replace only a file of this name left by an earlier attempt.
  if (temp_stream_rename(part_path.c_str(), final_path.c_str()) != 0) {
    log_write(ENGINE_LOG_ERROR, "Cannot rename %s\n", part_path.c_str());
    temp_stream_remove(part_path.c_str());
    how = RebuildEnd::kDestinationFailed;
    return false;
  }
  return true;
}

CFoundFileList::~CFoundFileList() {
  if (found_file_sink_get() == this) found_file_sink_set(nullptr);
}

void CFoundFileList::SetSourceDisk(std::shared_ptr<disk_dev_t> disk) {
  std::lock_guard<std::mutex> hold(lock_);
  source_ = std::move(disk);
}

std::vector<std::shared_ptr<CFoundFile>>& CFoundFileList::Group(uint32_t group) {
  switch (type_group_from_value(group)) {
    case GROUP_VIDEO:
      return video_files;
    case GROUP_PICTURE:
      return picture_files;
    case GROUP_MUSIC:
      return music_files;
    default:
      return other_files;
  }
}

namespace {

// Gives an entry its size; only the blocks that hold its bytes stay.
void cut_to_size(CFoundFile* f, uint64_t size) {
  f->size = size;
  if (f->chunk != 0) {
    const uint64_t needed = (size + f->chunk - 1) / f->chunk;
    if (f->blocks.size() > needed) f->blocks.resize(static_cast<size_t>(needed));
  }
}

}  // namespace

void CFoundFileList::AddBlock(const found_file_t& file, disk_dev_t* disk, uint32_t blocksize, uint64_t offset,
                              uint32_t length) {
  const uint32_t n = file.number;
  std::lock_guard<std::mutex> hold(lock_);
  auto& files = Group(file.group);
  if (n < files.size() && files[n]->disk) {
    files[n]->blocks.push_back(offset);
    files[n]->size += length;
    return;
  }
  if (n > files.size() + kMaxNumberGap) {
    log_write(ENGINE_LOG_ERROR, "%s: file number out of range\n", file.name);
    return;
  }
  std::shared_ptr<disk_dev_t> shared = (source_ && source_.get() == disk)
                                           ? source_
                                           : std::shared_ptr<disk_dev_t>(disk, [](disk_dev_t*) {});  // not owned
  auto entry = std::make_shared<CFoundFile>(shared, blocksize, file.name, file.group);
  entry->blocks.push_back(offset);
  entry->size = length;
  entry->file_time = file.file_time;
  // A number without an entry (a file that never had a block written) keeps
  // its slot as an entry without a disk, so every later file still sits at
  // the index of its number.
  while (files.size() < n) files.push_back(std::make_shared<CFoundFile>(nullptr, blocksize, "", file.group));
  if (n < files.size()) files[n] = entry;
  else files.push_back(entry);
}

std::shared_ptr<CFoundFile>* CFoundFileList::ListedSlot(const found_file_t& file) {
  auto& files = Group(file.group);
  if (file.number >= files.size() || !files[file.number]->disk) return nullptr;
  return &files[file.number];
}

void CFoundFileList::RejectFile(const found_file_t& file, uint64_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  std::shared_ptr<CFoundFile>* slot = ListedSlot(file);
  if (slot == nullptr) return;
  if (size == 0) {
    // Nothing of it holds data. The slot stays, so the next file's entry is
    // made at its number without filling a gap first. It holds the one
    // shared empty entry: a source full of such headers costs a pointer per
    // header, and a worker that still holds the entry keeps it as it was.
    if (!empty_slot_) empty_slot_ = std::make_shared<CFoundFile>(nullptr, 0, "", 0);
    *slot = empty_slot_;
    return;
  }
  CFoundFile& f = **slot;
  if (size < f.size) cut_to_size(&f, size);
  f.rejected = 1;
}

void CFoundFileList::KeepFile(const found_file_t& file, uint64_t size, const char* ext, bool read_cut) {
  std::lock_guard<std::mutex> hold(lock_);
  std::shared_ptr<CFoundFile>* slot = ListedSlot(file);
  if (slot == nullptr) return;
  CFoundFile& f = **slot;
  cut_to_size(&f, size);
  if (read_cut) f.read_cut = 1;
  if (ext[0] == 0) return;
  char* dot = strrchr(f.name, '.');
  const size_t base_len = dot != nullptr ? static_cast<size_t>(dot - f.name) : strlen(f.name);
  if (dot != nullptr && strcmp(dot, ext) == 0) return;
  char renamed[kFoundFileNameSize];
  engine_snprintf(renamed, sizeof(renamed), "%.*s%s", static_cast<int>(base_len), f.name, ext);
  memcpy(f.name, renamed, sizeof(renamed));
}

uint32_t CFoundFileList::Count(uint32_t mask) {
  std::lock_guard<std::mutex> hold(lock_);
  auto count = [](const std::vector<std::shared_ptr<CFoundFile>>& v) {
    uint32_t n = 0;
    for (const auto& f : v) n += f->disk ? 1 : 0;
    return n;
  };
  if (mask == GROUP_ALL) return count(picture_files) + count(music_files) + count(video_files) + count(other_files);
  uint32_t n = 0;
  if (mask & GROUP_PICTURE) n += count(picture_files);
  if (mask & GROUP_MUSIC) n += count(music_files);
  if (mask & GROUP_VIDEO) n += count(video_files);
  if (mask & GROUP_OTHER) n += count(other_files);
  return n;
}

void CFoundFileList::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  picture_files.clear();
  music_files.clear();
  video_files.clear();
  other_files.clear();
}

std::vector<std::shared_ptr<CFoundFile>> CFoundFileList::Snapshot(uint32_t group) {
  std::lock_guard<std::mutex> hold(lock_);
  return Group(group);
}

std::shared_ptr<CFoundFile> CFoundFileList::Entry(uint32_t group, size_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  auto& files = Group(group);
  return index < files.size() ? files[index] : nullptr;
}

CFoundFileList* GetFoundFileList() {
  if (g_found_files == nullptr) {
    g_found_files = new CFoundFileList();
    found_file_sink_set(g_found_files);
  }
  return g_found_files;
}

void DestroyFoundFileList() {
  delete g_found_files;
  g_found_files = nullptr;
  found_file_sink_set(nullptr);
}
