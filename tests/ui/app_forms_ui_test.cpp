// The application-information component's forms: the splash form of a registered
// class stays until its minimum time has passed and the application runs, then the
// owner form shows; an unregistered class is refused with its message; an improved
// form moves and stretches its anchored children when first shown at another size.
#include "ui/app_forms.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <QPushButton>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/tick.h"
#include "ui/qt_event_loop.h"
#include "ui/ui_component.h"
#include "qt_app.h"

namespace {

class Splash : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ui::InstallAppInfoForms();
    os::SetTickSource([this] { return now; });
    ui::RegisterFormClass("TfrmSplash", [] { return new QWidget; });
  }
  void TearDown() override {
    os::SetTickSource({});
    ui::RegisterFormClass("TfrmSplash", {});
    VZelAppInfo::SetFormsLayer(nullptr);
  }
  // Runs the loop until Done holds (a generous real-time limit against a hang).
  static bool PumpUntil(const std::function<bool()>& Done) {
    QElapsedTimer t;
    t.start();
    while (!Done() && t.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
    return Done();
  }
  std::uint64_t now = 1000;
};

TEST_F(Splash, ShowsUntilItsTimeThenTheOwnerForm) {
  ui::QtEventLoop loop;
  QWidget owner;
  ui::TUiForm form(&owner, "frmOwner");
  owner.show();
  auto* info = new VZelAppInfo(&form);
  info->BeginLoading();
  info->SplashFormClass = "TfrmSplash";
  info->SplashMinTime = 2000;
  int running = 0;
  info->OnApplRunning = [&](TObject*) { ++running; };
  info->Loaded();
  QWidget* splash = ui::SplashFormOf(*info);
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_FALSE(owner.isVisible());

  ASSERT_TRUE(PumpUntil([&] { return running == 1; }));
  // The application runs; the splash still has time left.
  EXPECT_NE(ui::SplashFormOf(*info), nullptr);

  now += 2001;
  ASSERT_TRUE(PumpUntil([&] { return ui::SplashFormOf(*info) == nullptr; }));
  EXPECT_EQ(ui::SplashFormOf(*info), nullptr);
  EXPECT_TRUE(owner.isVisible());
  EXPECT_EQ(running, 1);
}

TEST_F(Splash, AnUnregisteredClassIsRefused) {
  VZelAppInfo info;
  info.BeginLoading();
  info.SplashFormClass = "TfrmMissing";
  try {
    info.Loaded();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Please add the following statement:\r\nRegisterClass(__classid(TfrmMissing)); or "
                 "RegisterClass(TfrmMissing) {unit Classes}\r\nafter Application->Initialize");
  }
}

// A form that notes its own show handling.
class ShowRecorder : public QWidget {
 public:
  explicit ShowRecorder(std::vector<std::string>& Log) : log_(Log) {}

 protected:
  void showEvent(QShowEvent* Event) override {
    QWidget::showEvent(Event);
    log_.push_back("form");
  }

 private:
  std::vector<std::string>& log_;
};

// The owner form's first show fires OnOwnerFirstShow once, before the form's own show
// handling; a component freed before the show is not reached.
TEST_F(Splash, OwnerFormsFirstShowFiresOnceBeforeItsOwnHandling) {
  std::vector<std::string> log;
  ShowRecorder owner(log);
  ui::TUiForm form(&owner, "frmFirstShow");
  auto* info = new VZelAppInfo(&form);
  info->BeginLoading();
  info->OnOwnerFirstShow = [&](TObject* Sender) {
    EXPECT_EQ(Sender, info);
    log.push_back("first");
  };
  info->Loaded();
  EXPECT_TRUE(log.empty());
  owner.show();
  owner.hide();
  owner.show();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "form", "form"}));

  std::vector<std::string> log2;
  ShowRecorder other(log2);
  ui::TUiForm form2(&other, "frmFreedFirst");
  auto* early = new VZelAppInfo(&form2);
  early->BeginLoading();
  early->OnOwnerFirstShow = [&](TObject*) { log2.push_back("first"); };
  early->Loaded();
  delete early;
  other.show();
  EXPECT_EQ(log2, (std::vector<std::string>{"form"}));
}

TEST(ImprovedForm, AnchoredChildrenFollowTheSizeItIsFirstShownAt) {
  TestApp();
  ui::VZelImprovedForm f(QSize(200, 100));
  auto* right = new QPushButton(&f);
  right->setGeometry(150, 10, 40, 20);
  auto* stretch = new QPushButton(&f);
  stretch->setGeometry(10, 40, 100, 20);
  auto* bottom = new QPushButton(&f);
  bottom->setGeometry(10, 70, 40, 20);
  f.SetAnchors(right, ui::VZelImprovedForm::akTop | ui::VZelImprovedForm::akRight);
  f.SetAnchors(stretch, ui::VZelImprovedForm::akLeft | ui::VZelImprovedForm::akRight | ui::VZelImprovedForm::akTop);
  f.SetAnchors(bottom, ui::VZelImprovedForm::akLeft | ui::VZelImprovedForm::akBottom);
  f.resize(300, 150);
  f.show();
  EXPECT_EQ(right->geometry(), QRect(250, 10, 40, 20));
  EXPECT_EQ(stretch->geometry(), QRect(10, 40, 200, 20));
  EXPECT_EQ(bottom->geometry(), QRect(10, 120, 40, 20));
}

// A child freed before the form is first shown is no longer adjusted; the others are,
// and a new child at the freed one's address gets only its own anchors.
TEST(ImprovedForm, AChildFreedBeforeTheFirstShowIsLeftOut) {
  TestApp();
  ui::VZelImprovedForm f(QSize(200, 100));
  auto* right = new QPushButton(&f);
  right->setGeometry(150, 10, 40, 20);
  auto* gone = new QPushButton(&f);
  gone->setGeometry(150, 40, 40, 20);
  auto* alsoGone = new QPushButton(&f);
  f.SetAnchors(gone, ui::VZelImprovedForm::akTop | ui::VZelImprovedForm::akRight);
  f.SetAnchors(right, ui::VZelImprovedForm::akTop | ui::VZelImprovedForm::akRight);
  f.SetAnchors(alsoGone, ui::VZelImprovedForm::akLeft | ui::VZelImprovedForm::akBottom);
  delete gone;
  delete alsoGone;
  auto* later = new QPushButton(&f);  // may well take a freed one's place
  later->setGeometry(10, 40, 100, 20);
  f.SetAnchors(later, ui::VZelImprovedForm::akLeft | ui::VZelImprovedForm::akTop);
  f.resize(300, 150);
  f.show();
  EXPECT_EQ(right->geometry(), QRect(250, 10, 40, 20));
  EXPECT_EQ(later->geometry(), QRect(10, 40, 100, 20));
}

}  // namespace
