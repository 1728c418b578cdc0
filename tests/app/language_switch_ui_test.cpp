// The program's windows over the simulated modem: however the language becomes Czech
// (the settings at start, the tray icon's menu, the dialog's chooser), a Czech line of
// the send file reaches the modem and the log with all its letters, and the
// container, the SMS conversion and the log share the language's code page.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "app/config_dialog_qt.h"
#include "app/form_main.h"
#include "app/gateway_windows_qt.h"
#include "app/main_window_qt.h"
#include "language/language.h"
#include "platform/os/temp_dir.h"
#include "sim/sim_modem.h"
#include "sms/gsm_alphabet.h"
#include "ui/qt_app.h"
#include "ui/qt_event_loop.h"

namespace {

constexpr int kCzech = 0x0405;
constexpr const char* kLine = "Příliš červený";
// The line as a restart in Czech sends it: the 7-bit tables carry the letters GSM
// lacks as base letters, and the code page's 'ř' as the GSM 'Ø'.
constexpr const char* kOnAir = "PrØlis cerveny";

enum class Road { Settings, TrayMenu, DialogChooser };

struct SwitchCase {
  const char* Name;
  Road How;
};

class LanguageSwitch : public ::testing::TestWithParam<SwitchCase> {
 protected:
  void SetUp() override {
    TestApp();
    setenv("ZEL_REGISTRY_FILE", (dir / "registry").c_str(), 1);
    const std::string port = sim.Start();
    sim.SetBaud(0);
    const bool czechAtStart = GetParam().How == Road::Settings;
    std::ofstream(dir / "configuration.xml")
        << "<?xml version=\"1.0\"?>\r\n<Configuration>\r\n  <Config>\r\n    <modem_port>" << port
        << "</modem_port>\r\n    <modem_port_speed>115200</modem_port_speed>\r\n    <modem_pin>1234</modem_pin>\r\n"
        << "    <ToutAfterMsg>200</ToutAfterMsg>\r\n    <dontRequireConfirm>1</dontRequireConfirm>\r\n"
        << "  </Config>\r\n  <Options>\r\n    <Language>" << (czechAtStart ? "0x0405" : "0x0809")
        << "</Language>\r\n  </Options>\r\n</Configuration>\r\n";
    loop = std::make_unique<ui::QtEventLoop>();
    windows = std::make_unique<TGatewayWindows>(dir.Path() + "/");
    windows->Start(false);
  }
  void TearDown() override {
    windows.reset();
    loop.reset();
    sim.Stop();
    SetSmsAnsiCodePage(1250);
    unsetenv("ZEL_REGISTRY_FILE");
  }

  int IndexOf(int id) {
    VZelLanguage& lang = *windows->Container().VZelLanguage1;
    for (std::size_t i = 0; i < lang.Languages().size(); ++i)
      if (lang.Languages()[i].Record->LanguageId == id) return static_cast<int>(i);
    return -1;
  }
  // Runs the program's loop until Done holds (false after a generous minute).
  static bool Until(const std::function<bool()>& Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
  }
  std::string Read(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  TempDir dir;
  sim::SimModem sim;
  std::unique_ptr<ui::QtEventLoop> loop;
  std::unique_ptr<TGatewayWindows> windows;
};

TEST_P(LanguageSwitch, ACzechLineGoesOutWithAllItsLetters) {
  const int czech = IndexOf(kCzech);
  ASSERT_GE(czech, 0);
  switch (GetParam().How) {
    case Road::Settings: break;
    case Road::TrayMenu: {
      QMenu* menu = windows->Main().PopupTrayLanguage->menu();
      ASSERT_NE(menu, nullptr);
      menu->actions().at(czech)->trigger();
      break;
    }
    case Road::DialogChooser: emit windows->Dialog().ComboBox1->activated(czech); break;
  }
  TFormMain& form = windows->Container();
  ASSERT_EQ(form.VZelLanguage1->GetLanguageId(), kCzech);
  EXPECT_EQ(form.Context().CodePage, 1250u);
  EXPECT_EQ(SmsAnsiCodePage(), 1250u);

  std::ofstream(dir / "send.xml", std::ios::binary | std::ios::app)
      << "PHONE=\"+420600111222\" TEXT=\"" << kLine << "\"\r\n";
  ASSERT_TRUE(Until([&] { return !sim.Sent().empty(); }));
  const auto sent = sim.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].submit.text, kOnAir);
  ASSERT_TRUE(Until([&] { return Read("log.txt").find("+420600111222") != std::string::npos; }));
  EXPECT_NE(Read("log.txt").find(kLine), std::string::npos) << Read("log.txt");
}

INSTANTIATE_TEST_SUITE_P(Roads, LanguageSwitch,
                         ::testing::Values(SwitchCase{"CzechInTheSettings", Road::Settings},
                                           SwitchCase{"TrayMenu", Road::TrayMenu},
                                           SwitchCase{"DialogChooser", Road::DialogChooser}),
                         [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.Name); });

}  // namespace
