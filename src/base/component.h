// The component base every component stands on: a name, an owner that owns its
// components in creation order and frees them (last created first), a loading flag
// that construction code holds while it assigns properties, Loaded() once it is done,
// and removal notification: a component tells those that asked (FreeNotification)
// that it goes away, before its members die, so they can drop their pointers.
// Events are std::function members with the sender first.
#pragma once
#include <functional>
#include <string>
#include <vector>

class TComponent {
 public:
  enum TOperation { opInsert, opRemove };

  explicit TComponent(TComponent* AOwner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& n) { name_ = n; }
  TComponent* Owner() const { return owner_; }

  // Owned components in creation order.
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int i) const { return components_.at(static_cast<std::size_t>(i)); }
  TComponent* FindComponent(const std::string& name) const;

  // Loading: construction code calls BeginLoading, assigns properties, then Loaded().
  bool Loading() const { return loading_; }
  void BeginLoading() { loading_ = true; }
  // Clears the loading flag and lets the component act on its properties. Call once.
  virtual void Loaded() { loading_ = false; }

  // Asks this component to call Notification(this, opRemove) on other when it goes away;
  // the request is mutual, as in the class library.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  // Called on owners and registered components: AComponent is inserted or about to go away.
  // The base passes it on to every component this one owns (except AComponent itself), so
  // a component learns of a sibling's removal; overrides call the base.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 protected:
  // Derived destructors that must notify before their members die call this first;
  // it is also called by ~TComponent. Safe to call twice.
  void NotifyDestroying();
  bool Destroying() const { return destroying_; }

 private:
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  bool loading_ = false;
  bool destroying_ = false;
};
