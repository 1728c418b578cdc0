// The gateway program: creates the application and the hidden container TFormMain with
// its components, runs the event loop, and ends cleanly on SIGTERM, SIGINT or SIGHUP,
// writing its settings back. Nothing is read from the command line; the program's own
// folder holds "configuration.xml" and is where bare file names point.
//
// With Qt the loop is Qt's and the program shows its main window, the notification-
// area icon and the configuration dialog (on the offscreen platform when there is no
// display, where nothing is seen but everything runs);
// without it, the poll-based loop of the platform layer.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/form_main.h"
#include "base/message_box.h"
#include "platform/os/paths.h"
#ifdef ZEL_WITH_QT
#include <QApplication>

#include "app/gateway_windows_qt.h"
#include "app/port_config_dialog_qt.h"
#include "ui/colors.h"
#include "ui/app_forms.h"
#include "ui/qt_event_loop.h"
#include "ui/ui_services.h"
#else
#include "platform/os/posix_event_loop.h"
#endif

namespace {

// Signals that end the program; SIGUSR1 only wakes the watcher when the loop ended
// for another reason.
sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so every thread inherits the mask and only the
  // watcher below ever takes these signals.
  const sigset_t ends = EndSignals();
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);

#ifdef ZEL_WITH_QT
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // The program ends when the main window closes, not when its last window does (the
  // terminal or the dialog may be the last one open).
  app.setQuitOnLastWindowClosed(false);
  ui::QtEventLoop loop;
  ui::InstallQtMessageBoxes();
  ui::InstallSystemColors();
  ui::InstallAppInfoForms();
  InstallPortConfigDialog();
#else
  (void)argc;
  (void)argv;
  os::PosixEventLoop loop;
#endif
  SetApplicationTitle("SMS Quorix");

  // What a signal asks for, run on the loop's thread: while the container lives, a stop
  // that lets a message already typed get its answer (a second signal ends the wait).
  const auto quit = [&loop] { loop.Quit(); };
  std::function<void()> stop = quit;
  int exitSignal = 0;
  std::thread watcher([&loop, &ends, &exitSignal, &stop] {
    for (;;) {
      int sig = 0;
      if (sigwait(&ends, &sig) != 0 || sig == SIGUSR1) return;
      exitSignal = sig;
      loop.Post([&stop] { stop(); });
    }
  });

  {
#ifdef ZEL_WITH_QT
    TGatewayWindows windows(os::ExecutableFolder());
    windows.OnQuit = quit;
    windows.Start();
    stop = [&windows, quit] { windows.Container().RequestStop(quit); };
    loop.Run();
    stop = quit;
    // The timer stops and the windows let go of the container before it goes.
    windows.Shutdown();
#else
    TFormMain form(os::ExecutableFolder());
    form.FormCreate();
    stop = [&form, quit] { form.RequestStop(quit); };
    loop.Run();
    stop = quit;
#endif
    // Leaving the block destroys the container, which writes the settings back.
  }

  pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();
  std::fprintf(stderr, "SMS gateway stopped%s\n", exitSignal ? " on a signal" : "");
  return 0;
}
