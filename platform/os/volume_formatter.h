// The system's volume formatter behind an interface of our own, so the
// format page never calls the operating system directly and a test can put
// a recording fake in its place (a test must never format a real volume).
//
// On Windows the formatter is the file-system utility library's FormatEx,
// loaded at run time; it runs on the calling thread and reports what it
// does through a callback, which the implementation turns into the
// listener calls below. Elsewhere nothing can be formatted.
//
// Threads: Format blocks its caller until the formatter has ended; run it on
// a worker, never on the user-interface thread. The listener is called on
// the thread that called Format.
#pragma once

#include <cstdint>
#include <string>

// Why the formatter gave up (reported before its final "done").
enum class FormatFailure : uint32_t {
  kCannotStart,           // the formatter could not be loaded or started
  kAccessDenied,          // the caller lacks the rights
  kIncompatibleFs,        // the file system cannot be made on this volume
  kIncompatibleMedia,
  kWriteProtected,
  kVolumeLocked,          // another program keeps the volume open
  kCannotQuickFormat,
  kIoError,
  kBadLabel,
  kClusterSizeTooSmall,
  kClusterSizeTooBig,
  kVolumeTooSmall,
  kVolumeTooBig,
  kNoMedia,
  kTooManyBadSectors,
};

// What one format asks for.
struct FormatRequest {
  std::string root;           // "E:\\"
  std::string fs_name;        // "FAT32", "exFAT", "NTFS" ...
  uint32_t cluster_size = 0;  // bytes; 0 lets the system choose
  bool quick = true;
  std::string label;          // new volume label, empty for none
};

// Receives the formatter's messages in the order it sends them: progress
// any number of times, failures, then exactly one OnFormatDone when the
// formatter ended with a result (none when it could not start).
class FormatListener {
 public:
  virtual ~FormatListener() = default;
  virtual void OnFormatProgress(uint32_t percent) = 0;
  virtual void OnFormatFailure(FormatFailure why) = 0;
  virtual void OnFormatDone(bool success) = 0;
};

// Whether another program holds a volume open.
enum class VolumeUse : uint32_t {
  kFree,
  kInUse,    // opening it for writing, sharing reads only, was refused
  kUnknown,  // it could not be opened for another reason
};

class VolumeFormatter {
 public:
  virtual ~VolumeFormatter() = default;
  // Opens the volume for reading and writing, sharing only reads, and
  // closes it again at once: nothing is written.
  virtual VolumeUse ProbeVolumeUse(char letter) = 0;
  // Formats the volume and returns when the formatter has ended.
  virtual void Format(const FormatRequest& request, FormatListener* listener) = 0;
};

// The formatter in use: the system's unless a test installed another. The
// installed object must outlive its installation; null restores the
// system's.
VolumeFormatter* os_volume_formatter();
void os_set_volume_formatter(VolumeFormatter* formatter);

// The system's own formatter (defined per platform).
VolumeFormatter* os_system_volume_formatter();
