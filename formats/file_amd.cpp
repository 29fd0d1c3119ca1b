// AlphaCAM files: drawings and templates ("Licom-APS File V"), tools and
// tool templates ("Licom-APS Tool File V"). The version after the "V" tells
// a template from a drawing; the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const char kAmdSignature[] = "Licom-APS File V";
const char kAmdToolSignature[] = "Licom-APS Tool File ";
// The version text after "V": 1.19 marks a drawing template (atd), 1.08 a
// tool template (att).
constexpr uint64_t kOffDrawingVersion = 16;
constexpr uint64_t kOffToolVersion = 21;

}  // namespace

int header_check_amd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const bool template_file = v.equals_text(kOffDrawingVersion, "1.19");
  file_recovery_clear(next);
  next->ext = template_file ? "atd" : "amd";
  return 1;
}

int header_check_amd_tool(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const bool template_file = v.equals_text(kOffToolVersion, "1.08");
  file_recovery_clear(next);
  next->ext = template_file ? "att" : "amt";
  return 1;
}

void register_amd(format_tally_t* tally) {
  register_magic(0, kAmdSignature, header_check_amd, tally);
  register_magic(0, kAmdToolSignature, header_check_amd_tool, tally);
}
