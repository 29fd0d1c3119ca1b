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

// A file by its device and inode numbers.
struct FileId {
  uint64_t dev;
  uint64_t ino;
};

// The block devices that device number dev rests on: itself, the whole disk
// of a partition, the devices a mapped device (LVM, dm-crypt, md) is built
// from, and the device holding a loop device's file, recursively, as the
// sysfs tree tells. The files behind loop devices on the way are added to
// *backing_files when given.
std::vector<uint64_t> BlockDeviceStack(uint64_t dev, std::vector<FileId>* backing_files = nullptr);
