#include "ui/qt_event_loop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace ui {

QtEventLoop::QtEventLoop(bool installAsCurrent) : receiver_(std::make_unique<QObject>()), installed_(installAsCurrent) {
  if (installed_) os::SetCurrentLoop(this);
}

QtEventLoop::~QtEventLoop() {
  for (auto& [id, t] : timers_) t->stop();
  timers_.clear();
  receiver_.reset();  // drops queued calls that have not run yet
  if (installed_ && os::CurrentLoop() == this) os::SetCurrentLoop(nullptr);
}

void QtEventLoop::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      receiver_.get(), [fn = std::move(fn)] { os::RunGuarded(fn, "posted message"); }, Qt::QueuedConnection);
}

os::TimerId QtEventLoop::StartTimer(std::uint32_t intervalMs, std::function<void()> fn, bool singleShot) {
  const os::TimerId id = nextId_++;
  auto* t = new QTimer(receiver_.get());
  // A one-shot is a time-out and keeps its moment; an interval timer (the 20 ms tick)
  // may move by a millisecond, which lets the system gather its wake-ups.
  t->setTimerType(singleShot ? Qt::PreciseTimer : Qt::CoarseTimer);
  t->setSingleShot(singleShot);
  t->setInterval(static_cast<int>(std::min<std::uint32_t>(intervalMs, 0x7fffffff)));
  QObject::connect(t, &QTimer::timeout, receiver_.get(), [this, id, singleShot, fn = std::move(fn)] {
    if (singleShot) StopTimer(id);  // finished before the call, so the callback may start another
    os::RunGuarded(fn, "timer");
  });
  timers_[id] = t;
  t->start();
  return id;
}

void QtEventLoop::StopTimer(os::TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();  // may be inside its own timeout signal
  timers_.erase(it);
}

void QtEventLoop::Run() {
  QEventLoop loop;
  loops_.push_back(&loop);
  loop.exec();
  loops_.pop_back();
}

void QtEventLoop::QuitOnGuiThread() {
  if (!loops_.empty()) loops_.back()->quit();
}

void QtEventLoop::Quit() {
  QMetaObject::invokeMethod(receiver_.get(), [this] { QuitOnGuiThread(); }, Qt::QueuedConnection);
}

void QtEventLoop::ProcessPending() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

QMetaObject::Connection OnApplicationIdle(QObject* Context, std::function<void()> Handler) {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  if (d == nullptr) return {};
  return QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, Context ? Context : d, std::move(Handler));
}

}  // namespace ui
