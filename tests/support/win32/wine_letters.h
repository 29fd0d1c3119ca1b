// Drive letters mapped to image files under Wine: a link
// $WINEPREFIX/dosdevices/x:: pointing at an image makes "\\.\X:" open that
// file raw, as a volume or disk would open on Windows. Tests that need it
// derive from WineLetterTest; they are skipped outside Wine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// The Unix path of a Windows path through Wine's own converter; empty when
// not running under Wine.
std::string wine_unix_path_of(const std::string& windows_path);

class WineLetterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Maps letter to the image (a Windows path); returns "\\.\X:".
  std::string MapLetter(char letter, const std::string& image);

  // A folder of the test's own, for its images and the marker files;
  // removed after the letters are unmapped.
  TempDir folder_;

 private:
  std::string prefix_;
  std::vector<std::string> links_;
};
