// The Linux side of the work-folder test (work_device.h): which block
// devices a device rests on, read from the kernel's block-device tree.
// Any thread; the tree's root is set only by tests, before they ask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the block-device tree of the system is read (the kernel's /sys); a
// test points it at a tree of its own.
void SetSysfsRootForTest(const std::string& root);

// The block devices that device number dev rests on: itself, the whole disk
// of a partition, and the devices a mapped device (LVM, dm-crypt, md) is
// built from, recursively, as the sysfs tree tells.
std::vector<uint64_t> BlockDeviceStack(uint64_t dev);
