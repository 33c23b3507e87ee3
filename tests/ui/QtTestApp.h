#pragma once
// One QApplication for a whole widget test program, made before the first
// test runs and kept until the program ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace kv::test {

class TQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Widget tests draw off screen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kv-widget-test";
    static char* argv[] = {name, nullptr};
    App = std::make_unique<QApplication>(argc, argv);
  }
  // Gone before static destruction begins, while Qt can still tear down.
  void TearDown() override { App.reset(); }

 private:
  std::unique_ptr<QApplication> App;
};

inline ::testing::Environment* const QtEnvironment =
    ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// Runs what is posted until nothing more is waiting.
inline void RunPostedEvents() {
  for (int round = 0; round < 10; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

}  // namespace kv::test
