// OpenPGP messages and keys (binary form). The header check walks the
// first packets in the buffer, tests the body of each by its tag and
// accepts the sequences that start encrypted messages, signed or exported
// keys; the final-size check walks the packets of the kept file to the end
// of the last one. Nothing is decrypted.
//
// Beyond the usual rule: a key is taken in every order RFC 4880 11.1
// allows and gpg writes (a secret key with its subkeys, a key with a second
// user ID, revocations and direct-key signatures before the first user ID,
// a key with no subkey, key rings), and elliptic-curve keys (1-byte packet
// lengths, algorithms 18, 19, 22) too.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPkesk2[1] = {0x85};   // old-format public-key session key, 2-byte length
const unsigned char kSkesk1[1] = {0x8C};   // old-format symmetric session key, 1-byte length
const unsigned char kSecKey2[1] = {0x95};  // old-format secret key, 2-byte length
const unsigned char kPubKey2[1] = {0x99};  // old-format public key, 2-byte length
// Elliptic-curve keys are short enough for a 1-byte length: the exports of
// gpg 2.3 and later, whose default keys are Ed25519 with a Curve25519 subkey.
const unsigned char kSecKey1[1] = {0x94};  // old-format secret key, 1-byte length
const unsigned char kPubKey1[1] = {0x98};  // old-format public key, 1-byte length
const unsigned char kMarker[5] = {0xA8, 0x03, 'P', 'G', 'P'};

// The header check looks at this many packets; enough for every accepted
// sequence and a margin.
constexpr uint32_t kMaxHeaderPackets = 16;
// A packet's head and the body bytes its test reads lie in this many bytes.
constexpr size_t kPacketProbe = 32;
constexpr uint32_t kMaxMpiBits = 0x4000;

enum : uint8_t {
  kTagPkesk = 1,
  kTagSignature = 2,
  kTagSkesk = 3,
  kTagOnePass = 4,
  kTagSecretKey = 5,
  kTagPublicKey = 6,
  kTagSecretSubkey = 7,
  kTagSymEncrypted = 9,
  kTagMarker = 10,
  kTagTrust = 12,
  kTagUserId = 13,
  kTagPublicSubkey = 14,
  kTagUserAttribute = 17,
  kTagSymEncryptedMdc = 18,
  kTagPrivate61 = 61,
};

// RSA, Elgamal, DSA, and the elliptic-curve ECDH (18), ECDSA (19) and EdDSA
// (22) of RFC 6637 and gpg.
bool is_pk_algorithm(uint8_t a) {
  return a == 1 || a == 2 || a == 3 || a == 16 || a == 17 || a == 18 || a == 19 || a == 20 || a == 22;
}
bool is_sym_algorithm(uint8_t a) { return (a >= 1 && a <= 4) || (a >= 7 && a <= 10); }
bool is_s2k_type(uint8_t t) { return t == 0 || t == 1 || t == 3; }

// The head of one packet (or of one more chunk of a partial body).
struct packet_head_t {
  uint8_t tag = 0;
  uint64_t head = 0;    // bytes before the body
  uint64_t length = 0;  // body bytes (of this chunk)
  bool partial = false;      // more chunks follow this one
  bool indeterminate = false;  // old format: the body runs to the end
};

// Reads a new-format length at off (the byte after the tag, or a chunk's
// first byte). False when the bytes are not there.
bool read_new_length(byte_view v, uint64_t off, packet_head_t* p) {
  if (!v.has(off, 1)) return false;
  const uint8_t b = v.u8(off);
  if (b < 192) {
    p->length = b;
    p->head += 1;
  } else if (b < 224) {
    if (!v.has(off + 1, 1)) return false;
    p->length = (static_cast<uint64_t>(b) - 192) * 256 + v.u8(off + 1) + 192;
    p->head += 2;
  } else if (b == 255) {
    if (!v.has(off + 1, 4)) return false;
    p->length = v.be32(off + 1);
    p->head += 5;
  } else {
    p->length = static_cast<uint64_t>(1) << (b & 0x1F);
    p->head += 1;
    p->partial = true;
  }
  return true;
}

// Reads a packet head at offset 0 of v. False when the tag byte is not one
// (bit 7 clear) or the length bytes are missing.
bool read_packet_head(byte_view v, packet_head_t* p) {
  *p = packet_head_t();
  if (!v.has(0, 1)) return false;
  const uint8_t t = v.u8(0);
  if ((t & 0x80) == 0) return false;
  if ((t & 0x40) != 0) {
    p->tag = t & 0x3F;
    p->head = 1;
    return read_new_length(v, 1, p);
  }
  p->tag = (t >> 2) & 0x0F;
  switch (t & 0x03) {
    case 0:
      if (!v.has(1, 1)) return false;
      p->length = v.u8(1);
      p->head = 2;
      return true;
    case 1:
      if (!v.has(1, 2)) return false;
      p->length = v.be16(1);
      p->head = 3;
      return true;
    case 2:
      if (!v.has(1, 4)) return false;
      p->length = v.be32(1);
      p->head = 5;
      return true;
    default:
      p->head = 1;
      p->indeterminate = true;
      return true;
  }
}

// Bytes of an MPI from its bit count; 0 for a count over the limit.
uint64_t mpi_bytes(uint16_t bits) { return bits > kMaxMpiBits ? 0 : (static_cast<uint64_t>(bits) + 7) / 8; }

// Signature types (RFC 4880 5.2.1) that may stand between a primary key
// and its first user ID: a direct-key signature and a key revocation.
constexpr uint8_t kSigDirectKey = 0x1F;
constexpr uint8_t kSigKeyRevocation = 0x20;

// The tags seen so far in one walk, with the type of each signature.
struct tag_list_t {
  uint8_t tags[kMaxHeaderPackets] = {};
  uint8_t sig_types[kMaxHeaderPackets] = {};
  uint32_t count = 0;  // packets seen (tags beyond the list are not kept)
  bool has_session_key() const {
    for (uint32_t i = 0; i < count && i < kMaxHeaderPackets; i++)
      if (tags[i] == kTagPkesk || tags[i] == kTagSkesk) return true;
    return false;
  }
};

// Where the second MPI's bit count of an ElGamal session key lives: the
// header check passes it when it lies in its buffer; the final-size check
// reads it from the file. 0 when it cannot be told.
struct second_mpi_t {
  bool known = false;
  uint16_t bits = 0;
};

// Tests the body of a new packet by its tag. body holds the first body
// bytes (reads past it count as 0 and fail the tests that need them).
bool body_is_valid(uint8_t tag, byte_view body, uint64_t length, const tag_list_t& seen, const second_mpi_t& mpi2) {
  switch (tag) {
    case kTagPkesk: {
      if (body.u8(0) != 3 || !is_pk_algorithm(body.u8(9))) return false;
      const uint64_t m = mpi_bytes(body.be16(10));
      if (m == 0 || m + 12 > length) return false;
      if ((body.u8(9) == 16 || body.u8(9) == 20) && mpi2.known) {
        const uint64_t m2 = mpi_bytes(mpi2.bits);
        if (m2 == 0 || m + m2 + 14 > length) return false;
      }
      return true;
    }
    case kTagSignature:
      return (body.u8(0) == 3 && body.u8(1) == 5 && is_pk_algorithm(body.u8(15))) ||
             (body.u8(0) == 4 && is_pk_algorithm(body.u8(2)));
    case kTagSkesk:
      return body.u8(0) == 4 && is_sym_algorithm(body.u8(1)) && is_s2k_type(body.u8(2));
    case kTagOnePass:
      return body.u8(0) == 3 && is_sym_algorithm(body.u8(1));
    case kTagSecretKey:
    case kTagPublicKey:
    case kTagSecretSubkey:
    case kTagPublicSubkey:
      return ((body.u8(0) == 2 || body.u8(0) == 3) && is_pk_algorithm(body.u8(7))) ||
             (body.u8(0) == 4 && is_pk_algorithm(body.u8(5)));
    case kTagSymEncrypted:
      return seen.has_session_key();
    case kTagMarker:
      return seen.count == 0;
    case kTagSymEncryptedMdc:
      return body.u8(0) == 1 && seen.has_session_key();
    default:
      return true;
  }
}

// Whether the first tags start a message or key the module names "gpg".
// alone: no packet follows the ones seen (the walk ended at a byte that is
// no packet, or at the end of the data).
bool is_known_sequence(const tag_list_t& s, bool alone) {
  const uint8_t* t = s.tags;
  const uint32_t n = s.count < kMaxHeaderPackets ? s.count : kMaxHeaderPackets;
  if (n >= 2 && (t[0] == kTagPkesk || t[0] == kTagSkesk) && (t[1] == kTagSymEncrypted || t[1] == kTagSymEncryptedMdc))
    return true;
  if (n >= 4 && t[0] == kTagSecretKey && t[1] == kTagPrivate61 && t[2] == kTagPrivate61 && t[3] == kTagPrivate61)
    return true;
  // A key (RFC 4880 11.1): the primary key (public or secret), the
  // revocations and direct-key signatures that may follow it (Debian's
  // archive keys carry five direct-key signatures; a key revoked by gpg
  // exports its revocation there), its first user ID and that ID's
  // signature, then what gpg writes next: a trust packet, a further
  // signature or user ID (or picture), a subkey of the primary key's kind,
  // or the next key of a key ring. "gpg --export-secret-keys" writes 5, 13,
  // 2, 7; a key with a second user ID exports as 6, 13, 2, 13. A key with
  // no subkey and one signed user ID (Debian's release keys) may be all.
  if (n < 3 || (t[0] != kTagPublicKey && t[0] != kTagSecretKey)) return false;
  uint32_t i = 1;
  while (i < n && t[i] == kTagSignature && (s.sig_types[i] == kSigDirectKey || s.sig_types[i] == kSigKeyRevocation))
    i++;
  if (i + 1 >= n || t[i] != kTagUserId || t[i + 1] != kTagSignature) return false;
  if (i + 2 == n) return alone && s.count == n;
  const uint8_t next = t[i + 2];
  const uint8_t subkey = t[0] == kTagPublicKey ? kTagPublicSubkey : kTagSecretSubkey;
  return next == kTagTrust || next == kTagSignature || next == kTagUserId || next == kTagUserAttribute ||
         next == subkey || next == t[0];
}

// body: the packet's first body bytes, for a signature's type (the byte
// after the version in version 4, after the hashed length 5 in version 3).
void record_tag(tag_list_t* s, uint8_t tag, byte_view body) {
  if (s->count < kMaxHeaderPackets) {
    s->tags[s->count] = tag;
    if (tag == kTagSignature) s->sig_types[s->count] = body.u8(0) == 4 ? body.u8(1) : body.u8(2);
  }
  s->count++;
}

// Reads the ElGamal second MPI's bit count at off in the kept file.
second_mpi_t read_second_mpi(FILE* stream, uint64_t off, uint64_t limit) {
  second_mpi_t m;
  unsigned char b[2];
  if (off > limit || limit - off < 2 || stream_read_at(stream, off, b, 2) != 2) return m;
  m.known = true;
  m.bits = byte_view(b, 2).be16(0);
  return m;
}

}  // namespace

void final_size_gpg(file_recovery* fr) {
  const uint64_t end = fr->size;
  uint64_t offset = 0;
  uint64_t good_end = 0;  // end of the last packet once the file was a known message or key
  tag_list_t seen;
  bool partial = false;
  bool marker = false;
  for (;;) {
    // The walk reaches the end of the carved data: the file ends there.
    if (offset == end) break;
    if (offset > end) {
      fr->size = good_end;
      return;
    }
    unsigned char probe[kPacketProbe];
    const size_t got = stream_read_at(fr->stream, offset, probe, end - offset < kPacketProbe ? end - offset : kPacketProbe);
    const byte_view v(probe, got);
    if (got == 0) {
      fr->size = good_end;
      return;
    }
    packet_head_t p;
    if (partial) {
      if (!read_new_length(v, 0, &p)) {
        fr->size = good_end;
        return;
      }
    } else {
      if ((v.u8(0) & 0x80) == 0) break;
      if (!read_packet_head(v, &p)) {
        fr->size = good_end;
        return;
      }
      second_mpi_t mpi2;
      if (p.tag == kTagPkesk) {
        const uint64_t m = mpi_bytes(v.from(p.head).be16(10));
        mpi2 = read_second_mpi(fr->stream, offset + p.head + 12 + m, end);
      }
      if (!body_is_valid(p.tag, v.from(p.head), p.length, seen, mpi2)) {
        fr->size = good_end;
        return;
      }
      if (seen.count == 0 && p.tag == kTagMarker) marker = true;
      record_tag(&seen, p.tag, v.from(p.head));
      if (p.indeterminate) {
        // The body runs to the end of the data: the file keeps its size.
        if (seen.count < 2) fr->size = 0;
        return;
      }
    }
    partial = p.partial;
    offset = sat_add64(offset, p.head, p.length);
    if (!partial && seen.count >= 2 && (marker || is_known_sequence(seen, true)) && offset <= end) good_end = offset;
  }
  if (partial || seen.count < 2) {
    fr->size = good_end;
    return;
  }
  fr->size = offset;
}

int header_check_gpg(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (buf_size <= 20) return 0;
  tag_list_t seen;
  uint32_t counted = 0;
  bool partial = false;
  uint64_t offset = 0;
  while (offset < buf_size - 20 && seen.count < kMaxHeaderPackets) {
    const byte_view at = v.from(offset);
    packet_head_t p;
    if (partial) {
      if (!read_new_length(at, 0, &p)) break;
    } else {
      if ((at.u8(0) & 0x80) == 0) break;
      if (!read_packet_head(at, &p)) break;
      second_mpi_t mpi2;
      if (p.tag == kTagPkesk) {
        const uint64_t m = mpi_bytes(at.from(p.head).be16(10));
        // Tested only when its bit count lies in the buffer.
        const uint64_t off = offset + p.head + 12 + m;
        if (offset + p.head + m + 14 < buf_size) {
          mpi2.known = true;
          mpi2.bits = v.be16(off);
        }
      }
      if (!body_is_valid(p.tag, at.from(p.head), p.length, seen, mpi2)) return 0;
      record_tag(&seen, p.tag, at.from(p.head));
      if (p.indeterminate) {
        counted++;
        break;
      }
    }
    partial = p.partial;
    if (!partial) counted++;
    offset = sat_add64(offset, p.head, p.length);
  }
  if (counted < 2) return 0;
  const char* ext = nullptr;
  if (v.equals(0, kMarker, sizeof(kMarker))) {
    ext = "pgp";
  } else if (is_known_sequence(seen, seen.count < kMaxHeaderPackets)) {
    ext = "gpg";
  } else {
    return 0;
  }
  file_recovery_clear(next);
  next->ext = ext;
  next->file_check = final_size_gpg;
  return 1;
}

void register_gpg(format_tally_t* tally) {
  register_magic(0, kPkesk2, header_check_gpg, tally);
  register_magic(0, kSkesk1, header_check_gpg, tally);
  register_magic(0, kSecKey2, header_check_gpg, tally);
  register_magic(0, kPubKey2, header_check_gpg, tally);
  register_magic(0, kSecKey1, header_check_gpg, tally);
  register_magic(0, kPubKey1, header_check_gpg, tally);
  register_magic(0, kMarker, header_check_gpg, tally);
}
