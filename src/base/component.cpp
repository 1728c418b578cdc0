/*
 * Keeps two kinds of links between components in step. Each owner's components_ list matches each
 * child's owner_, through InsertComponent and RemoveComponent. Each freeNotifies_ entry has its
 * mirror in the other component, through FreeNotification and RemoveFreeNotification. Destruction
 * first notifies (NotifyDestroying), then deletes the owned components, then unlinks from the
 * owner.
 */
#include "base/component.h"

#include <algorithm>
#include <cctype>

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  NotifyDestroying();
  // Owned components go last-created first, each removing itself from our list.
  while (!components_.empty()) {
    TComponent* c = components_.back();
    delete c;  // its destructor calls RemoveComponent
  }
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::NotifyDestroying() {
  // A derived destructor may already have called this; the flag turns the base destructor's call
  // into a no-op.
  if (destroying_) return;
  destroying_ = true;
  // Tell everyone who asked; each drops us from its own list as well.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  // An owner that is itself being destroyed is deleting us, so it is not told.
  if (owner_ && !owner_->destroying_) owner_->Notification(this, opRemove);
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // An opRemove ends the two-way link, so the leaving component is not reported twice.
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Over a snapshot, skipping those freed meanwhile: a receiver may free components of ours.
  const std::vector<TComponent*> owned = components_;
  for (TComponent* c : owned) {
    if (c == AComponent) continue;
    if (std::find(components_.begin(), components_.end(), c) == components_.end()) continue;
    c->Notification(AComponent, Operation);
  }
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  // An empty name never matches. Otherwise the first match in creation order wins, compared
  // without regard to letter case.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (c->name_.size() == name.size() &&
        std::equal(name.begin(), name.end(), c->name_.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
      return c;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
  // Null and self are ignored, and neither list ever gets a duplicate.
  if (!other || other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
    other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
  other->freeNotifies_.erase(std::remove(other->freeNotifies_.begin(), other->freeNotifies_.end(), this),
                             other->freeNotifies_.end());
}

void TComponent::InsertComponent(TComponent* c) {
  components_.push_back(c);
  // owner_ is set before the opInsert notification, so receivers already see the new owner.
  c->owner_ = this;
  Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  c->owner_ = nullptr;
}
