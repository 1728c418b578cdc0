// Serial port settings without a device: the configuration string, port names,
// the port list and the configuration-dialog seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/virtual_event_loop.h"
#include "serial/serial_port.h"

namespace {

// A closed port that never opens by itself (AutoReconnect off), as construction
// code builds it.
class ClosedPort : public ::testing::Test {
 protected:
  // AutoReconnect is switched off inside the BeginLoading/Loaded bracket, so the fixture's port
  // starts closed and each test decides for itself when an open is tried.
  ClosedPort() {
    port.BeginLoading();
    port.SetAutoReconnect(false);
    port.Loaded();
  }
  // Members are built in declaration order, so the virtual loop exists before the port and
  // outlives it; tests run deferred work with loop.Advance.
  os::VirtualEventLoop loop;
  TRYZComm32 port;
};

TEST_F(ClosedPort, DefaultConfigurationString) {
  // The seven quoted fields are the port name, baud rate, data bits, stop bits, parity, two n/flag
  // pairs and five time-out numbers.
  EXPECT_EQ(port.GetConfigAsString(), R"("COM1","19200","8","1","None","1/1 1/1","10 0 0 0 0")");
}

// The text fed to SetConfigAsString and the exact text GetConfigAsString must then return.
struct ConfigCase {
  const char* input;
  const char* expected;
};

class ConfigString : public ClosedPort, public ::testing::WithParamInterface<ConfigCase> {};

// Each case starts from a fresh fixture's defaults, so every field the input leaves out or cannot
// read keeps its default.
TEST_P(ConfigString, ParsesFieldByFieldAndIgnoresWhatItCannotRead) {
  port.SetConfigAsString(GetParam().input);
  EXPECT_EQ(port.GetConfigAsString(), GetParam().expected);
  // Feeding the output back changes nothing.
  port.SetConfigAsString(port.GetConfigAsString());
  EXPECT_EQ(port.GetConfigAsString(), GetParam().expected);
}

// Traced from the cases: "*" or an empty name keeps COM1, and "x", "1000", "9" and lowercase
// "even" leave 19200, 8 and None. "5/0 2/false" becomes "1/0 2/0", "1/maybe 0/TRUE" becomes "1/1
// 0/1", and unreadable time-outs become 0 in place, so "20 x 5y 7 8" gives "20 0 0 7 8".
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigString,
    ::testing::Values(
        ConfigCase{R"("ttyUSB0")", R"("ttyUSB0","19200","8","1","None","1/1 1/1","10 0 0 0 0")"},
        ConfigCase{R"("*","1000")", R"("COM1","19200","8","1","None","1/1 1/1","10 0 0 0 0")"},
        ConfigCase{R"("","460800","7","2","Even")", R"("COM1","460800","7","2","Even","1/1 1/1","10 0 0 0 0")"},
        ConfigCase{R"("*","x","9","1.5","even")", R"("COM1","19200","8","1.5","None","1/1 1/1","10 0 0 0 0")"},
        ConfigCase{R"("*","","","","","2/0 3/1")", R"("COM1","19200","8","1","None","2/0 3/1","10 0 0 0 0")"},
        ConfigCase{R"("*","","","","","5/0 2/false")", R"("COM1","19200","8","1","None","1/0 2/0","10 0 0 0 0")"},
        ConfigCase{R"("*","","","","","1/maybe 0/TRUE")", R"("COM1","19200","8","1","None","1/1 0/1","10 0 0 0 0")"},
        ConfigCase{R"("*","","","","","","20 x 5y 7 8")", R"("COM1","19200","8","1","None","1/1 1/1","20 0 0 7 8")"},
        ConfigCase{R"("/dev/pts/9","115200","8","1","Odd","0/1 2/1","1 2 3 4 5")",
                   R"("/dev/pts/9","115200","8","1","Odd","0/1 2/1","1 2 3 4 5")"}));

TEST_F(ClosedPort, ConfigurationStringOnAClosedPortWithAutoReconnectTriesToOpen) {
  // Records every state the port reports, in order.
  std::vector<TCommState> states;
  port.SetOnStateChange([&](TObject*, TCommState s) { states.push_back(s); });
  // Advance(1) runs one loop step, so the reaction to the previous call has happened before the
  // next one.
  loop.Advance(1);
  port.SetAutoReconnect(false);
  port.SetConfigAsString(R"("/nonexistent/serial-port")");
  loop.Advance(1);
  EXPECT_FALSE(port.IsOpen());
  port.SetAutoReconnect(true);  // a named, closed port is opened: it fails
  loop.Advance(1);
  EXPECT_EQ(port.GetState(), commStateFailed);
  port.SetConfigAsString(port.GetConfigAsString());  // nothing changed: opens again, fails again
  loop.Advance(1);
  // Only two entries: the second failed open after an unchanged configuration adds none, because
  // the state is already Failed.
  EXPECT_EQ(states, (std::vector<TCommState>{commStateClosed, commStateFailed}));
}

// A negative time-out is out of range: the parse stops there with a range error, what
// it stored before stays, and a closed port is not opened (nor an open one reopened).
TEST_F(ClosedPort, NegativeTimeoutRaisesKeepsWhatWasStoredAndDoesNotReopen) {
  std::vector<TCommState> states;
  port.SetOnStateChange([&](TObject*, TCommState s) { states.push_back(s); });
  port.SetAutoReconnect(true);
  loop.Advance(1);
  port.SetConfigAsString(R"("/nonexistent/serial-port")");
  loop.Advance(1);
  // Clearing the states here means only changes caused by the throwing call are checked.
  states.clear();
  EXPECT_THROW(port.SetConfigAsString(R"("*","57600","","","Odd","","20 30 -1 40 50")"), std::range_error);
  loop.Advance(1);
  EXPECT_TRUE(states.empty());
  // Trace: "*" keeps the name, 57600 and Odd are stored, empty fields keep 8 and 1/1 1/1, and the
  // time-outs 20 and 30 are stored before -1 stops the parse, leaving the rest at 0.
  EXPECT_EQ(port.GetConfigAsString(), R"("/nonexistent/serial-port","57600","8","1","Odd","1/1 1/1","20 30 0 0 0")");
}

TEST(SerialPortNames, DevicePathOfAPortName) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM1", "/dev/ttyS0"},     {"com12", "/dev/ttyS11"},      {"COM0", "/dev/COM0"},
      {"COMx", "/dev/COMx"},      {"ttyUSB0", "/dev/ttyUSB0"},   {"/dev/pts/3", "/dev/pts/3"},
      {"./fake/tty", "./fake/tty"}, {"COM99999999999", "/dev/COM99999999999"},
  };
  // From the cases: COMn with n of 1 or more maps to /dev/ttyS(n-1), in any case. COM0, a
  // non-digit suffix or an oversized number gets "/dev/" prepended, as any other bare name does,
  // and a name containing a slash is used as it is.
  for (const auto& [name, path] : cases) EXPECT_EQ(TRYZComm32::DevicePath(name), path) << name;
}

TEST_F(ClosedPort, NothingButATtyIsOpenedAndNothingIsCreated) {
  // The process id in the name keeps test runs in separate processes apart.
  auto dir = std::filesystem::temp_directory_path() / ("serial-names-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string regular = (dir / "regular").string();
  std::ofstream(regular) << "keep";
  std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string missing = (dir / "missing").string();
  // The candidates are a regular file, a FIFO, a missing path, a character device that is not a
  // tty, and a directory; each must fail with state Failed.
  for (const std::string& name : {regular, fifo, missing, std::string("/dev/null"), dir.string()}) {
    port.SetCommPort(name);
    EXPECT_FALSE(port.Open()) << name;
    EXPECT_EQ(port.GetState(), commStateFailed) << name;
  }
  // A failed open must not create the missing path, nor truncate the regular file.
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::ifstream in(regular);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
  std::filesystem::remove_all(dir);
}

// Records the items and counts SetItems calls, so the test can tell when an equal list was left
// alone.
class FakeCombo : public TPortComboBox {
 public:
  std::vector<std::string> items;
  std::string text;
  bool focused = false;
  int setItemsCalls = 0;
  std::vector<std::string> Items() const override { return items; }
  void SetItems(const std::vector<std::string>& Items) override {
    items = Items;
    ++setItemsCalls;
  }
  std::string Text() const override { return text; }
  bool Focused() const override { return focused; }
  // Like a drop-down list: only an existing item can be selected; otherwise the text is kept and
  // false is returned.
  bool SelectText(const std::string& Text) override {
    for (const auto& i : items)
      if (i == Text) {
        text = i;
        return true;
      }
    return false;
  }
};

TEST_F(ClosedPort, PortListShowsSerialDevicesAndTheCurrentPort) {
  auto root = std::filesystem::temp_directory_path() / ("serial-tree-" + std::to_string(getpid()));
  auto cls = root / "class";
  auto dev = root / "dev";
  // A fake class tree: entries with a device subdirectory are listed, tty0 without one is not, and
  // ttyS3's regular file under dev keeps it out.
  for (const char* withDevice : {"ttyUSB0", "ttyACM0", "ttyS3"}) std::filesystem::create_directories(cls / withDevice / "device");
  std::filesystem::create_directories(cls / "tty0");   // a virtual console: no device
  std::filesystem::create_directories(dev);
  std::ofstream(dev / "ttyS3") << "";                  // not a UART: left out
  TRYZComm32::SetPortListRoot(cls.string(), dev.string());

  FakeCombo combo;
  combo.text = "COM1";
  EXPECT_FALSE(port.FillPortList(nullptr));
  EXPECT_TRUE(port.FillPortList(&combo));
  // The current port name COM1 heads the list, although no device of that name exists in the tree.
  EXPECT_EQ(combo.items, (std::vector<std::string>{"COM1", "ttyACM0", "ttyUSB0"}));
  EXPECT_EQ(combo.text, "COM1");
  EXPECT_TRUE(port.FillPortList(&combo));
  EXPECT_EQ(combo.setItemsCalls, 1);  // an equal list is left alone

  // The mask holds NUL-separated patterns; the call overwrites it with the matching names.
  std::string mask = std::string("ttyUSB*") + '\0' + "nothing*";
  EXPECT_TRUE(port.FillPortListMask(&combo, mask));
  EXPECT_EQ(mask, "ttyUSB0");
  EXPECT_EQ(port.CommPort(), "ttyUSB0");  // the one match on a closed port is taken
  EXPECT_EQ(combo.text, "ttyUSB0");

  TRYZComm32::SetPortListRoot((root / "absent").string());
  EXPECT_FALSE(port.FillPortList(&combo));
  // The root is static state shared by all ports, so it is set back before the tree is removed.
  TRYZComm32::SetPortListRoot("/sys/class/tty");
  std::filesystem::remove_all(root);
}

TEST_F(ClosedPort, ConfigDialogSeam) {
  // With no dialog installed the call returns true, the same result as a hook returning 0.
  EXPECT_TRUE(port.ShowConfigDialog(true));  // no dialog: as if cancelled
  TRYZComm32::SetConfigDialog([](TRYZComm32*, TDCB& dcb, bool) {
    EXPECT_EQ(dcb.BaudRate, 19200u);
    dcb.BaudRate = 115200;
    // Parity 2 reads back as Even, and the 0x2000 RTS bits read back as RTS handshake (see the
    // checks below).
    dcb.Parity = 2;
    dcb.Flags = (dcb.Flags & ~TDCB::fRtsControlMask) | 0x2000;
    return 1;
  });
  // The hook's result maps as follows: 1 gives false with the edited DCB taken over, 0 gives true,
  // and -1 gives false.
  EXPECT_FALSE(port.ShowConfigDialog(false));  // taken over; the closed port cannot apply it
  EXPECT_EQ(port.BaudRate(), TBaudRate::_115200);
  EXPECT_EQ(port.Parity(), TParity::Even);
  EXPECT_EQ(port.Signals().RTSControl(), VZelSignalControl_RTSHandshake);
  TRYZComm32::SetConfigDialog([](TRYZComm32*, TDCB&, bool) { return 0; });
  EXPECT_TRUE(port.ShowConfigDialog(false));
  TRYZComm32::SetConfigDialog([](TRYZComm32*, TDCB&, bool) { return -1; });
  EXPECT_FALSE(port.ShowConfigDialog(false));
  // The hook is static; clearing it keeps the other tests dialog-free.
  TRYZComm32::SetConfigDialog(nullptr);
}

TEST_F(ClosedPort, AssignCopiesEverythingButThePortName) {
  TRYZComm32 other;
  other.BeginLoading();
  other.SetAutoReconnect(false);
  other.SetCommPort("ttyOther");
  other.Loaded();
  other.SetConfigAsString(R"("*","57600","7","2","Mark","2/0 3/0","1 2 3 4 5")");
  other.Signals().SetXOnOffTransmit(true);
  port.Assign(other);
  // Everything but the name is copied: the port keeps COM1 while taking ttyOther's other fields.
  EXPECT_EQ(port.GetConfigAsString(), R"("COM1","57600","7","2","Mark","2/0 3/0","1 2 3 4 5")");
  EXPECT_FALSE(port.Signals().XOnOffTransmit());  // the signals copy leaves the XON/XOFF switches
  // There are five time-outs, indexed 0 to 4, so index 5 throws.
  EXPECT_THROW(port.Timeouts().Get(5), std::out_of_range);
}

}  // namespace
