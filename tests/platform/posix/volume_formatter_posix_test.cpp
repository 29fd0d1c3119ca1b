// The native build formats nothing: its formatter says it cannot start and
// knows nothing of volumes in use.
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/volume_formatter.h"

namespace {

class Recorder : public FormatListener {
 public:
  void OnFormatProgress(uint32_t) override { progress++; }
  void OnFormatFailure(FormatFailure why) override { failures.push_back(why); }
  void OnFormatDone(bool) override { done++; }
  int progress = 0, done = 0;
  std::vector<FormatFailure> failures;
};

// Test that a format asked of the native build reports that it cannot start
// and never a result.
TEST(NativeFormatter, CannotStartAndReportsNoResult) {
  VolumeFormatter* f = os_system_volume_formatter();
  FormatRequest request;
  request.root = "E:\\";
  request.fs_name = "FAT32";
  Recorder r;
  f->Format(request, &r);
  EXPECT_EQ(r.failures, std::vector<FormatFailure>{FormatFailure::kCannotStart});
  EXPECT_EQ(r.progress, 0);
  EXPECT_EQ(r.done, 0);
  EXPECT_EQ(f->ProbeVolumeUse('E'), VolumeUse::kUnknown);
  f->Format(request, nullptr);  // no listener: nothing to tell
}

}  // namespace
