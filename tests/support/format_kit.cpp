#include "tests/support/format_kit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "formats/formats.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t page_size() {
#ifdef _WIN32
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// The extension of a path ("" when it has none).
std::string path_ext(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(path, '.');
  if (dot == nullptr || (slash != nullptr && dot < slash)) return std::string();
  return std::string(dot + 1);
}

void record_reset(file_recovery* fr, uint32_t blocksize) {
  *fr = file_recovery{};
  file_recovery_clear(fr);
  fr->blocksize = blocksize;
}

}  // namespace

namespace {

// Mappings of guarded buffers that went away, kept for the next buffer of
// the same size on the same thread. The format tests make hundreds of
// thousands of these buffers; mapping each anew costs page faults on first
// touch and, on release, a flush of every processor's address cache, which
// under Wine (whose processes run several threads) and on a loaded machine
// is most of a hostile-sweep case's time. A reused mapping is zeroed as a new
// one would be, and its guard page is never touched.
struct SpareMapping {
  unsigned char* base;
  size_t mapped;
};

void unmap(unsigned char* base, size_t mapped) {
#ifdef _WIN32
  (void)mapped;
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(base, mapped);
#endif
}

struct SpareMappings {
  static constexpr size_t kKept = 8;
  std::vector<SpareMapping> list;
  SpareMappings() { list.reserve(kKept); }
  ~SpareMappings() {
    for (const SpareMapping& m : list) unmap(m.base, m.mapped);
  }
};

thread_local SpareMappings spare_mappings;

}  // namespace

GuardedBuffer::GuardedBuffer(size_t front, size_t size, size_t misalign) {
  const size_t page = page_size();
  // Layout: [slack][front][data, size bytes][guard page]; the data ends
  // exactly where the guard page starts, misalign bytes before it at most.
  const size_t body = front + size + misalign;
  const size_t body_pages = (body + page - 1) / page;
  mapped_ = (body_pages + 1) * page;
  std::vector<SpareMapping>& spare = spare_mappings.list;
  for (size_t i = 0; i < spare.size(); i++) {
    if (spare[i].mapped != mapped_) continue;
    base_ = spare[i].base;
    spare.erase(spare.begin() + static_cast<std::ptrdiff_t>(i));
    memset(base_, 0, body_pages * page);
    break;
  }
  if (base_ == nullptr) {
#ifdef _WIN32
    base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, mapped_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (base_ == nullptr) abort();
    DWORD old = 0;
    if (!VirtualProtect(base_ + body_pages * page, page, PAGE_NOACCESS, &old)) abort();
#else
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) abort();
    base_ = static_cast<unsigned char*>(p);
    if (mprotect(base_ + body_pages * page, page, PROT_NONE) != 0) abort();
#endif
  }
  size_ = size;
  data_ = base_ + body_pages * page - size - misalign;
}

GuardedBuffer::~GuardedBuffer() {
  std::vector<SpareMapping>& spare = spare_mappings.list;
  if (spare.size() < SpareMappings::kKept) {
    spare.push_back({base_, mapped_});
  } else {
    unmap(base_, mapped_);
  }
}

std::vector<kit_signature_t> kit_signatures_of(const format_descriptor_t* d) {
  std::vector<kit_signature_t> out;
  if (d == nullptr || d->register_fn == nullptr) return out;
  header_sig_free_all();
  format_tally_t tally{0, 0, d};
  d->register_fn(&tally);
  // The pending list is sorted; registration order is not needed here.
  list_for_each(pos, &header_sig_pending) {
    const header_sig_t* s = list_entry(pos, header_sig_t, list);
    kit_signature_t k;
    k.magic.assign(s->magic, s->magic + s->magic_len);
    k.offset = s->magic_offset;
    k.check = s->check;
    out.push_back(k);
  }
  header_sig_free_all();
  return out;
}

header_check_fn kit_check_of(const format_descriptor_t* d, size_t i) {
  const std::vector<kit_signature_t> sigs = kit_signatures_of(d);
  return i < sigs.size() ? sigs[i].check : nullptr;
}

int kit_header_check(header_check_fn check, const std::vector<uint8_t>& block, uint32_t blocksize, file_recovery* next,
                     const std::vector<uint8_t>& prev) {
  const uint32_t buf_size = kit_header_buf_size(blocksize);
  GuardedBuffer g(blocksize, buf_size);
  unsigned char* front = g.data() - blocksize;
  memset(front, 0xA5, blocksize);
  const size_t np = prev.size() < blocksize ? prev.size() : blocksize;
  if (np > 0) memcpy(g.data() - np, prev.data() + prev.size() - np, np);
  memset(g.data(), 0, buf_size);
  memcpy(g.data(), block.data(), block.size() < buf_size ? block.size() : buf_size);
  next->tally = nullptr;
  next->location.start = 0x100000;
  next->blocksize = blocksize;
  return check(g.data(), buf_size, 0, next);
}

std::vector<format_enable_t> kit_default_formats() {
  std::vector<format_enable_t> list;
  for (size_t i = 0; i < format_enable_count; i++) {
    const format_descriptor_t* d = format_enable_list[i].descriptor;
    if (d == &format_custom) continue;
    list.push_back({d, d->on_by_default});
  }
  list.push_back({nullptr, 0});
  return list;
}

std::vector<format_enable_t> kit_enable_list(std::initializer_list<const format_descriptor_t*> formats) {
  std::vector<format_enable_t> list;
  for (const format_descriptor_t* d : formats) list.push_back({d, 1});
  list.push_back({nullptr, 0});
  return list;
}

kit_carve_t kit_carve(const format_enable_t* list, const std::vector<uint8_t>& image_in, uint64_t start,
                      uint32_t blocksize, uint32_t misalign) {
  kit_carve_t out;
  // The image as the disk: whole blocks, zeros after its last byte.
  std::vector<uint8_t> image = image_in;
  if (image.size() % blocksize != 0) image.resize(image.size() + blocksize - image.size() % blocksize, 0);
  if (start % blocksize != 0 || start >= image.size()) return out;

  format_tally_t* tallies = format_registry_build(list);
  const uint32_t buf_size = kit_header_buf_size(blocksize);
  GuardedBuffer header_buf(blocksize, buf_size, misalign);
  GuardedBuffer window(0, 2 * static_cast<size_t>(blocksize), misalign);

  // Looks the block at offset up, with current as the file in progress;
  // *hold receives what that file says of a header found there.
  const auto lookup = [&](uint64_t offset, const file_recovery* current, file_recovery* next, hold_t* hold) {
    unsigned char* front = header_buf.data() - blocksize;
    if (offset >= blocksize) {
      memcpy(front, image.data() + offset - blocksize, blocksize);
    } else {
      memset(front, 0, blocksize);
    }
    const uint64_t avail = image.size() - offset;
    const size_t n = static_cast<size_t>(avail < buf_size ? avail : buf_size);
    memcpy(header_buf.data(), image.data() + offset, n);
    memset(header_buf.data() + n, 0, buf_size - n);
    record_reset(next, blocksize);
    next->location.start = offset;
    return header_sig_lookup(header_buf.data(), buf_size, 0, current, next, hold);
  };

  file_recovery none{};
  record_reset(&none, blocksize);
  file_recovery cur{};
  hold_t hold = HOLD_NONE;
  format_tally_t* tally = lookup(start, &none, &cur, &hold);
  if (tally == nullptr) {
    header_sig_free_all();
    free(tallies);
    return out;
  }
  out.recognised = true;
  cur.tally = tally;
  // Adopting a header sets the file's start, as the engine does: checks
  // compare a later header's offset with it.
  cur.location.start = start;
  // A name of its own in the process's scratch folder (a renamer keeps the
  // name's stem, so renamed files stay apart too).
  static std::atomic<unsigned> carve_counter{0};
  engine_snprintf(cur.path, sizeof(cur.path), "%s/f%07u.%s", scratch_folder().c_str(), carve_counter.fetch_add(1),
                  cur.ext);
  cur.stream = temp_stream_open(cur.path, "w+b");
  if (cur.stream == nullptr) abort();

  for (uint64_t offset = start; offset < image.size(); offset += blocksize) {
    if (offset != start) {
      file_recovery next{};
      // A new file starts here, unless the file in progress proves or
      // claims the header (a claimed one is carved on its own as well).
      if (lookup(offset, &cur, &next, &hold) != nullptr) {
        if (hold == HOLD_NONE) break;
        out.held.emplace_back(cur.size, hold);
        if (cur.first_held == 0) cur.first_held = cur.size;
      }
    }
    if (temp_stream_write(cur.stream, image.data() + offset, blocksize) != 0) abort();
    // As the engine does: where the file's data ends so far.
    if (!is_all_zero(byte_view(image.data() + offset, blocksize))) cur.data_end = cur.size + blocksize;
    if (offset >= blocksize) {
      memcpy(window.data(), image.data() + offset - blocksize, blocksize);
    } else {
      memset(window.data(), 0, blocksize);
    }
    memcpy(window.data() + blocksize, image.data() + offset, blocksize);
    int result = BLOCK_CONTINUE;
    if (cur.block_check != nullptr) {
      result = cur.block_check(window.data(), 2 * blocksize, &cur);
      out.last_block_result = result;
    }
    cur.size += blocksize;
    if (result == BLOCK_COMPLETE) break;
    if (result == BLOCK_INVALID) {
      cur.size = 0;
      break;
    }
    const uint64_t limit = tally->descriptor->size_limit;
    if (limit != 0 && cur.size >= limit) break;
  }
  out.carved = cur.size;
  fflush(cur.stream);
  if (cur.size > 0 && cur.file_check != nullptr) cur.file_check(&cur);
  if (cur.size > 0 && cur.size < cur.min_size) cur.size = 0;
  out.final_size = cur.size;
  if (cur.size > 0 && cur.size <= out.carved) {
    out.bytes.resize(cur.size);
    if (temp_stream_seek(cur.stream, 0, SEEK_SET) != 0 || fread(out.bytes.data(), 1, out.bytes.size(), cur.stream) != out.bytes.size())
      out.bytes.clear();
  }
  fclose(cur.stream);
  cur.stream = nullptr;
  if (cur.size > 0 && cur.renamer != nullptr) cur.renamer(&cur);
  out.ext = cur.size > 0 ? path_ext(cur.path) : std::string(cur.ext != nullptr ? cur.ext : "");
  out.file_time = cur.file_time;
  temp_stream_remove(cur.path);
  header_sig_free_all();
  free(tallies);
  return out;
}

uint64_t kit_final_size(const file_recovery& fr_in, const std::vector<uint8_t>& bytes) {
  // Without a final-size check the kept file is what was carved; no file is
  // needed to say so (the hostile sweep asks this thousands of times).
  if (fr_in.file_check == nullptr) return bytes.size();
  // The check runs on a copy of the record, its format's state included:
  // each call judges these bytes from the record as it is.
  file_recovery fr = kit_copy_record(fr_in);
  // The check reads the file through its stream only; a scratch file (gone
  // when closed) is one file made instead of a folder, a file and their
  // removal.
  fr.stream = scratch_file();
  if (fr.stream == nullptr) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), fr.stream) != bytes.size()) abort();
  fflush(fr.stream);
  fr.size = bytes.size();
  // As the engine would have found it carving these bytes: the end of the
  // last block that holds data.
  const size_t bs = fr.blocksize != 0 ? fr.blocksize : 512;
  fr.data_end = 0;
  for (size_t at = 0; at < bytes.size(); at += bs) {
    const size_t n = bytes.size() - at < bs ? bytes.size() - at : bs;
    if (!is_all_zero(byte_view(bytes.data() + at, n))) fr.data_end = at + n;
  }
  if (fr.file_check != nullptr) fr.file_check(&fr);
  fclose(fr.stream);
  return fr.size;
}

bool kit_read_fixture(const std::string& relative, std::vector<uint8_t>* out) {
  const std::string path = std::string(TORVA_FIXTURE_DIR) + "/" + relative;
  out->clear();
  gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (f == nullptr) return false;
  unsigned char chunk[65536];
  int n;
  while ((n = gzread(f, chunk, sizeof(chunk))) > 0) out->insert(out->end(), chunk, chunk + n);
  const bool ok = n == 0;
  gzclose(f);
  return ok && !out->empty();
}

std::vector<uint8_t> kit_fixture(const std::string& relative) {
  std::vector<uint8_t> bytes;
  if (!kit_read_fixture(relative, &bytes)) ADD_FAILURE() << "cannot read fixture " << relative;
  return bytes;
}

file_recovery kit_copy_record(const file_recovery& fr) {
  file_recovery copy{};
  file_recovery_copy_fields(&copy, &fr);
  fr.state.copy_to(&copy.state);
  return copy;
}

file_recovery kit_blank_record(uint32_t blocksize) {
  file_recovery fr{};
  file_recovery_clear(&fr);
  fr.blocksize = blocksize;
  return fr;
}

std::vector<uint8_t> kit_tiff_header() {
  std::vector<uint8_t> t(64, 0);
  const uint8_t h[] = {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 1, 0};
  memcpy(t.data(), h, sizeof(h));
  return t;
}

std::vector<uint8_t> kit_png_header() {
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
          0,    0,   0,   9,   0,    0,    0,    9,    8, 2, 0, 0,  0,   0x11, 0x22, 0x33, 0x44};
}

std::string kit_test_name(std::string text) {
  for (char& c : text)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

std::vector<uint8_t> kit_random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

std::vector<std::string> kit_carve_everywhere(const format_enable_t* list, const std::vector<uint8_t>& file,
                                              const std::string& ext, const std::vector<uint8_t>& next_header) {
  std::vector<std::string> failures;
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    for (uint32_t start_block : {0u, 1u, 3u}) {
      for (int trailer = 0; trailer < 3; trailer++) {
        for (uint32_t misalign : {0u, 1u}) {
          const uint64_t start = static_cast<uint64_t>(start_block) * bs;
          std::vector<uint8_t> image = kit_random_bytes(start, 991 + start_block);
          image.insert(image.end(), file.begin(), file.end());
          // Fill up to the next block boundary, then the trailer.
          const size_t pad = (bs - image.size() % bs) % bs;
          if (trailer == 1) {
            const std::vector<uint8_t> r = kit_random_bytes(pad + 3 * static_cast<size_t>(bs), 4242);
            image.insert(image.end(), r.begin(), r.end());
          } else {
            image.insert(image.end(), pad, 0);
            if (trailer == 2) image.insert(image.end(), next_header.begin(), next_header.end());
            image.resize(image.size() + 3 * static_cast<size_t>(bs), 0);
          }
          const kit_carve_t c = kit_carve(list, image, start, bs, misalign);
          char where[160];
          snprintf(where, sizeof(where), "block size %u, start block %u, trailer %s, misalign %u: ", bs, start_block,
                   trailer == 0 ? "zeros" : trailer == 1 ? "random" : "next header", misalign);
          if (!c.recognised) {
            failures.push_back(std::string(where) + "not recognised");
          } else if (c.ext != ext) {
            failures.push_back(std::string(where) + "extension " + c.ext + ", expected " + ext);
          } else if (c.final_size != file.size()) {
            failures.push_back(std::string(where) + "size " + std::to_string(c.final_size) + ", expected " +
                               std::to_string(file.size()) + " (carved " + std::to_string(c.carved) + ")");
          } else if (c.bytes != file) {
            failures.push_back(std::string(where) + "bytes differ");
          }
        }
      }
    }
  }
  return failures;
}
