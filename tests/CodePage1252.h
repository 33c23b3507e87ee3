#pragma once
// A test fixture that runs under Windows-1252, the code page Korvesta's
// texts are in, and gives the process its own code page back afterwards.

#include <gtest/gtest.h>

#include "util/CodePage.h"

namespace kv::test {

class TCodePage1252Test : public ::testing::Test {
 protected:
  void SetUp() override {
    Saved = ProcessCodePage();
    SetProcessCodePage(CP_WINDOWS_1252);
  }
  void TearDown() override { SetProcessCodePage(Saved); }

 private:
  int Saved = CP_WINDOWS_1252;
};

}  // namespace kv::test
