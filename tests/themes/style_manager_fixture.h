// The fixture of the style manager's tests: the project's visual-styles library with
// the program's switch on, and a manager with services of its own, both gone (and the
// library released) when the test ends.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>

#include "ui/qt_app.h"
#include "themes/theme_binding.h"
#include "themes/visual_style_manager.h"
#include "themes/visual_style_services.h"

class StyleManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    themes::SetThemeLibraryFileForTests("");
    SetStyles(true);
  }
  void TearDown() override {
    manager.reset();
    services.reset();
    QCoreApplication::sendPostedEvents();
    unsetenv("ZEL_VISUAL_STYLES");
    EXPECT_FALSE(themes::ThemeLibraryLoaded());
  }
  // The library reads the switch itself, from the environment.
  void SetStyles(bool On) {
    if (On) setenv("ZEL_VISUAL_STYLES", "1", 1);
    else unsetenv("ZEL_VISUAL_STYLES");
  }
  void StartManager() {
    services = std::make_unique<themes::TVisualStyleServices>(nullptr);
    manager = std::make_unique<themes::TVisualStyleManager>(nullptr, services.get());
  }

  std::unique_ptr<themes::TVisualStyleServices> services;
  std::unique_ptr<themes::TVisualStyleManager> manager;
};
