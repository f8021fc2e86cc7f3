// The window tests share one application object, the program's own, so the
// failure net of TApplication is under test too.
#include <gtest/gtest.h>

#include "ui/TApplication.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zindrel::TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
