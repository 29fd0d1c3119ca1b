// Reads members of a zip archive held in memory (the skin archive). Only
// what the skin needs: stored and deflate members, no encryption, no zip64.
// Every offset and size read from the archive is checked against the buffer
// before use, and each member's CRC-32 is verified after inflating, so a
// truncated or corrupted archive is refused instead of read past its end.
// Not thread-safe for concurrent Open; Read is const and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ZipArchive {
 public:
  // The archive does not copy the bytes: data must outlive the object.
  // Returns false, and holds no members, when the central directory is
  // missing or inconsistent.
  bool Open(const uint8_t* data, size_t size);

  size_t MemberCount() const { return members_.size(); }
  std::vector<std::string> Names() const;
  bool Contains(const std::string& name) const;

  // Inflates one member into out; false when it is absent, uses a method
  // other than stored or deflate, is encrypted, or fails its CRC.
  bool Read(const std::string& name, std::vector<uint8_t>* out) const;

  struct Member {
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
  };
  const std::vector<Member>& Members() const { return members_; }

 private:
  const uint8_t* data_ = nullptr;  // not owned
  size_t size_ = 0;
  std::vector<Member> members_;
};
