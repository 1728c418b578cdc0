// The one application object of a UI test program, shared by all its test files (a
// second one may not exist). A QApplication, so widgets can be built. It is deleted
// when the tests end, before the program's static data goes: a QApplication left to
// the static destructors outlives Qt's own data (a crash at exit once a window was
// shown), and one never deleted leaks the font configuration.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

inline QApplication*& TestAppPointer() {
  static QApplication* app = nullptr;
  return app;
}

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  QApplication*& app = TestAppPointer();
  if (!app) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // ctest sets it; a program run by hand too
    app = new QApplication(argc, argv);
    struct DeleteApp : ::testing::Environment {
      void TearDown() override {
        delete TestAppPointer();
        TestAppPointer() = nullptr;
      }
    };
    ::testing::AddGlobalTestEnvironment(new DeleteApp);
  }
  return *app;
}
