#include <windows.h>
#include <winioctl.h>

#include <mutex>
#include <string>

#include "platform/os/volume_formatter.h"
#include "platform/os/win32/fmifs_packets.h"
#include "platform/os/win32/wide.h"

namespace {

// FormatEx of fmifs.dll: (root, media type, file-system name, label, quick,
// cluster size, callback). It runs on the calling thread and reports
// through the callback, which answers TRUE to let it go on.
using FmifsCallback = BOOLEAN(WINAPI*)(int packet, DWORD length, void* info);
using FormatExFn = void(WINAPI*)(wchar_t* root, DWORD media, wchar_t* fs_name, wchar_t* label, BOOL quick,
                                 DWORD cluster_size, FmifsCallback callback);

// Packet numbers of the callback (the library's FMIFS_PACKET_TYPE).
enum FmifsPacket : int {
  kPacketPercent = 0x00,          // ULONG percent completed
  kPacketIncompatibleFs = 0x03,
  kPacketIncompatibleMedia = 0x05,
  kPacketAccessDenied = 0x06,
  kPacketWriteProtected = 0x07,
  kPacketCantLock = 0x08,
  kPacketCantQuickFormat = 0x09,
  kPacketIoError = 0x0A,
  kPacketFinished = 0x0B,         // BOOLEAN success
  kPacketBadLabel = 0x0C,
  kPacketClusterTooSmall = 0x10,
  kPacketClusterTooBig = 0x11,
  kPacketVolumeTooSmall = 0x12,
  kPacketVolumeTooBig = 0x13,
  kPacketNoMedia = 0x14,
  kPacketTooManyBadSectors = 0x15,
};

struct PacketFailure {
  int packet;
  FormatFailure failure;
};

constexpr PacketFailure kPacketFailures[] = {
    {kPacketIncompatibleFs, FormatFailure::kIncompatibleFs},
    {kPacketIncompatibleMedia, FormatFailure::kIncompatibleMedia},
    {kPacketAccessDenied, FormatFailure::kAccessDenied},
    {kPacketWriteProtected, FormatFailure::kWriteProtected},
    {kPacketCantLock, FormatFailure::kVolumeLocked},
    {kPacketCantQuickFormat, FormatFailure::kCannotQuickFormat},
    {kPacketIoError, FormatFailure::kIoError},
    {kPacketBadLabel, FormatFailure::kBadLabel},
    {kPacketClusterTooSmall, FormatFailure::kClusterSizeTooSmall},
    {kPacketClusterTooBig, FormatFailure::kClusterSizeTooBig},
    {kPacketVolumeTooSmall, FormatFailure::kVolumeTooSmall},
    {kPacketVolumeTooBig, FormatFailure::kVolumeTooBig},
    {kPacketNoMedia, FormatFailure::kNoMedia},
    {kPacketTooManyBadSectors, FormatFailure::kTooManyBadSectors},
};

// The callback carries no context: one format runs at a time, and its
// listener is kept here for the callback.
std::mutex g_formatMutex;
FormatListener* g_listener = nullptr;
bool g_doneSent = false;

BOOLEAN WINAPI FormatCallback(int packet, DWORD length, void* info) {
  if (g_listener) fmifs_packet_to_listener(packet, length, info, g_listener, &g_doneSent);
  // The formatter is never asked to stop half-way: a volume left
  // half-formatted is worse than one that is finished.
  return TRUE;
}

class SystemFormatter : public VolumeFormatter {
 public:
  VolumeUse ProbeVolumeUse(char letter) override {
    char name[8] = "\\\\.\\A:";
    name[4] = letter;
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return VolumeUse::kFree;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? VolumeUse::kInUse : VolumeUse::kUnknown;
  }

  void Format(const FormatRequest& request, FormatListener* listener) override {
    std::lock_guard<std::mutex> hold(g_formatMutex);
    // From the system folder only, never from wherever the search path
    // would find a library of that name.
    wchar_t dir[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    HMODULE lib = nullptr;
    if (n > 0 && n < MAX_PATH) lib = LoadLibraryW((std::wstring(dir, n) + L"\\fmifs.dll").c_str());
    auto format_ex = lib ? reinterpret_cast<FormatExFn>(reinterpret_cast<void*>(GetProcAddress(lib, "FormatEx")))
                         : nullptr;
    if (!format_ex) {
      if (lib) FreeLibrary(lib);
      if (listener) listener->OnFormatFailure(FormatFailure::kCannotStart);
      return;
    }
    std::wstring root = utf8_to_wide(request.root);
    std::wstring fs = utf8_to_wide(request.fs_name);
    std::wstring label = utf8_to_wide(request.label);
    const DWORD media = GetDriveTypeW(root.c_str()) == DRIVE_REMOVABLE ? RemovableMedia : FixedMedia;
    g_listener = listener;
    g_doneSent = false;
    format_ex(&root[0], media, &fs[0], &label[0], request.quick ? TRUE : FALSE, request.cluster_size, FormatCallback);
    g_listener = nullptr;
    FreeLibrary(lib);
  }
};

}  // namespace

void fmifs_packet_to_listener(int packet, uint32_t length, const void* info, FormatListener* listener,
                              bool* done_sent) {
  if (packet == kPacketPercent) {
    if (info && length >= sizeof(ULONG)) listener->OnFormatProgress(*static_cast<const ULONG*>(info));
    return;
  }
  if (packet == kPacketFinished) {
    const bool ok = info && length >= sizeof(BOOLEAN) && *static_cast<const BOOLEAN*>(info) != 0;
    // One result per format, whatever the formatter repeats.
    if (!*done_sent) listener->OnFormatDone(ok);
    *done_sent = true;
    return;
  }
  for (const PacketFailure& f : kPacketFailures)
    if (f.packet == packet) listener->OnFormatFailure(f.failure);
  // Everything else (reports, text, structure progress) is information.
}

VolumeFormatter* os_system_volume_formatter() {
  static SystemFormatter formatter;
  return &formatter;
}
