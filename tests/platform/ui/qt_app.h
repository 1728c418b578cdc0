// The one application object of a UI test program, shared by all its test files (a
// second one may not exist). A QApplication, so widgets can be built.
#pragma once
#include <QApplication>

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}
