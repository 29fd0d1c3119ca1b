// The system formatter's callback packets as the format page hears them.
// Packets are made up in memory: nothing is formatted.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/win32/fmifs_packets.h"

namespace {

// Writes what the listener heard as one line per call.
class Recorder : public FormatListener {
 public:
  void OnFormatProgress(uint32_t percent) override { heard.push_back("progress " + std::to_string(percent)); }
  void OnFormatFailure(FormatFailure why) override {
    heard.push_back("failure " + std::to_string(static_cast<unsigned>(why)));
  }
  void OnFormatDone(bool success) override { heard.push_back(success ? "done ok" : "done failed"); }
  std::vector<std::string> heard;
};

struct Packet {
  int type;
  uint32_t length;  // bytes of the payload handed over
  uint32_t value;   // payload: a ULONG percent or a BOOLEAN
};

std::string Fail(FormatFailure f) { return "failure " + std::to_string(static_cast<unsigned>(f)); }

// Test that a run of packets gives the listener calls of its row.
TEST(FormatterPackets, PacketsBecomeProgressFailuresAndOneResult) {
  struct Case {
    const char* name;
    std::vector<Packet> packets;
    std::vector<std::string> heard;
  } cases[] = {
      {"progress then success", {{0x00, 4, 10}, {0x00, 4, 100}, {0x0B, 1, 1}},
       {"progress 10", "progress 100", "done ok"}},
      {"finished with failure", {{0x00, 4, 50}, {0x0B, 1, 0}}, {"progress 50", "done failed"}},
      {"volume locked", {{0x08, 0, 0}, {0x0B, 1, 0}}, {Fail(FormatFailure::kVolumeLocked), "done failed"}},
      {"access denied", {{0x06, 0, 0}, {0x0B, 1, 0}}, {Fail(FormatFailure::kAccessDenied), "done failed"}},
      {"write protected", {{0x07, 0, 0}}, {Fail(FormatFailure::kWriteProtected)}},
      {"cluster sizes", {{0x10, 0, 0}, {0x11, 0, 0}},
       {Fail(FormatFailure::kClusterSizeTooSmall), Fail(FormatFailure::kClusterSizeTooBig)}},
      {"volume sizes and media", {{0x12, 0, 0}, {0x13, 0, 0}, {0x14, 0, 0}, {0x15, 0, 0}},
       {Fail(FormatFailure::kVolumeTooSmall), Fail(FormatFailure::kVolumeTooBig), Fail(FormatFailure::kNoMedia),
        Fail(FormatFailure::kTooManyBadSectors)}},
      {"incompatible file system or media", {{0x03, 0, 0}, {0x05, 0, 0}},
       {Fail(FormatFailure::kIncompatibleFs), Fail(FormatFailure::kIncompatibleMedia)}},
      {"quick format, io error, label", {{0x09, 0, 0}, {0x0A, 0, 0}, {0x0C, 0, 0}},
       {Fail(FormatFailure::kCannotQuickFormat), Fail(FormatFailure::kIoError), Fail(FormatFailure::kBadLabel)}},
      // Reports, text output, structure progress and unknown packets say
      // nothing the page needs.
      {"information only", {{0x01, 8, 0}, {0x0E, 8, 0}, {0x0F, 4, 3}, {0x0D, 0, 0}, {0x40, 4, 7}}, {}},
      // A finished packet repeated reports one result only.
      {"finished twice", {{0x0B, 1, 1}, {0x0B, 1, 0}}, {"done ok"}},
      // Payloads too short to hold their value.
      {"short percent", {{0x00, 2, 10}}, {}},
      {"short finished", {{0x0B, 0, 1}}, {"done failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    bool done_sent = false;
    for (const Packet& p : c.packets) {
      ULONG payload = p.value;
      fmifs_packet_to_listener(p.type, p.length, &payload, &r, &done_sent);
    }
    EXPECT_EQ(r.heard, c.heard);
  }
  // No payload at all is no progress and no success.
  Recorder r;
  bool done_sent = false;
  fmifs_packet_to_listener(0x00, 4, nullptr, &r, &done_sent);
  fmifs_packet_to_listener(0x0B, 1, nullptr, &r, &done_sent);
  EXPECT_EQ(r.heard, std::vector<std::string>{"done failed"});
}

}  // namespace
