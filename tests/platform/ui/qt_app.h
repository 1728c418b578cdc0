// The one application object of a UI test program, shared by all its test files (a
// second one may not exist). A QApplication, so widgets can be built. It is destroyed
// when the tests are over rather than at exit: by then Qt's own statics (the input
// devices a synthetic key event registers) may be gone, and the application's
// teardown after them crashes.
#pragma once
#include <QApplication>
#include <gtest/gtest.h>

inline QApplication*& TestAppInstance() {
  static QApplication* app = nullptr;
  return app;
}

inline QApplication& TestApp() {
  struct Environment : ::testing::Environment {
    void TearDown() override {
      delete TestAppInstance();
      TestAppInstance() = nullptr;
    }
  };
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (TestAppInstance() == nullptr) {
    TestAppInstance() = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new Environment);
  }
  return *TestAppInstance();
}
