// The program's event loop over Qt's: posted callables become queued calls on a
// receiver living on the GUI thread, timers are QTimers (one-shots precise, interval
// timers coarse), and Run nests a QEventLoop so a modal box can run its own loop. The
// core only sees os::EventLoop.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QMetaObject>

#include "platform/os/event_loop.h"

class QObject;
class QTimer;
class QEventLoop;

namespace ui {

class QtEventLoop : public os::EventLoop {
 public:
  // Needs a QCoreApplication (or QApplication) to exist; installAsCurrent makes it
  // os::CurrentLoop() while it lives.
  explicit QtEventLoop(bool installAsCurrent = true);
  ~QtEventLoop() override;
  QtEventLoop(const QtEventLoop&) = delete;
  QtEventLoop& operator=(const QtEventLoop&) = delete;

  void Post(std::function<void()> fn) override;  // any thread
  os::TimerId StartTimer(std::uint32_t intervalMs, std::function<void()> fn, bool singleShot = false) override;
  void StopTimer(os::TimerId id) override;
  void Run() override;   // nests; the outermost Run is QCoreApplication::exec
  void Quit() override;  // any thread: ends the innermost Run
  void ProcessPending() override;

 private:
  void QuitOnGuiThread();

  std::unique_ptr<QObject> receiver_;
  std::map<os::TimerId, QTimer*> timers_;  // owned by receiver_
  os::TimerId nextId_ = 1;
  std::vector<QEventLoop*> loops_;  // innermost last
  bool installed_;
};

// The application's idle: Handler runs each time the GUI thread's event loop (a nested
// one too, a modal box's or a menu's) is about to wait for more events. The connection
// goes with Context when one is given.
QMetaObject::Connection OnApplicationIdle(QObject* Context, std::function<void()> Handler);

}  // namespace ui
