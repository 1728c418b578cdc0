/*
 * Spreads a channel's bytes over a tree of listener nodes. The top node keeps two text records per
 * channel (even index received, odd index sent), fed by its handler and by sends. Each new piece
 * starts a pass in DistributeBuffer: enabled nodes claim a unit by setting a Position, and the
 * lowest claim wins. Every enabled node is shown the new text, and the winner's unit is cut off
 * and polled up the chain to the top. Handlers may send, cut, rebuild the tree or delete channels
 * mid-pass; passStack_ and the tree generation let the pass detect this.
 */
#include "serial/distributor.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <stdexcept>

#include "base/scan.h"
#include "base/timing.h"
#include "platform/os/tick.h"
#include "serial/serial_port.h"

namespace {

// Bumped whenever a node joins, leaves or dies: cached tops and node pointers held
// by a running pass are checked again after it changed.
std::uint64_t g_treeGeneration = 1;
// The last era given to a top record (see VZelDistributor_TopDataRecord::Era).
std::uint64_t g_lastEra = 0;

// Each new record takes the next era, so eras only grow.
std::unique_ptr<VZelDistributor_TopDataRecord> NewTopRecord(TObject* Channel) {
  auto r = std::make_unique<VZelDistributor_TopDataRecord>();
  r->Channel = Channel;
  r->Era = ++g_lastEra;
  return r;
}

constexpr int kPassCancelled = -1;  // cancelled; the record still lives (DeleteChannel(nil))
// Finished entries are popped from passStack_ only once they reach its back.
constexpr int kPassFinished = -2;
constexpr int kPassDeleted = -3;    // cancelled and the record was freed

const char kChainBuffer[] = "GetComBuffer: VZelDistributor chain does not begin with VZelTopDistributor";
const char kChainSend[] = "SendComData: VZelDistributor chain does not begin with VZelTopDistributor";

// Runs a callable when the scope ends, also by an exception.
template <class F>
struct OnExit {
  F f;
  ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

// Positions and counts in the records are int, so a buffer may not grow past INT_MAX bytes. A
// larger append throws std::overflow_error before changing the buffer.
void AppendChecked(std::string& to, const char* data, std::size_t len) {
  if (len > static_cast<std::size_t>(INT_MAX) - to.size()) throw std::overflow_error("Distributor buffer overflow");
  to.append(data, len);
}

// The tags by which the top recognises its own hooks in the handler and the timer.
struct ReceiveHook {
  VZelTopDistributor* top;
  void operator()(VZelCommunicationComponent* Sender, TObject* Channel, const char* Buffer,
                  std::uint16_t Len) const {
    top->ReceiveData(Sender, Channel, Buffer, Len);
  }
};
// The timer's event passes the timer as sender; only the top matters here.
struct TimerHook {
  VZelTopDistributor* top;
  void operator()(TObject*) const { top->TimerTick(); }
};

}  // namespace

// ---------------------------------------------------------------- general node

VZelGeneralDistributor::VZelGeneralDistributor(TComponent* AOwner) : TComponent(AOwner) {}

// Each child's SetDistributor(nullptr) removes it from children_, so the loop ends. The generation
// bump makes cached tops and running passes re-check.
VZelGeneralDistributor::~VZelGeneralDistributor() {
  NotifyDestroying();
  while (!children_.empty()) children_.back()->SetDistributor(nullptr);
  InvalidateTopCache();
}

void VZelGeneralDistributor::InvalidateTopCache() { ++g_treeGeneration; }

// Direction 0 is received text, 1 is sent text; any other value throws std::out_of_range.
int VZelGeneralDistributor::DirIndex(int Direction) {
  if (Direction != 0 && Direction != 1) throw std::out_of_range("Distributor direction out of range");
  return Direction;
}

// The combined index is 2*channel + direction: index 5 is channel 2's sent entry. A channel past
// this node's entries throws from at().
VZelDistributor_ChannelRecord& VZelGeneralDistributor::Entry(int Index) {
  if (Index < 0) throw std::out_of_range("Distributor buffer index out of range");
  return rec_[Index % 2].Entries.at(static_cast<std::size_t>(Index / 2));
}

// The cached answer, including a missing top, holds until a node joins, leaves or dies. The walk
// follows parent links and finds a top only if the chain ends at one; otherwise it answers
// nullptr.
VZelTopDistributor* VZelGeneralDistributor::TopDistributor() {
  if (cachedTopGeneration_ == g_treeGeneration) return cachedTop_;
  VZelGeneralDistributor* node = this;
  while (auto* link = dynamic_cast<VZelDistributor*>(node)) {
    node = link->Distributor();
    if (!node) break;
  }
  cachedTop_ = dynamic_cast<VZelTopDistributor*>(node);
  cachedTopGeneration_ = g_treeGeneration;
  return cachedTop_;
}

// Buffers live only at the top; a node outside a top's tree throws std::logic_error.
std::string* VZelGeneralDistributor::GetComBuffer(int Index) {
  VZelTopDistributor* top = TopDistributor();
  if (!top) throw std::logic_error(kChainBuffer);
  return top->GetComBuffer(Index);
}

// These accessors reach this node's own claim on a unit, not the top's records.
int VZelGeneralDistributor::GetComPosition(int Index) { return Entry(Index).Position; }
void VZelGeneralDistributor::SetComPosition(int Index, int Value) { Entry(Index).Position = Value; }
bool VZelGeneralDistributor::GetComFlag(int Index) { return Entry(Index).Flag; }
void VZelGeneralDistributor::SetComFlag(int Index, bool Value) { Entry(Index).Flag = Value; }

// ChannelIndex registers an unknown channel at the top, so asking about a new channel creates its
// pair of records.
std::string* VZelGeneralDistributor::GetChannelBuffer(TObject* Channel, int Direction) {
  return GetComBuffer(ChannelIndex(Channel) * 2 + DirIndex(Direction));
}
int VZelGeneralDistributor::GetChannelPosition(TObject* Channel, int Direction) {
  return GetComPosition(ChannelIndex(Channel) * 2 + DirIndex(Direction));
}
void VZelGeneralDistributor::SetChannelPosition(TObject* Channel, int Direction, int Value) {
  SetComPosition(ChannelIndex(Channel) * 2 + DirIndex(Direction), Value);
}
bool VZelGeneralDistributor::GetChannelFlag(TObject* Channel, int Direction) {
  return GetComFlag(ChannelIndex(Channel) * 2 + DirIndex(Direction));
}
void VZelGeneralDistributor::SetChannelFlag(TObject* Channel, int Direction, bool Value) {
  SetComFlag(ChannelIndex(Channel) * 2 + DirIndex(Direction), Value);
}

// Passes a copy of the last pass time, so handlers that change the time do not change
// lastPassTime_.
void VZelGeneralDistributor::SendComText(const std::string& Text) {
  std::uint32_t t = lastPassTime_;
  SendComData(t, Text);
}

void VZelGeneralDistributor::SendComData(std::uint32_t& TheTime, std::string Data) {
  VZelTopDistributor* top = TopDistributor();
  if (!top) throw std::logic_error(kChainSend);
  top->SendComData(TheTime, std::move(Data));
}

void VZelGeneralDistributor::SendComDataOnChannel(TObject* Channel, std::uint32_t& TheTime, std::string Data) {
  VZelTopDistributor* top = TopDistributor();
  if (!top) throw std::logic_error(kChainSend);
  top->SendComDataOnChannel(Channel, TheTime, std::move(Data));
}

// Answers -1 without a top. The callers above then throw from GetComBuffer or Entry.
int VZelGeneralDistributor::ChannelIndex(TObject* Channel) {
  VZelTopDistributor* top = TopDistributor();
  if (!top) return -1;
  return top->LookupChannel(Channel);
}

// Only direct children are switched. The top's buffers are emptied only when some Enabled flag
// actually changed.
void VZelGeneralDistributor::SelectExclusive(VZelDistributor* Child) {
  if (SelectExclusiveKeepingText(Child))
    if (VZelTopDistributor* top = TopDistributor()) top->ClearBuffers();
}

bool VZelGeneralDistributor::SelectExclusiveKeepingText(VZelDistributor* Child) {
  bool changed = false;
  for (VZelDistributor* c : children_)
    for (auto& r : c->rec_) {
      bool want = c == Child;
      if (r.Enabled != want) {
        r.Enabled = want;
        changed = true;
      }
    }
  return changed;
}

// -1 disarms; any other negative value arms a zero-length time-out. The start is the last pass
// time, not the present tick.
void VZelGeneralDistributor::StartTimeout(int Ms) {
  timeoutStart_ = lastPassTime_;
  timeoutLength_ = std::max(Ms, 0);
  timeoutArmed_ = Ms != -1;
}

// At least channel 0's entry remains. The size is pushed down the subtree so every node has one
// entry per channel.
void VZelGeneralDistributor::ResizeEntries(int Channels) {
  for (auto& r : rec_) r.Entries.resize(static_cast<std::size_t>(std::max(Channels, 1)));
  for (VZelDistributor* c : children_) c->ResizeEntries(Channels);
}

// Depth-first search; used both to refuse cycles and to see whether a node survived a handler.
bool VZelGeneralDistributor::InSubtree(const VZelGeneralDistributor* node) const {
  if (node == this) return true;
  for (const VZelDistributor* c : children_)
    if (c->InSubtree(node)) return true;
  return false;
}

void VZelGeneralDistributor::RemoveChild(VZelDistributor* Child) {
  auto it = std::find(children_.begin(), children_.end(), Child);
  if (it == children_.end()) return;
  // The last child takes the freed place (this changes the order of later walks).
  *it = children_.back();
  children_.pop_back();
}

// ---------------------------------------------------------------- link

VZelDistributor::VZelDistributor(TComponent* AOwner) : VZelGeneralDistributor(AOwner) {}

VZelDistributor::~VZelDistributor() {
  NotifyDestroying();
  SetDistributor(nullptr);
}

// Detaching shrinks this subtree's entries to channel 0 alone. A parent inside this node's own
// subtree is refused silently, leaving the node detached. Attaching sizes the entries to the top's
// channel count, or to the parent's when there is no top.
void VZelDistributor::SetDistributor(VZelGeneralDistributor* Value) {
  if (Value == parent_) return;
  if (parent_) {
    parent_->RemoveChild(this);
    ResizeEntries(1);
  }
  parent_ = Value;
  if (parent_ && InSubtree(parent_)) parent_ = nullptr;  // would make a cycle
  InvalidateTopCache();
  if (parent_) {
    parent_->children_.push_back(this);
    VZelTopDistributor* top = TopDistributor();
    ResizeEntries(top ? top->ChannelCount() : static_cast<int>(parent_->rec_[0].Entries.size()));
  }
}

namespace {
// Depth-first over owned components; the first top found wins.
VZelTopDistributor* FindTop(TComponent* c) {
  if (auto* top = dynamic_cast<VZelTopDistributor*>(c)) return top;
  for (int i = 0; i < c->ComponentCount(); ++i)
    if (VZelTopDistributor* top = FindTop(c->Components(i))) return top;
  return nullptr;
}
}  // namespace

// With AutomaticConnect, a node without a parent joins the first top among the components of its
// outermost owner once loading ends.
void VZelDistributor::Loaded() {
  VZelGeneralDistributor::Loaded();
  if (parent_ || !AutomaticConnect) return;
  TComponent* root = this;
  while (root->Owner()) root = root->Owner();
  if (VZelTopDistributor* top = FindTop(root)) SetDistributor(top);
}

// ---------------------------------------------------------------- top

VZelTopDistributor::VZelTopDistributor(TComponent* AOwner) : VZelGeneralDistributor(AOwner) {
  // Channel 0 is the nil channel. Its received and sent records exist from the start, and
  // DeleteChannel only empties them.
  records_.push_back(NewTopRecord(nullptr));
  records_.push_back(NewTopRecord(nullptr));
}

// While dying, SetTimer and SetComHandler only unhook and forget; owned parts are freed by the
// owner list.
VZelTopDistributor::~VZelTopDistributor() {
  NotifyDestroying();
  while (!children_.empty()) children_.back()->SetDistributor(nullptr);
  SetTimer(nullptr);
  SetComHandler(nullptr);
}

// The old timer loses its event only if it is still this top's TimerHook. A new timer starts
// unowned; Loaded sets ownsTimer_ after the call because the call clears it.
void VZelTopDistributor::SetTimer(TTimer* Value) {
  if (Value == timer_) return;
  if (TTimer* old = timer_) {
    timer_ = nullptr;
    const TNotifyEvent& ev = old->OnTimer();
    if (ev.target<TimerHook>() && ev.target<TimerHook>()->top == this) old->SetOnTimer(nullptr);
    RemoveFreeNotification(old);
    if (ownsTimer_ && !Destroying()) delete old;  // while dying, our owner list frees it
  }
  ownsTimer_ = false;
  timer_ = Value;
  if (timer_) {
    FreeNotification(timer_);
    timer_->SetOnTimer(TimerHook{this});
  }
}

// Only this top's own ReceiveHook is removed from the old handler. Swapping handlers empties
// channel 0's records, so text from the old sender does not mix with the new one's.
void VZelTopDistributor::SetComHandler(VZelCommunicationComponent* Value) {
  if (VZelCommunicationComponent* old = comHandler_) {
    comHandler_ = nullptr;
    TAdvancedEventReceiveData ev = old->GetOnAdvancedReceiveData();
    if (ev.target<ReceiveHook>() && ev.target<ReceiveHook>()->top == this) old->SetOnAdvancedReceiveData(nullptr);
    RemoveFreeNotification(old);
    if (!Destroying()) DeleteChannel(nullptr);
    if (ownsComHandler_ && !Destroying()) delete old;
  }
  ownsComHandler_ = false;
  comHandler_ = Value;
  if (comHandler_) {
    FreeNotification(comHandler_);
    comHandler_->SetOnAdvancedReceiveData(ReceiveHook{this});
    DeleteChannel(nullptr);
  }
}

// With AutomaticCreate, makes whatever is missing: a 20 ms timer and a serial port, both owned by
// this top.
void VZelTopDistributor::Loaded() {
  VZelGeneralDistributor::Loaded();
  if (!AutomaticCreate) return;
  if (!timer_) {
    auto* t = new TTimer(this);
    t->SetName("VZelDistributionTimer");
    t->SetInterval(20);
    SetTimer(t);
    ownsTimer_ = true;
  }
  if (!comHandler_) {
    auto* port = new TRYZComm32(this);
    port->SetName("VZelCOMHandler");
    SetComHandler(port);
    ownsComHandler_ = true;
  }
}

void VZelTopDistributor::Notification(TComponent* AComponent, TOperation Operation) {
  VZelGeneralDistributor::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent && AComponent == comHandler_) {
    // The handler is going away: what it delivered on channel 0 has no sender any more.
    comHandler_ = nullptr;
    ownsComHandler_ = false;
    if (!Destroying()) DeleteChannel(nullptr);
  }
  // A freed timer is only forgotten; its event is not touched.
  if (AComponent && AComponent == timer_) {
    timer_ = nullptr;
    ownsTimer_ = false;
  }
}

// Index counts records as 2*channel + direction.
std::string* VZelTopDistributor::GetComBuffer(int Index) {
  if (Index < 0 || Index >= RecordCount()) throw std::out_of_range("GetComBuffer: buffer index out of range");
  return &records_[static_cast<std::size_t>(Index)]->Data;
}

// Searches the even (received) records linearly by channel pointer; finding or adding a pair
// clears Released on both. A new channel takes the next number and every node's entries grow with
// it: with channels 0 and 1 known, a new one gets 2.
int VZelTopDistributor::LookupChannel(TObject* Channel) {
  for (std::size_t i = 0; i < records_.size(); i += 2)
    if (records_[i]->Channel == Channel) {
      records_[i]->Released = false;
      records_[i + 1]->Released = false;
      return static_cast<int>(i / 2);
    }
  // Keeps 2 * channel count within int.
  if (records_.size() >= static_cast<std::size_t>(INT_MAX / 2 - 2)) throw std::overflow_error("Too many channels");
  for (int d = 0; d < 2; ++d) {
    records_.push_back(NewTopRecord(Channel));
    records_.back()->Released = false;
  }
  ResizeEntries(ChannelCount());
  return ChannelCount() - 1;
}

// Sends through the handler if there is one, and also records the text in channel 0's sent record
// so nodes see it in a pass.
void VZelTopDistributor::SendComData(std::uint32_t& TheTime, std::string Data) {
  ++trafficCount_;
  if (comHandler_) comHandler_->SendData(Data);
  AppendChecked(records_[1]->Data, Data.data(), Data.size());
  DistributeBuffer(1, TheTime);
}

// OnUpdateHandler may replace both the handler and the channel it sends on, yet the text is
// recorded under Channel as asked. Without a handler nothing is sent or recorded.
void VZelTopDistributor::SendComDataOnChannel(TObject* Channel, std::uint32_t& TheTime, std::string Data) {
  VZelCommunicationComponent* handler = comHandler_;
  TObject* ch = Channel;
  if (TDistributorUpdateComHandlerProc update = OnUpdateHandler) update(this, handler, ch);
  if (!handler) return;
  ++trafficCount_;
  handler->SendDataToChannel(ch, Data);
  int index = LookupChannel(Channel) * 2 + 1;
  AppendChecked(records_[static_cast<std::size_t>(index)]->Data, Data.data(), Data.size());
  DistributeBuffer(index, TheTime);
}

// Received bytes go to the channel's even record. The arrival tick becomes both the pass time and
// lastPassTime_.
void VZelTopDistributor::ReceiveData(VZelCommunicationComponent* Sender, TObject* Channel, const char* Buffer,
                                     std::uint16_t BufferLength) {
  if (!ComHandlerEnabled || Destroying()) return;
  int index = LookupChannel(Channel) * 2;
  AppendChecked(records_[static_cast<std::size_t>(index)]->Data, Buffer, BufferLength);
  std::uint32_t theTime = os::GetTickCount();
  lastPassTime_ = theTime;
  ++trafficCount_;
  DistributeBuffer(index, theTime);
  if (DoTimerAfterData) TimerTick();
}

// Count -1, or more than the buffer holds, cuts everything. Example: Data "ABCDEFG", Transferred
// 5, Count 3 gives "DEFG" with Transferred 2. Returns the number of bytes cut.
int VZelTopDistributor::CutBuffer(int Index, int Count) {
  if (Count < -1) throw std::out_of_range("CutBuffer: count below -1");
  VZelDistributor_TopDataRecord& r = *records_.at(static_cast<std::size_t>(Index));
  int size = static_cast<int>(r.Data.size());
  int n = (Count == -1 || Count > size) ? size : Count;
  r.Data.erase(0, static_cast<std::size_t>(n));
  // Below zero means "nothing seen yet"; keep it from running away.
  r.Transferred = std::max(r.Transferred - n, -INT_MAX / 2);
  if (static_cast<int>(r.Data.size()) < r.Transferred) throw std::logic_error("CutBuffer: buffer shorter than transferred");
  return n;
}

// Like CutBuffer(-1) on every record, without its check.
void VZelTopDistributor::ClearBuffers() {
  for (auto& r : records_)
    if (!r->Data.empty()) {
      r->Transferred = std::max(r->Transferred - static_cast<int>(r->Data.size()), -INT_MAX / 2);
      r->Data.clear();
    }
}

// Acts only on the innermost running pass. Cuts the Shown bytes that pass displayed while nobody
// claimed them, then puts back at the front the lines KeptLines picks with Keep. Returns the bytes
// gone for good; 0 outside a pass or when nothing was shown.
int VZelTopDistributor::DropShownText(const std::function<bool(const std::string& Line)>& Keep) {
  if (passStack_.empty() || passStack_.back() < 0) return 0;
  const int index = passStack_.back();
  VZelDistributor_TopDataRecord& r = *records_.at(static_cast<std::size_t>(index));
  const int n = r.Shown;
  r.Shown = 0;
  if (n <= 0) return 0;
  const std::string kept = Keep ? KeptLines(std::string_view(r.Data).substr(0, static_cast<std::size_t>(n)), Keep) : "";
  const int cut = CutBuffer(index, n);
  if (kept.empty()) return cut;
  PutBack(r, kept);
  return cut - static_cast<int>(kept.size());
}

void VZelTopDistributor::PutBack(VZelDistributor_TopDataRecord& R, const std::string& Text) {
  // Shown as it came: it is not shown again.
  R.Data.insert(0, Text);
  // Counting from max(Transferred, 0) marks all the put-back text as shown: Transferred -2 with 5
  // bytes put back gives 5.
  R.Transferred = std::max(R.Transferred, 0) + static_cast<int>(Text.size());
}

void VZelTopDistributor::PutBackReceived(TObject* Channel, const std::string& Text) {
  // Empty text returns before LookupChannel, so it does not register the channel.
  if (Text.empty()) return;
  PutBack(*records_.at(static_cast<std::size_t>(LookupChannel(Channel)) * 2), Text);
}

// Eras only grow, and channel 0 takes a new one each time it is cleared. An unchanged era
// therefore means the received record was not replaced or cleared since.
std::uint64_t VZelTopDistributor::ChannelEra(TObject* Channel) {
  return records_.at(static_cast<std::size_t>(LookupChannel(Channel)) * 2)->Era;
}

// Each running pass sees the mark when its next handler returns, and stops.
void VZelTopDistributor::CancelPasses(int Index) {
  for (int& e : passStack_)
    if (e == Index) e = kPassCancelled;
}

// Given nil, empties channel 0, stops its passes and drops every node's claim on it; always true.
// Otherwise removes the channel by moving the last channel into its number; false when the channel
// is unknown.
bool VZelTopDistributor::DeleteChannel(TObject* Channel) {
  if (!Channel) {
    CutBuffer(0, -1);
    CutBuffer(1, -1);
    for (int i = 0; i < 2; ++i) {
      records_[static_cast<std::size_t>(i)]->Released = true;
      records_[static_cast<std::size_t>(i)]->Era = ++g_lastEra;
    }
    CancelPasses(0);
    CancelPasses(1);
    // Claims on text that is gone would cut the next text at a stale place.
    for (int i = 0; i < 2; ++i) {
      struct R {
        static void Do(VZelGeneralDistributor* n, int i) {
          n->SetComPosition(i, 0);
          n->SetComFlag(i, true);
          for (int k = 0; k < n->ChildCount(); ++k) Do(n->Children(k), i);
        }
      };
      R::Do(this, i);
    }
    return true;
  }
  // Searches down from the last channel and stops before channel 0, which is never removed.
  int last = ChannelCount() - 1;
  int c = last;
  while (c >= 1 && records_[static_cast<std::size_t>(c) * 2]->Channel != Channel) --c;
  if (c < 1) return false;
  // Passes on the deleted channel are marked so they end without touching its freed record; passes
  // on the last channel follow it to number c.
  for (int& e : passStack_) {
    if (e == 2 * c || e == 2 * c + 1) e = kPassDeleted;
    else if (e == 2 * last) e = 2 * c;  // the last channel takes number c
    else if (e == 2 * last + 1) e = 2 * c + 1;
  }
  struct Shrink {
    static void Do(VZelGeneralDistributor* n, std::size_t c) {
      for (int d = 0; d < 2; ++d) {
        auto& e = n->rec_[d].Entries;
        e.at(c) = e.back();
        e.pop_back();
      }
      for (VZelDistributor* k : n->children_) Do(k, c);
    }
  };
  // Each node moves its last entry into slot c, in both directions.
  Shrink::Do(this, static_cast<std::size_t>(c));
  std::size_t cc = static_cast<std::size_t>(c) * 2;
  // Overwriting these unique_ptrs frees the deleted channel's records, which is why finish skips R
  // for kPassDeleted.
  records_[cc] = std::move(records_[records_.size() - 2]);
  records_[cc + 1] = std::move(records_[records_.size() - 1]);
  records_.resize(records_.size() - 2);
  return true;
}

// ---------------------------------------------------------------- the pass

struct VZelTopDistributor::Pass {
  // State of one pass over record Index. S is its slot in passStack_, R the record, and TheTime is
  // shared by reference with every handler. lowest and lowestPos hold the best claim that Lowest
  // found.
  VZelTopDistributor* top;
  std::size_t S;
  int Index;
  VZelDistributor_TopDataRecord* R;
  std::uint32_t& TheTime;
  std::uint64_t generation;
  VZelGeneralDistributor* lowest = nullptr;
  int lowestPos = INT_MAX;
  // A walk that shows text no consumer claimed keeps R->Shown up to date: where
  // its part began in Data, and R->Transferred when it began (cuts made by
  // handlers meanwhile lower it, and move the shown text to the front by as much).
  int shownFrom = -1;  // -1: the walk hands over a unit
  int transferredAtStart = 0;

  void MarkShown(std::size_t count) {
    if (shownFrom < 0) return;
    const long long cut = static_cast<long long>(transferredAtStart) - R->Transferred;
    // Example: shownFrom 4 and transferredAtStart 4, then a handler cut 3 bytes so Transferred is
    // 1. After 2 characters, Shown is 4 + 2 - 3 = 3.
    const long long v = static_cast<long long>(shownFrom) + static_cast<long long>(count) - cut;
    R->Shown = static_cast<int>(std::clamp<long long>(v, 0, static_cast<long long>(R->Data.size())));
  }

  // True once the pass was cancelled; otherwise refreshes Index (a deleted channel
  // may have given this pass's channel a new number).
  bool Cancelled() {
    int v = top->passStack_[S];
    if (v < 0) return true;
    Index = v;
    return false;
  }
  // Whether node is still in the tree (after handlers that may have rebuilt it).
  bool Alive(VZelGeneralDistributor* node) {
    // An unchanged generation proves no node joined or left; otherwise the tree is searched.
    if (generation == g_treeGeneration) return true;
    return top->InSubtree(node);
  }
  int Dir() const { return Index % 2; }
  bool Enabled(VZelGeneralDistributor* n) const { return n->rec_[Index % 2].Enabled; }

  // Each walk returns False when the pass was cancelled.
  bool Decode(VZelGeneralDistributor* n) {
    // A disabled node is skipped with its whole subtree. A visited node's claim is cleared first,
    // so only its decode handlers can set a new one.
    if (!Enabled(n)) return true;
    n->Entry(Index) = VZelDistributor_ChannelRecord{};
    VZelDistributor_DataRecord& rec = n->rec_[Dir()];
    // The plain handlers run only for channel 0 (indexes 0 and 1); the advanced ones also receive
    // the channel.
    if (Index < 2)
      if (TDistributorPollProc f = rec.Decode) {
        f(n, TheTime);
        if (Cancelled()) return false;
        // A node removed by its own handler ends its branch, not the pass.
        if (!Alive(n)) return true;
      }
    if (TDistributorAdvancedPollProc f = n->rec_[Dir()].AdvancedDecode) {
      f(n, R->Channel, TheTime);
      if (Cancelled()) return false;
      if (!Alive(n)) return true;
    }
    if (TDistributorChannelProc f = n->OnAdvancedComDecode) {
      // The handler gets a copy: the entries may grow while it runs.
      VZelDistributor_ChannelRecord before = n->Entry(Index);
      before.Buffer = &R->Data;
      VZelDistributor_ChannelRecord work = before;
      f(n, R->Channel, &work, TheTime);
      if (Cancelled()) return false;
      if (!Alive(n)) return true;
      // Only Position and Flag are taken back from the copy.
      if (work.Position != before.Position || work.Flag != before.Flag) {
        n->Entry(Index).Position = work.Position;
        n->Entry(Index).Flag = work.Flag;
      }
    }
    for (std::size_t i = 0; i < n->children_.size(); ++i)
      if (!Decode(n->children_[i])) return false;
    return true;
  }

  // Finds the smallest Position of at least 1 among enabled nodes, parents before children. With
  // tieRule, a later equal Position replaces the earlier one only if its Flag is false; without
  // it, a later equal one always replaces. The second walk finds something only when every claim
  // is INT_MAX with Flag set.
  void Lowest(VZelGeneralDistributor* n, bool tieRule) {
    if (!Enabled(n)) return;
    const VZelDistributor_ChannelRecord& e = n->Entry(Index);
    if (e.Position >= 1 && (e.Position < lowestPos || (e.Position == lowestPos && (!tieRule || !e.Flag)))) {
      lowest = n;
      lowestPos = e.Position;
    }
    for (VZelDistributor* c : n->children_) Lowest(c, tieRule);
  }

  // Shows part to each enabled node. Character handlers come first, one call per byte with Shown
  // kept current. The transfer handlers follow with the winner and the flag the caller passes.
  bool Transfer(VZelGeneralDistributor* n, const std::string& part, VZelGeneralDistributor* low, bool failed) {
    if (!Enabled(n)) return true;
    VZelDistributor_DataRecord& rec = n->rec_[Dir()];
    if (Index < 2)
      if (TDistributorCharProc f = rec.CharPoll)
        for (std::size_t i = 0; i < part.size(); ++i) {
          MarkShown(i + 1);
          f(n, TheTime, part[i]);
          if (Cancelled()) return false;
          if (!Alive(n)) return true;
        }
    if (TDistributorAdvancedCharProc f = n->rec_[Dir()].AdvancedCharPoll)
      for (std::size_t i = 0; i < part.size(); ++i) {
        MarkShown(i + 1);
        f(n, R->Channel, TheTime, part[i]);
        if (Cancelled()) return false;
        if (!Alive(n)) return true;
      }
    MarkShown(part.size());
    if (Index < 2)
      if (TDistributorTransferProc f = n->rec_[Dir()].Transfer) {
        f(n, TheTime, part, low, failed);
        if (Cancelled()) return false;
        if (!Alive(n)) return true;
      }
    if (TDistributorAdvancedTransferProc f = n->rec_[Dir()].AdvancedTransfer) {
      f(n, R->Channel, TheTime, part, low, failed);
      if (Cancelled()) return false;
      if (!Alive(n)) return true;
    }
    for (std::size_t i = 0; i < n->children_.size(); ++i)
      if (!Transfer(n->children_[i], part, low, failed)) return false;
    return true;
  }

  // Clears each enabled node's claim on this index; disabled subtrees keep theirs.
  void Reset(VZelGeneralDistributor* n) {
    if (!Enabled(n)) return;
    n->Entry(Index) = VZelDistributor_ChannelRecord{};
    for (VZelDistributor* c : n->children_) Reset(c);
  }

  // Hands the unit up from the winner to the top. False when the pass must stop.
  bool PollChain(VZelGeneralDistributor* n, const std::string& whole, bool processed) {
    // After a node's poll handlers run, its parent takes over its Position and Flag, and the
    // node's own entry returns to 0 and true. The walk ends at the top, whose entry then decides
    // whether the pass runs another cycle.
    while (true) {
      if (Index < 2)
        if (TDistributorDataProc f = n->rec_[Dir()].Poll) {
          f(n, TheTime, whole, processed);
          if (Cancelled()) return false;
          if (!Alive(n)) return true;
        }
      if (TDistributorAdvancedDataProc f = n->rec_[Dir()].AdvancedPoll) {
        f(n, R->Channel, TheTime, whole, processed);
        if (Cancelled()) return false;
        // A pass started inside the handler that is still running above us
        // owns the buffers now.
        if (top->passStack_.size() > S + 1) return false;
        if (!Alive(n)) return true;
      }
      // A tick deferred while the top was in a handler brings the top's last pass time up to the
      // present.
      if (top->handlerAgain_) top->lastPassTime_ = os::GetTickCount();
      auto* link = dynamic_cast<VZelDistributor*>(n);
      VZelGeneralDistributor* parent = link ? link->Distributor() : nullptr;
      if (!parent) return true;
      VZelDistributor_ChannelRecord& mine = n->Entry(Index);
      VZelDistributor_ChannelRecord& theirs = parent->Entry(Index);
      theirs.Position = mine.Position;
      theirs.Flag = mine.Flag;
      mine.Position = 0;
      mine.Flag = true;
      n = parent;
    }
  }
};

// A second call for a record already in a pass only sets MoreData, which gives the running pass
// one more cycle. Each pass pushes its index on passStack_ so DeleteChannel and CancelPasses can
// reach it.
void VZelTopDistributor::DistributeBuffer(int Index, std::uint32_t& TheTime) {
  VZelDistributor_TopDataRecord* R = records_.at(static_cast<std::size_t>(Index)).get();
  if (R->InPass) {
    R->MoreData = true;
    return;
  }
  R->InPass = true;
  const std::size_t S = passStack_.size();
  passStack_.push_back(Index);
  Pass p{this, S, Index, R, TheTime, g_treeGeneration};
  // Whatever way the pass ends (also by an exception from a handler), the record
  // and the pass stack are left ready for the next pass; after an exception the
  // claims are dropped too, so that no stale Position cuts the next text.
  // The clean-up runs from an explicit catch and rethrow, not from a destructor
  // during unwinding: GCC 12 at -O2 dropped the store that clears InPass on the
  // unwinding path of such a destructor (its clean-up path ends in a resume that
  // the dead-store pass treats as reading no memory), which left the channel
  // marked as in a pass for ever.
  auto finish = [&](bool failed) {
    // v is the pass's current index, or a negative mark. After a failure, the claims are reset
    // with any exception swallowed, so the original one is rethrown.
    int v = passStack_[S];
    if (v != kPassDeleted) {
      if (v >= 0 && failed) {
        try {
          p.Index = v;
          p.Reset(this);
        } catch (...) {
        }
      }
      R->InPass = false;
      R->Shown = 0;
    }
    // Entries pop only from the back, so this one stays while a later pass's entry lies above it.
    passStack_[S] = kPassFinished;
    while (!passStack_.empty() && passStack_.back() == kPassFinished) passStack_.pop_back();
  };
  // Cycle 0 uses claims already present; from cycle 1 on, the top's claim is cleared and the tree
  // decodes afresh. The loop runs at least two cycles and continues while the top holds a claim or
  // more data arrived. An empty buffer ends it early.
  auto run = [&] {
    int cycle = 0;
    do {
      R->MoreData = false;
      if (R->Data.empty()) break;
      if (cycle >= 1) {
        Entry(p.Index) = VZelDistributor_ChannelRecord{};
        p.generation = g_treeGeneration;
        // A cancelled pass returns at once and skips the final Reset.
        if (!p.Decode(this)) return;
      }
      p.lowest = nullptr;
      p.lowestPos = INT_MAX;
      p.Lowest(this, true);
      if (!p.lowest) p.Lowest(this, false);
      if (VZelGeneralDistributor* lowest = p.lowest) {
        const int size = static_cast<int>(R->Data.size());
        // Example: Data "OK\r\nRI", Transferred 0, winner's Position 4. newPart and whole are both
        // "OK\r\n", and after the cut Data is "RI" with Transferred 0. A Position past the buffer
        // is capped at its size.
        const int P = std::min(lowest->Entry(p.Index).Position, size);
        const int from = std::clamp(R->Transferred, 0, P);
        std::string newPart = R->Data.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(P - from));
        std::string whole = R->Data.substr(0, static_cast<std::size_t>(P));
        // Text shown before it formed units (put back, or shown while nobody claimed it)
        // stays shown beyond this unit: the next units are not shown again.
        R->Transferred = std::max(R->Transferred, P);
        p.generation = g_treeGeneration;
        if (!p.Transfer(this, newPart, lowest, lowest->Entry(p.Index).Flag)) return;
        if (!whole.empty()) {
          if (!p.Alive(lowest)) {
            // The winner left the tree during the transfer: its unit goes with it.
            CutBuffer(p.Index, P);
          } else {
            bool processed = lowest->Entry(p.Index).Flag;
            CutBuffer(p.Index, P);
            if (!p.PollChain(lowest, whole, processed)) return;
          }
        }
      } else if (cycle >= 1) {
        // No claim from cycle 1 on: the text not yet shown is transferred with no winner and the
        // flag set, then counted as transferred. Meanwhile Shown tracks it, so a handler may drop
        // it with DropShownText.
        const int from = std::clamp(R->Transferred, 0, static_cast<int>(R->Data.size()));
        std::string newPart = R->Data.substr(static_cast<std::size_t>(from));
        if (!newPart.empty()) {
          p.generation = g_treeGeneration;
          p.shownFrom = from;
          p.transferredAtStart = R->Transferred;
          if (!p.Transfer(this, newPart, nullptr, true)) return;
          p.shownFrom = -1;
          R->Shown = 0;
          R->Transferred = static_cast<int>(R->Data.size());
        }
      }
      ++cycle;
    } while (Entry(p.Index).Position != 0 || cycle < 2 || R->MoreData);
    // Claims end with the pass, so the next pass starts with none unless something sets one
    // between passes.
    p.Reset(this);
  };
  try {
    run();
  } catch (...) {
    finish(true);
    throw;
  }
  finish(false);
}

// ---------------------------------------------------------------- the tick

void VZelTopDistributor::TimerTick() {
  // Ignored while dying or when TimerEnabled is off. First runs passes on channel 0's two records,
  // skipped if this tick came from inside such a pass. Then walks the tree for timer polls and
  // afterwards for time-outs, all with the tick read here.
  if (Destroying() || !TimerEnabled) return;
  std::uint32_t theTime = os::GetTickCount();
  for (int index = 0; index < 2; ++index) {
    if (timerPassRunning_) continue;
    timerPassRunning_ = true;
    OnExit clear{[this] { timerPassRunning_ = false; }};
    DistributeBuffer(index, theTime);
  }
  TickWalk(this, theTime, false);
  TickWalk(this, theTime, true);
}

// Post-order: children run before the node. A node whose handler is still running is skipped with
// its subtree and marked handlerAgain_. The poll walk stamps lastPassTime_ on every node it
// reaches; the time-out walk disarms before calling OnTimeout, so each arming fires once.
void VZelTopDistributor::TickWalk(VZelGeneralDistributor* node, std::uint32_t& TheTime, bool timeouts) {
  if (!node->GlobalEnabled) return;
  if (node->inHandler_) {
    node->handlerAgain_ = true;
    return;
  }
  if (!timeouts) node->lastPassTime_ = TheTime;
  std::uint64_t generation = g_treeGeneration;
  for (std::size_t i = 0; i < node->children_.size(); ++i) {
    TickWalk(node->children_[i], TheTime, timeouts);
    // A handler that rebuilt the tree may have taken this node out of it.
    if (generation != g_treeGeneration && !InSubtree(node)) return;
  }
  TDistributorPollProc handler;
  if (!timeouts) {
    handler = node->OnTimerPoll;
  } else if (node->timeoutArmed_) {
    // A start stamp later than the last pass (wrap-aware) counts from the last pass.
    if (static_cast<std::int32_t>(node->timeoutStart_ - node->lastPassTime_) > 0)
      node->timeoutStart_ = node->lastPassTime_;
    // Measured against the node's last pass time, not the current tick.
    if (TimeoutElapsed(node->timeoutStart_, static_cast<std::uint32_t>(node->timeoutLength_), node->lastPassTime_)) {
      node->timeoutArmed_ = false;
      handler = node->OnTimeout;
    }
  }
  if (!handler) return;
  node->inHandler_ = true;
  OnExit clear{[node] { node->inHandler_ = false; }};
  handler(node, TheTime);
  // TheTime is shared with the rest of the walk, so nodes visited later see the refreshed tick.
  if (node->handlerAgain_) {
    node->handlerAgain_ = false;
    TheTime = os::GetTickCount();
    node->lastPassTime_ = TheTime;
  }
}
