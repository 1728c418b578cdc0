// The distributor tree: carries the bytes of a communication channel between the
// port and its consumers.
//
// The root, VZelTopDistributor, owns one text buffer per buffer index
// (channel number * 2 + direction; direction 0 = receive, 1 = send; channel 0 is
// the channel object nil). It receives from its ComHandler and sends through it.
// Consumers are VZelDistributor links hung under the root or under each other.
// Each link has, per direction, handlers that
//   - decode the buffered text (Decode: set this node's Position to the 1-based
//     index of the last character of a unit and its Flag False for a complete unit;
//     a unit cut with Flag True leaves the buffer but arrives marked processed),
//   - see every byte once as it goes by (CharPoll, Transfer),
//   - handle the unit the pass cut (Poll), passed up from the winner to the top.
// The plain events fire only for channel 0 (buffer indexes 0 and 1); the Advanced
// forms fire for every channel and carry the channel object.
//
// A timer (20 ms) drives the tree: it offers what is still buffered on channel 0
// again, then runs OnTimerPoll (children before parents), then the one-shot
// time-outs (OnTimeout). Received data runs the same tick at once after its pass
// when DoTimerAfterData is set.
//
// Everything runs on the event loop's thread. Handlers may send, receive, cut
// buffers and delete channels from inside a pass: a pass on one index never nests
// in itself (data arriving meanwhile makes the running pass take another cycle),
// passes on different indexes nest, and a pass whose channel was deleted stops
// after the handler returns. A handler that throws leaves the tree usable; the
// exception goes on to the caller.
//
// Strings handed to handlers are copies: a handler may change the buffers freely.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/component.h"
#include "base/types.h"
#include "serial/comm_channel.h"
#include "serial/timer.h"

class VZelGeneralDistributor;
class VZelTopDistributor;
class VZelDistributor;

constexpr int ComDirectionRecv = 0;
constexpr int ComDirectionSend = 1;

// A node's claim on one buffer index.
struct VZelDistributor_ChannelRecord {
  std::string* Buffer = nullptr;  // the top's buffered text of that index (filled for OnAdvancedComDecode)
  int Position = 0;               // 1-based index of the last character of the claimed unit; 0 = none
  bool Flag = true;               // True = no complete unit claimed
};
using PVZelDistributor_ChannelRecord = VZelDistributor_ChannelRecord*;

using TDistributorPollProc = std::function<void(VZelGeneralDistributor* Sender, std::uint32_t TheTime)>;
using TDistributorDataProc = std::function<void(VZelGeneralDistributor* Sender, std::uint32_t TheTime,
                                                const std::string& Data, bool& processed)>;
using TDistributorCharProc = std::function<void(VZelGeneralDistributor* Sender, std::uint32_t TheTime, char Data)>;
using TDistributorTransferProc =
    std::function<void(VZelGeneralDistributor* Sender, std::uint32_t TheTime, const std::string& Data,
                       VZelGeneralDistributor* Lowest, bool failed)>;

using TDistributorAdvancedPollProc =
    std::function<void(VZelGeneralDistributor* Sender, TObject* Channel, std::uint32_t TheTime)>;
using TDistributorAdvancedDataProc =
    std::function<void(VZelGeneralDistributor* Sender, TObject* Channel, std::uint32_t TheTime,
                       const std::string& Data, bool& processed)>;
using TDistributorAdvancedCharProc =
    std::function<void(VZelGeneralDistributor* Sender, TObject* Channel, std::uint32_t TheTime, char Data)>;
using TDistributorAdvancedTransferProc =
    std::function<void(VZelGeneralDistributor* Sender, TObject* Channel, std::uint32_t TheTime,
                       const std::string& Data, VZelGeneralDistributor* Lowest, bool failed)>;

// rec is valid only during the call.
using TDistributorChannelProc = std::function<void(VZelGeneralDistributor* Sender, TObject* Channel,
                                                   PVZelDistributor_ChannelRecord rec, std::uint32_t TheTime)>;
using TDistributorConfigLineProc =
    std::function<void(VZelGeneralDistributor* Sender, int code, const std::string& key, const std::string& value,
                       bool& processed)>;
using TDistributorUpdateComHandlerProc =
    std::function<void(VZelGeneralDistributor* Sender, VZelCommunicationComponent*& handler, TObject*& channel)>;
using TDistributorUpdateComSendRecvProc =
    std::function<void(VZelGeneralDistributor*& Sender, TObject*& channel)>;

// One per node and direction: the handlers, one channel record per channel of the
// tree, and whether the direction is enabled (a disabled record excludes the node
// and its whole subtree from every walk of that direction).
struct VZelDistributor_DataRecord {
  TDistributorPollProc Decode;
  TDistributorTransferProc Transfer;
  TDistributorDataProc Poll;
  TDistributorCharProc CharPoll;
  TDistributorAdvancedPollProc AdvancedDecode;
  TDistributorAdvancedTransferProc AdvancedTransfer;
  TDistributorAdvancedDataProc AdvancedPoll;
  TDistributorAdvancedCharProc AdvancedCharPoll;
  std::vector<VZelDistributor_ChannelRecord> Entries = std::vector<VZelDistributor_ChannelRecord>(1);
  bool Enabled = true;
};

// One per buffer index, owned by the top. Heap objects that never move while they
// live: passes hold on to them across handlers.
struct VZelDistributor_TopDataRecord {
  bool InPass = false;
  bool MoreData = false;
  int Transferred = 0;  // leading characters of Data the Transfer handlers have seen; <= 0: none
  std::string Data;
  TObject* Channel = nullptr;
  bool Released = true;
  // While a pass shows its handlers text that no consumer claimed as a unit: how
  // many leading characters of Data they have been shown, up to the character in
  // hand; 0 otherwise (see DropShownText).
  int Shown = 0;
  // A number no other record had and this one has until DeleteChannel drops its text:
  // what a consumer kept of the channel's text belongs to the connection of that era.
  std::uint64_t Era = 0;
};

class VZelGeneralDistributor : public TComponent {
 public:
  explicit VZelGeneralDistributor(TComponent* AOwner = nullptr);
  ~VZelGeneralDistributor() override;

  // When False the node and its subtree are skipped by the tick walks.
  bool GlobalEnabled = true;
  // Whether the timer drives the tree (read on the top).
  bool TimerEnabled = true;
  // Whether received data is taken from the handler (read on the top).
  bool ComHandlerEnabled = true;

  TDistributorPollProc OnTimerPoll;
  TDistributorPollProc OnTimeout;
  TDistributorConfigLineProc OnConfigLinePoll;  // kept for configuration; no distributor fires it
  TDistributorChannelProc OnAdvancedComDecode;

 protected:
  VZelDistributor_DataRecord rec_[2];  // receive, send

 public:
  // The per-direction events, stored in the direction records.
  TDistributorPollProc& OnComRecvDecode = rec_[0].Decode;
  TDistributorPollProc& OnComSendDecode = rec_[1].Decode;
  TDistributorTransferProc& OnComRecvTransfer = rec_[0].Transfer;
  TDistributorTransferProc& OnComSendTransfer = rec_[1].Transfer;
  TDistributorDataProc& OnComRecvPoll = rec_[0].Poll;
  TDistributorDataProc& OnComSendPoll = rec_[1].Poll;
  TDistributorCharProc& OnComRecvCharPoll = rec_[0].CharPoll;
  TDistributorCharProc& OnComSendCharPoll = rec_[1].CharPoll;
  TDistributorAdvancedPollProc& OnAdvancedRecvDecode = rec_[0].AdvancedDecode;
  TDistributorAdvancedPollProc& OnAdvancedSendDecode = rec_[1].AdvancedDecode;
  TDistributorAdvancedTransferProc& OnAdvancedRecvTransfer = rec_[0].AdvancedTransfer;
  TDistributorAdvancedTransferProc& OnAdvancedSendTransfer = rec_[1].AdvancedTransfer;
  TDistributorAdvancedDataProc& OnAdvancedRecvPoll = rec_[0].AdvancedPoll;
  TDistributorAdvancedDataProc& OnAdvancedSendPoll = rec_[1].AdvancedPoll;
  TDistributorAdvancedCharProc& OnAdvancedRecvCharPoll = rec_[0].AdvancedCharPoll;
  TDistributorAdvancedCharProc& OnAdvancedSendCharPoll = rec_[1].AdvancedCharPoll;

  // The buffered text of a buffer index (the top's record). On a link whose chain
  // does not end in a top: throws "GetComBuffer: VZelDistributor chain does not
  // begin with VZelTopDistributor". An index beyond the top's records throws.
  virtual std::string* GetComBuffer(int Index);
  // This node's channel record of a buffer index: its claimed Position and Flag.
  virtual int GetComPosition(int Index);
  virtual void SetComPosition(int Index, int Value);
  virtual bool GetComFlag(int Index);
  virtual void SetComFlag(int Index, bool Value);
  // The same for (channel object, direction): index ChannelIndex(Channel) * 2 + Direction.
  virtual std::string* GetChannelBuffer(TObject* Channel, int Direction);
  virtual int GetChannelPosition(TObject* Channel, int Direction);
  virtual void SetChannelPosition(TObject* Channel, int Direction, int Value);
  virtual bool GetChannelFlag(TObject* Channel, int Direction);
  virtual void SetChannelFlag(TObject* Channel, int Direction, bool Value);

  // SendComData with this node's LastPassTime as TheTime.
  void SendComText(const std::string& Text);
  // Sends Data through the top's handler and offers it to the send-side consumers.
  // Without a top: throws "SendComData: VZelDistributor chain does not begin with
  // VZelTopDistributor".
  virtual void SendComData(std::uint32_t& TheTime, std::string Data);
  virtual void SendComDataOnChannel(TObject* Channel, std::uint32_t& TheTime, std::string Data);

  // The channel number of a channel object on this node's tree; an unknown object
  // gets a new channel (two new buffers) at the end. Without a top: -1.
  int ChannelIndex(TObject* Channel);

  // The top of this node's chain, or nil.
  VZelTopDistributor* TopDistributor();

  int ChildCount() const { return static_cast<int>(children_.size()); }
  VZelDistributor* Children(int i) const { return children_.at(static_cast<std::size_t>(i)); }

  // Enables both direction records of Child and disables those of every other
  // child; when anything changed, the top's buffers are emptied.
  void SelectExclusive(VZelDistributor* Child);
  // The same choice of child, but no buffer is emptied: the text no consumer has
  // taken yet goes to Child. True when anything changed.
  bool SelectExclusiveKeepingText(VZelDistributor* Child);
  bool GetDirectionEnabled(int Direction) const { return rec_[DirIndex(Direction)].Enabled; }
  void SetDirectionEnabled(int Direction, bool Value) { rec_[DirIndex(Direction)].Enabled = Value; }

  // Arms the one-shot time-out Ms after LastPassTime; -1 disarms.
  void StartTimeout(int Ms);
  bool TimeoutArmed() const { return timeoutArmed_; }
  std::uint32_t LastPassTime() const { return lastPassTime_; }
  void SetLastPassTime(std::uint32_t Value) { lastPassTime_ = Value; }

 protected:
  friend class VZelTopDistributor;
  friend class VZelDistributor;

  static int DirIndex(int Direction);
  VZelDistributor_ChannelRecord& Entry(int Index);
  // Resizes this node's and its subtree's channel entries.
  void ResizeEntries(int Channels);
  // Whether node lies in this node's subtree (itself included).
  bool InSubtree(const VZelGeneralDistributor* node) const;
  void RemoveChild(VZelDistributor* Child);
  // Forgets the cached top of every node (a node left or joined a tree).
  static void InvalidateTopCache();

  std::vector<VZelDistributor*> children_;
  bool timeoutArmed_ = false;
  std::uint32_t lastPassTime_ = 0;
  std::uint32_t timeoutStart_ = 0;
  int timeoutLength_ = 0;
  bool inHandler_ = false;
  bool handlerAgain_ = false;

 private:
  VZelTopDistributor* cachedTop_ = nullptr;
  std::uint64_t cachedTopGeneration_ = 0;
};

class VZelTopDistributor : public VZelGeneralDistributor {
 public:
  explicit VZelTopDistributor(TComponent* AOwner = nullptr);
  ~VZelTopDistributor() override;

  // With AutomaticCreate, Loaded creates a missing 20 ms timer and a missing serial port.
  bool AutomaticCreate = true;
  // Runs the timer tick right after each received chunk's pass.
  bool DoTimerAfterData = true;

  TDistributorUpdateComHandlerProc OnUpdateHandler;
  TDistributorUpdateComSendRecvProc OnUpdateComReceive;  // kept for configuration; not fired
  TDistributorUpdateComSendRecvProc OnUpdateComSend;     // kept for configuration; not fired

  TTimer* Timer() const { return timer_; }
  void SetTimer(TTimer* Value);
  VZelCommunicationComponent* ComHandler() const { return comHandler_; }
  void SetComHandler(VZelCommunicationComponent* Value);

  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  std::string* GetComBuffer(int Index) override;
  void SendComData(std::uint32_t& TheTime, std::string Data) override;
  void SendComDataOnChannel(TObject* Channel, std::uint32_t& TheTime, std::string Data) override;

  // Offers buffer Index to the tree (see the header comment); TheTime may be
  // refreshed by handlers that run long.
  void DistributeBuffer(int Index, std::uint32_t& TheTime);
  // Removes the first Count characters of buffer Index (-1 or more than it holds:
  // all) and returns the count cut. Count below -1 throws.
  int CutBuffer(int Index, int Count);
  // Drops the unconsumed text of every buffer.
  void ClearBuffers();
  // For a handler of the innermost running pass that is showing text no consumer
  // claimed (the text so far ends no unit): removes from that pass's buffer what
  // the handlers have been shown, up to and including the character in hand, and
  // returns the count. Elsewhere (a pass handing over a unit, a poll handler, no
  // pass at all) nothing is removed and 0 is returned. Used where that text was
  // the signal for a change of consumer (a prompt): the text after it stays for
  // the next consumer. Keep, when given, picks whole lines (each with its line end)
  // of the shown text that stay at the front for the next consumer all the same.
  int DropShownText(const std::function<bool(const std::string& Line)>& Keep = {});
  // Puts Text back at the front of what Channel received, as text already shown (it
  // was, when it came): the next pass offers it to the consumers again.
  void PutBackReceived(TObject* Channel, const std::string& Text);
  // nil: empties channel 0's buffers and cancels their passes. Another channel:
  // frees its buffers (the last channel takes its number); False when unknown.
  bool DeleteChannel(TObject* Channel);
  // The era of what Channel receives (VZelDistributor_TopDataRecord::Era): it changes
  // when DeleteChannel drops the channel's text (a port closed or opened, a new handler).
  std::uint64_t ChannelEra(TObject* Channel);

  // The timer's tick: re-offers channel 0, then the tick and time-out walks.
  void TimerTick();
  // The handler's receive event: appends to the channel's receive buffer and distributes.
  void ReceiveData(VZelCommunicationComponent* Sender, TObject* Channel, const char* Buffer,
                   std::uint16_t BufferLength);

  // How many chunks have been sent or received on any channel: a change means traffic.
  std::uint64_t TrafficCount() const { return trafficCount_; }

  int RecordCount() const { return static_cast<int>(records_.size()); }
  const VZelDistributor_TopDataRecord& Record(int Index) const { return *records_.at(static_cast<std::size_t>(Index)); }
  int ChannelCount() const { return RecordCount() / 2; }

 private:
  friend class VZelGeneralDistributor;
  struct Pass;
  friend struct Pass;
  void CancelPasses(int Index);
  int LookupChannel(TObject* Channel);
  static void PutBack(VZelDistributor_TopDataRecord& R, const std::string& Text);
  void TickWalk(VZelGeneralDistributor* node, std::uint32_t& TheTime, bool timeouts);

  bool ownsTimer_ = false;
  TTimer* timer_ = nullptr;
  VZelCommunicationComponent* comHandler_ = nullptr;
  bool ownsComHandler_ = false;
  bool hooked_ = false;  // our ReceiveData is the handler's OnAdvancedReceiveData
  std::vector<std::unique_ptr<VZelDistributor_TopDataRecord>> records_;
  bool timerPassRunning_ = false;
  std::uint64_t trafficCount_ = 0;
  std::vector<int> passStack_;
};

class VZelDistributor : public VZelGeneralDistributor {
 public:
  explicit VZelDistributor(TComponent* AOwner = nullptr);
  ~VZelDistributor() override;

  // With no parent after loading, join the first top distributor found among the
  // components of the ownership tree.
  bool AutomaticConnect = true;

  VZelGeneralDistributor* Distributor() const { return parent_; }
  // Leaves the old parent and joins the new one (nil: none). A parent inside this
  // node's own subtree would make a cycle: the node then stays without a parent.
  void SetDistributor(VZelGeneralDistributor* Value);

  void Loaded() override;

 private:
  VZelGeneralDistributor* parent_ = nullptr;
};
