/*
 * Exercises TComponent ownership and notification through Probe, a subclass that appends each
 * destruction, notification and load to the shared g_log, so tests can compare the exact order of
 * events. The fixture clears g_log before each test, and tests clear it again just before the step
 * under check so construction noise stays out. The cases cover the destruction order of owned
 * trees, removal notices reaching watchers and the owner, one-time and withdrawable free
 * notifications, insert announcements passed to owner and siblings, and the loading flag.
 */
#include "base/component.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Global so that Member destructors, which run after Probe's own destructor body, can still log.
std::vector<std::string> g_log;

// Logs its own destruction and every notification it gets; its member is logged
// when it dies, to show notifications arrive while members are still alive.
class Probe : public TComponent {
 public:
  struct Member {
    std::string name;
    ~Member() { g_log.push_back(name + " member dies"); }
  };

  Probe(TComponent* owner, const std::string& name) : TComponent(owner), member_{name} { SetName(name); }
  ~Probe() override {
    // Notifying before logging "destroyed" means removal notices go out while member_ is still
    // alive; the expected logs in RemovalNotificationArrivesBeforeMembersDie depend on this order.
    NotifyDestroying();
    g_log.push_back(Name() + " destroyed");
  }
  void Notification(TComponent* c, TOperation op) override {
    // The base handler runs first so TComponent's own bookkeeping is done before the probe records
    // the event.
    TComponent::Notification(c, op);
    g_log.push_back(Name() + (op == opRemove ? " told remove " : " told insert ") + c->Name() +
                    " (member " + member_.name + ")");
    // Resetting watched on removal is how the tests see that a pointer to a dying component was
    // cleared.
    if (op == opRemove && watched == c) watched = nullptr;
    if (op == opInsert) inserted.push_back(c);
  }
  void Loaded() override {
    TComponent::Loaded();
    g_log.push_back(Name() + " loaded");
  }

  TComponent* watched = nullptr;
  std::vector<TComponent*> inserted;

 private:
  Member member_;
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
};

TEST_F(ComponentTest, OwnerFreesItsComponentsLastCreatedFirst) {
  auto* owner = new Probe(nullptr, "form");
  new Probe(owner, "a");
  auto* b = new Probe(owner, "b");
  new Probe(b, "b1");
  new Probe(owner, "c");
  // Only a, b and c count, since b1 is owned by b; b is second in creation order, hence index 1.
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(owner->Components(1), b);
  // "B" finds "b", so the name lookup ignores case.
  EXPECT_EQ(owner->FindComponent("B"), b);
  EXPECT_EQ(owner->FindComponent("b1"), nullptr);  // only direct components
  EXPECT_THROW(owner->Components(3), std::out_of_range);
  // Clearing here keeps the insert notifications from construction out of the expected destruction
  // log.
  g_log.clear();
  delete owner;
  // Each owner's own part goes first, then what it owns, last created first.
  EXPECT_EQ(g_log, (std::vector<std::string>{"form destroyed", "form member dies", "c destroyed", "c member dies",
                                             "b destroyed", "b member dies", "b1 destroyed", "b1 member dies",
                                             "a destroyed", "a member dies"}));
}

TEST_F(ComponentTest, RemovalNotificationArrivesBeforeMembersDie) {
  Probe owner(nullptr, "form");
  auto* watcher = new Probe(nullptr, "watcher");
  auto* target = new Probe(&owner, "target");
  auto* sibling = new Probe(&owner, "sibling");
  watcher->watched = target;
  // The watcher has no owner link to target, so without this call it would get no removal notice.
  watcher->FreeNotification(target);
  sibling->watched = target;  // no FreeNotification: the owner passes the news on
  g_log.clear();
  delete target;
  EXPECT_EQ(watcher->watched, nullptr);
  EXPECT_EQ(sibling->watched, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"watcher told remove target (member watcher)",
                                             "sibling told remove target (member sibling)",
                                             "form told remove target (member form)",
                                             "target destroyed", "target member dies"}));
  // Only sibling remains: target took itself off the owner's list while being destroyed.
  EXPECT_EQ(owner.ComponentCount(), 1);
  // The request was mutual: the watcher's own end is announced to nobody who left.
  g_log.clear();
  delete watcher;
  EXPECT_EQ(g_log, (std::vector<std::string>{"watcher destroyed", "watcher member dies"}));
}

TEST_F(ComponentTest, FreeNotificationCanBeWithdrawn) {
  Probe a(nullptr, "a");
  auto* b = new Probe(nullptr, "b");
  a.FreeNotification(b);
  // After this single withdrawal b has nobody left to tell, as the log shows, so the repeated
  // request added no second entry.
  a.FreeNotification(b);  // once only
  a.RemoveFreeNotification(b);
  g_log.clear();
  delete b;
  EXPECT_EQ(g_log, (std::vector<std::string>{"b destroyed", "b member dies"}));
}

TEST_F(ComponentTest, InsertIsAnnouncedToTheOwner) {
  Probe owner(nullptr, "form");
  auto* first = new Probe(&owner, "first");
  auto* second = new Probe(&owner, "second");
  // Each insertion reaches the owner, in creation order.
  EXPECT_EQ(owner.inserted, (std::vector<TComponent*>{first, second}));
  EXPECT_EQ(first->inserted, std::vector<TComponent*>{second});  // passed on to those already owned
  EXPECT_EQ(second->Owner(), &owner);
}

TEST_F(ComponentTest, LoadingFlag) {
  Probe c(nullptr, "c");
  EXPECT_FALSE(c.Loading());
  c.BeginLoading();
  EXPECT_TRUE(c.Loading());
  // Loaded both clears the flag and, through Probe's override, logs "c loaded".
  c.Loaded();
  EXPECT_FALSE(c.Loading());
  EXPECT_EQ(g_log.back(), "c loaded");
}

}  // namespace
