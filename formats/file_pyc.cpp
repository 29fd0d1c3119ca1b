// Python compiled modules. The file starts with the interpreter's magic
// (two bytes and CR LF) and the source file's time (and, from 3.3, the
// source size); the marshalled module code object follows. Nothing in the
// header gives the file's size, but the code object does: it is one
// marshalled value, and the file ends with its last byte. The final-size
// check reads the marshal stream of the kept file object by object (types,
// lengths and the code-object fields of the interpreter the magic names);
// a stream that cannot be read to its end leaves the file as carved.
//
// Beyond the usual rule: the marshalled code object is read to its end to size
// the file, which has no size field.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

// Magics of the interpreters from 1.5 to 3.4 (1.6 shares none of them), each
// followed by CR LF.
const unsigned char kMagics[][4] = {
    {0x99, 0x4E, 0x0D, 0x0A},  // 1.5
    {0x87, 0xC6, 0x0D, 0x0A},  // 2.0
    {0x2A, 0xEB, 0x0D, 0x0A},  // 2.1
    {0x2D, 0xED, 0x0D, 0x0A},  // 2.2
    {0x3B, 0xF2, 0x0D, 0x0A},  // 2.3
    {0x6D, 0xF2, 0x0D, 0x0A},  // 2.4
    {0xB3, 0xF2, 0x0D, 0x0A},  // 2.5
    {0xD1, 0xF2, 0x0D, 0x0A},  // 2.6
    {0x03, 0xF3, 0x0D, 0x0A},  // 2.7
    {0x3B, 0x0C, 0x0D, 0x0A},  // 3.0
    {0x4F, 0x0C, 0x0D, 0x0A},  // 3.1
    {0x6C, 0x0C, 0x0D, 0x0A},  // 3.2
    {0x9E, 0x0C, 0x0D, 0x0A},  // 3.3
    {0xEE, 0x0C, 0x0D, 0x0A},  // 3.4
};

constexpr uint64_t kOffTime = 4;  // u32, the source file's modification time
// Up to 3.2 the code object follows the time at byte 8. From 3.3 the
// header also holds the source size, so the code object starts at 12.
constexpr uint64_t kOffCode = 8;
constexpr uint64_t kOffCodeWithSize = 12;
constexpr uint16_t kFirstMagicWithSize = 3230;  // 3.3
constexpr uint16_t kLastMagic = 3310;           // 3.4; 2.x magics are far above
// The module's code object: type 'c' (with 3.4's reference flag 0x80 set,
// 0xE3) and an argument count of 0.
constexpr uint8_t kTypeCode = 'c';
constexpr uint8_t kTypeCodeRef = 0xE3;

// Magics that mark the code-object layouts: up to 2.2 its counts and first
// line are 16-bit; 2.1 added the free and cell variable tuples; 3.0 added the
// keyword-only argument count; 3.4 flags objects for back-references.
constexpr uint16_t kMagic15 = 20121;
constexpr uint16_t kMagic20 = 50823;
constexpr uint16_t kMagic21 = 60202;
constexpr uint16_t kMagic22 = 60717;
constexpr uint16_t kMagic34 = 3310;
constexpr uint16_t kFirst3xMagic = 3000;
constexpr uint16_t kLast3xMagic = 3999;

constexpr uint8_t kFlagRef = 0x80;

// CPython refuses marshal data nested deeper than 2000 levels (its own
// stack bound); real modules nest a few levels (code in code in tuples).
// 200 levels keep the walk's own stack small on the scan thread.
constexpr uint32_t kMaxDepth = 200;
// A module of a million objects is far beyond any real one; the cap bounds
// the walk's time on crafted data.
constexpr uint32_t kMaxObjects = 1u << 22;

bool is_module_code(const byte_view& v, uint64_t off, bool ref_allowed) {
  const uint8_t type = v.u8(off);
  return v.has(off, 5) && (type == kTypeCode || (ref_allowed && type == kTypeCodeRef)) && v.le32(off + 1) == 0;
}

struct layout_t {
  bool short_fields;  // 16-bit counts and first line
  bool cell_vars;     // freevars and cellvars tuples
  bool kwonly;        // keyword-only argument count
  bool refs;          // the 0x80 flag and 'r' back-references
};

layout_t layout_of(uint16_t magic) {
  layout_t l;
  l.short_fields = magic == kMagic15 || magic == kMagic20 || magic == kMagic21 || magic == kMagic22;
  l.cell_vars = magic != kMagic15 && magic != kMagic20;
  l.kwonly = magic >= kFirst3xMagic && magic <= kLast3xMagic;
  l.refs = magic == kMagic34;
  return l;
}

// One walk over a marshal stream.
class marshal_walk_t {
 public:
  marshal_walk_t(kept_reader* r, layout_t layout) : r_(r), layout_(layout) {}

  // Reads one object; false when the stream is not marshal data the
  // interpreter would load, or is cut off.
  bool object(uint32_t depth) {
    if (depth > kMaxDepth || ++objects_ > kMaxObjects) return false;
    uint64_t type = r_->le(1);
    if (!r_->ok()) return false;
    if ((type & kFlagRef) != 0) {
      if (!layout_.refs) return false;
      type &= ~static_cast<uint64_t>(kFlagRef);
      refs_++;  // registered before its contents, as the loader does
    }
    uint64_t n = 0;
    switch (type) {
      case 'N': case 'F': case 'T': case 'S': case '.':
        return true;
      case 'i':
        return r_->skip(4);
      case 'I':  // 64-bit integer (2.x on 64-bit machines)
      case 'g':  // binary float
        return r_->skip(8);
      case 'y':  // binary complex
        return r_->skip(16);
      case 'f':  // float as text: a length byte and the text
        return r_->skip(r_->le(1));
      case 'x':  // complex as two texts
        return r_->skip(r_->le(1)) && r_->skip(r_->le(1));
      case 'l': {  // long: signed digit count, 16-bit digits
        n = r_->le(4);
        if (!r_->ok()) return false;
        const int64_t digits = static_cast<int32_t>(static_cast<uint32_t>(n));
        return r_->skip(static_cast<uint64_t>(digits < 0 ? -digits : digits) * 2);
      }
      case 's': case 't': case 'u': case 'a': case 'A':  // strings with a 32-bit length
        n = r_->le(4);
        if (!r_->ok()) return false;
        if (type == 't' && !layout_.kwonly) strings_++;  // 2.x interned strings can be referred to
        return r_->skip(n);
      case 'z': case 'Z':  // short ASCII strings (3.4)
        return r_->skip(r_->le(1));
      case 'R':  // 2.x reference to an interned string
        n = r_->le(4);
        return r_->ok() && n < strings_;
      case 'r':  // 3.4 back-reference
        if (!layout_.refs) return false;
        n = r_->le(4);
        return r_->ok() && n < refs_;
      case '(': case '[': case '<': case '>':
        n = r_->le(4);
        return r_->ok() && items(n, depth);
      case ')':  // small tuple (3.4)
        n = r_->le(1);
        return r_->ok() && items(n, depth);
      case '{':
        return dict(depth);
      case 'c':
        return code(depth);
      default:
        return false;
    }
  }

 private:
  bool items(uint64_t n, uint32_t depth) {
    // Each item is at least one byte: a count beyond the bytes left is damage.
    if (n > 0x7FFFFFFF) return false;
    for (uint64_t i = 0; i < n; i++) {
      if (!object(depth + 1)) return false;
    }
    return true;
  }

  // Key and value pairs, ended by the NULL type '0' where a key would be.
  bool dict(uint32_t depth) {
    for (;;) {
      const uint8_t type = r_->peek();
      if (!r_->ok()) return false;
      if (type == '0') return r_->skip(1);
      // Each pair counts as an object, so the loop is bounded by the cap.
      if (++objects_ > kMaxObjects || !object(depth + 1) || !object(depth + 1)) return false;
    }
  }

  bool code(uint32_t depth) {
    const uint32_t field = layout_.short_fields ? 2 : 4;
    // argcount, [kwonlyargcount,] nlocals, stacksize, flags
    const uint32_t counts = layout_.kwonly ? 5 : 4;
    if (!r_->skip(static_cast<uint64_t>(field) * counts)) return false;
    // code, consts, names, varnames, [freevars, cellvars,] filename, name
    const uint32_t objects_before_line = layout_.cell_vars ? 8 : 6;
    for (uint32_t i = 0; i < objects_before_line; i++) {
      if (!object(depth + 1)) return false;
    }
    // firstlineno, then lnotab
    return r_->skip(field) && object(depth + 1);
  }

  kept_reader* r_;  // not owned
  layout_t layout_;
  uint32_t objects_ = 0;
  uint64_t refs_ = 0;
  uint64_t strings_ = 0;
};

// The marshal walk's end from the code object's offset, or 0 when the
// stream cannot be read to its end within the carved bytes.
uint64_t marshal_end(FILE* stream, uint64_t start, uint64_t carved, uint16_t magic) {
  if (start >= carved) return 0;
  kept_reader reader(stream, carved, start);
  marshal_walk_t walk(&reader, layout_of(magic));
  return walk.object(0) ? reader.pos() : 0;
}

// The file ends with its module code object. When the walk fails (damage,
// a cut, a layout this walk does not know), the file keeps its carved size.
void file_check_pyc(file_recovery* fr) {
  unsigned char head[2];
  if (stream_read_at(fr->stream, 0, head, sizeof head) != sizeof head) return;
  const uint16_t magic = byte_view(head, sizeof head).le16(0);
  const uint64_t start = (magic >= kFirstMagicWithSize && magic <= kLastMagic) ? kOffCodeWithSize : kOffCode;
  const uint64_t end = marshal_end(fr->stream, start, fr->size, magic);
  if (end != 0) fr->size = end;
}

}  // namespace

int header_check_pyc(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t magic = v.le16(0);
  if (magic >= kFirstMagicWithSize && magic <= kLastMagic) {
    // A 3.3 or 3.4 header holds the source size where older ones start the
    // code object, so the code object is looked for behind it.
    if (!is_module_code(v, kOffCodeWithSize, true)) return 0;
  } else if (!is_module_code(v, kOffCode, false)) {
    return 0;
  }
  file_recovery_clear(next);
  next->ext = "pyc";
  next->file_time = v.le32(kOffTime);
  next->file_check = file_check_pyc;
  return 1;
}

void register_pyc(format_tally_t* tally) {
  for (const auto& magic : kMagics) register_magic(0, magic, header_check_pyc, tally);
}
