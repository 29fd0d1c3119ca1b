// The skin archive as the program carries it: resource "ZIPRES" 129.
#include <gtest/gtest.h>

#include <windows.h>

#include "resources/resource_ids.h"
#include "tests/resources/skin_checks.h"

namespace {

// Test that the program's own module carries the skin as resource type
// "ZIPRES", id 129, and that it reads back complete through the zip reader.
TEST(EmbeddedSkin, ResourceReadsBackComplete) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(IDR_SKIN_ZIP), L"ZIPRES");
  ASSERT_TRUE(res);
  HGLOBAL loaded = LoadResource(module, res);
  ASSERT_TRUE(loaded);
  const DWORD size = SizeofResource(module, res);
  ASSERT_GT(size, 0u);
  const uint8_t* data = static_cast<const uint8_t*>(LockResource(loaded));
  ASSERT_TRUE(data);
  // The program copies the resource to the heap before reading it.
  std::vector<uint8_t> copy(data, data + size);
  skin_checks::CheckSkinArchive(copy.data(), copy.size());

  // Carried in the Chinese (PRC) language slot, found by its explicit id.
  EXPECT_TRUE(FindResourceExW(module, L"ZIPRES", MAKEINTRESOURCEW(IDR_SKIN_ZIP), 2052));
}

}  // namespace
