// The formatter switch: a test's formatter replaces the system's while it
// is installed, and removing it brings the system's back.
#include <gtest/gtest.h>

#include "platform/os/volume_formatter.h"

namespace {

class CountingFormatter : public VolumeFormatter {
 public:
  VolumeUse ProbeVolumeUse(char) override { return VolumeUse::kInUse; }
  void Format(const FormatRequest& request, FormatListener*) override {
    formats++;
    last_root = request.root;
  }
  int formats = 0;
  std::string last_root;
};

// Test that the installed formatter is the one called, and that removing it
// restores the system's.
TEST(VolumeFormatterSwitch, InstalledFormatterReplacesTheSystemsUntilRemoved) {
  VolumeFormatter* system = os_volume_formatter();
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system, os_system_volume_formatter());
  CountingFormatter fake;
  os_set_volume_formatter(&fake);
  EXPECT_EQ(os_volume_formatter(), &fake);
  FormatRequest request;
  request.root = "Q:\\";
  os_volume_formatter()->Format(request, nullptr);
  EXPECT_EQ(fake.formats, 1);
  EXPECT_EQ(fake.last_root, "Q:\\");
  EXPECT_EQ(os_volume_formatter()->ProbeVolumeUse('Q'), VolumeUse::kInUse);
  os_set_volume_formatter(nullptr);
  EXPECT_EQ(os_volume_formatter(), system);
}

}  // namespace
