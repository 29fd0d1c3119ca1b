// The process-wide format list as a whole: its size, what is on by default,
// the groups and that every registrable descriptor has exactly one row.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "engine/carve/registry.h"
#include "formats/formats.h"

namespace {

size_t RowCount() {
  size_t n = 0;
  while (format_enable_list[n].descriptor != nullptr) n++;
  return n;
}

TEST(FormatList, HoldsEveryRegistrableDescriptorOnceInCatalogueOrder) {
  ASSERT_EQ(RowCount(), 328u);
  EXPECT_EQ(format_enable_list[0].descriptor, &format_custom);
  std::set<const format_descriptor_t*> seen;
  for (size_t i = 0; i < RowCount(); i++) {
    const format_descriptor_t* d = format_enable_list[i].descriptor;
    EXPECT_TRUE(seen.insert(d).second) << "twice: " << d->ext << " " << d->format_name;
    // The catalogue table lists the same descriptors in the same order.
    EXPECT_EQ(d, format_descriptors_all[i]) << "row " << i;
    // The starting flag agrees with the descriptor.
    EXPECT_EQ(format_enable_list[i].enabled, d->on_by_default) << d->ext;
  }
  // Text without a recognisable start and MFT records have no row.
  EXPECT_EQ(seen.count(&format_txt), 0u);
  EXPECT_EQ(seen.count(&format_mft), 0u);
}

TEST(FormatList, OnByDefaultAndGroupsAsShipped) {
  size_t on = 0;
  std::set<std::string> off;
  std::map<uint32_t, size_t> groups;
  for (size_t i = 0; i < RowCount(); i++) {
    const format_descriptor_t* d = format_enable_list[i].descriptor;
    if (d->on_by_default) on++;
    else off.insert(std::string(d->ext) + "|" + d->format_name);
    groups[d->type_group]++;
  }
  EXPECT_EQ(on, 316u);
  const std::set<std::string> expected_off = {
      "dbf|DBase 3, prone to false positive",
      "dsc|Nikon dsc",
      "dta|SPSS",
      "ext|ext2/ext3/ext4 Filesystem",
      "fat|FAT",
      "fds|fwNES Disk Image (with header)",
      "gsm|Group Speciale Mobile GSM 06/*.10",
      "http|HTTP Cache",
      "mov/mdat|Recover mdat atom as a separate file",
      "msa|Mensura",
      "nes|iNES/iNES 2/*.0 ROM image",
      "ts|MPEG transport stream (TS)",
  };
  EXPECT_EQ(off, expected_off);
  EXPECT_EQ(groups[GROUP_VIDEO], 11u);
  EXPECT_EQ(groups[GROUP_PICTURE], 37u);
  EXPECT_EQ(groups[GROUP_MUSIC], 13u);
  EXPECT_EQ(groups[GROUP_OTHER], 267u);
}

// The built picture and video modules are reachable from the list: a run
// registers them (a module left out of the list would never carve a file).
TEST(FormatList, BuiltModulesAreRegistered) {
  const format_descriptor_t* built[] = {&format_jpg, &format_mov, &format_tif, &format_riff, &format_orf, &format_rw2};
  for (const format_descriptor_t* d : built) {
    bool found = false;
    for (size_t i = 0; i < RowCount(); i++)
      if (format_enable_list[i].descriptor == d) found = format_enable_list[i].enabled && d->register_fn != nullptr;
    EXPECT_TRUE(found) << d->ext;
  }
}

}  // namespace
