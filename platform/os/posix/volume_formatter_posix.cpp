#include "platform/os/volume_formatter.h"

namespace {

// The native build formats nothing: the program that formats is the
// Windows one.
class NoFormatter : public VolumeFormatter {
 public:
  VolumeUse ProbeVolumeUse(char) override { return VolumeUse::kUnknown; }
  void Format(const FormatRequest&, FormatListener* listener) override {
    if (listener) listener->OnFormatFailure(FormatFailure::kCannotStart);
  }
};

}  // namespace

VolumeFormatter* os_system_volume_formatter() {
  static NoFormatter formatter;
  return &formatter;
}
