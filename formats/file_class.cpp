// Java class files. The header check takes the class file version and the
// constant-pool count. Beyond the format's usual open end, the final-size
// check walks the class structure in the kept file (constant pool,
// interfaces, fields, methods, attributes) and ends the file where the
// structure ends. A structure that cannot be followed leaves the file its
// carved size (an open end).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kMagic[4] = {0xCA, 0xFE, 0xBA, 0xBE};

constexpr uint64_t kOffMajor = 6;      // u16 BE
constexpr uint64_t kOffPoolCount = 8;  // u16 BE, entries + 1
constexpr uint16_t kMinMajor = 45;     // JDK 1.0
constexpr uint16_t kMaxMajor = 100;

// Bytes of a constant-pool entry after its tag; 0 for an unknown tag.
uint64_t pool_entry_size(uint8_t tag) {
  switch (tag) {
    case 3: case 4:                   // Integer, Float
    case 9: case 10: case 11: case 12:  // Fieldref, Methodref, InterfaceMethodref, NameAndType
    case 17: case 18:                 // Dynamic, InvokeDynamic
      return 4;
    case 5: case 6:  // Long, Double
      return 8;
    case 7: case 8: case 16: case 19: case 20:  // Class, String, MethodType, Module, Package
      return 2;
    case 15:  // MethodHandle
      return 3;
    default:
      return 0;
  }
}

void skip_attributes(kept_reader* r) {
  const uint64_t count = r->be(2);
  for (uint64_t i = 0; i < count && r->ok(); i++) {
    r->skip(2);  // name index
    r->skip(r->be(4));
  }
}

// Fields and methods share one shape: access, name, descriptor, attributes.
void skip_members(kept_reader* r) {
  const uint64_t count = r->be(2);
  for (uint64_t i = 0; i < count && r->ok(); i++) {
    r->skip(6);
    skip_attributes(r);
  }
}

}  // namespace

void final_size_class(file_recovery* fr) {
  kept_reader r(fr->stream, fr->size);
  r.skip(kOffPoolCount);
  const uint64_t pool = r.be(2);
  for (uint64_t i = 1; i < pool && r.ok(); i++) {
    const uint8_t tag = static_cast<uint8_t>(r.be(1));
    if (tag == 1) {  // Utf8: u2 length and the bytes
      r.skip(r.be(2));
      continue;
    }
    const uint64_t size = pool_entry_size(tag);
    if (size == 0) return;
    r.skip(size);
    if (tag == 5 || tag == 6) i++;  // eight-byte constants take two slots
  }
  r.skip(6);  // access flags, this class, super class
  r.skip(2 * r.be(2));  // interfaces
  skip_members(&r);     // fields
  skip_members(&r);     // methods
  skip_attributes(&r);
  if (r.ok()) fr->size = r.pos();
}

int header_check_class(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t major = v.be16(kOffMajor);
  if (major < kMinMajor || major > kMaxMajor || v.be16(kOffPoolCount) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "class";
  next->file_check = final_size_class;
  return 1;
}

void register_class(format_tally_t* tally) { register_magic(0, kMagic, header_check_class, tally); }
