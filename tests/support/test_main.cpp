#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before any test: a temporary folder of this program's own.
  ProcessTempFolder temp;
  return RUN_ALL_TESTS();
}
