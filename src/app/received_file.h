// The received file: every message the modem receives is appended to it as a NEW line
// (STATE, PHONE, TEXT, TIME), long messages joined from their parts. ChangedSMS, wired
// to the SMS list's change notifications, keeps each received record as a part; the
// received half of the file pass, run only after a new part was noted, reads the
// file's PARTIAL lines back as parts, joins every complete message into one NEW line,
// writes the parts still waiting as "PARTIAL-<ref>-<total>-<seq>" lines and has the
// records of everything written deleted from the modem.
//
// A consumer may follow the file (tail -F) while this goes on: every line is appended
// whole after everything the file holds, and the PARTIAL lines of a joined message are
// overwritten with blanks of their own length, so nothing a reader has passed moves
// and each message reaches it once, as one line. The blanked lines stay, read as empty
// lines by every reader.
//
// Parts are keyed by sender, reference, total and sequence number (a single message by
// its record), so parts of two senders that happen to use the same reference are never
// mixed. Nothing leaves the modem, is counted or logged before its line is completely
// on disk: when the file cannot be written, every record stays and the pass is tried
// again a second later.
//
// A record whose message is on disk is taken for good: until the record leaves the
// list (its message is gone from the modem) nothing it says is written again, however
// often the modem's store is listed or read meanwhile, and a record read back from the
// modem with its message is handed back for deletion.
//
// The same holds across a stop: the messages on disk whose deletion has not been seen
// yet are kept in a side file beside the received file ("<name>.taken": store, index
// and PDU of each), written as soon as their lines are. A restart that lists one of
// them again, the very same PDU in the same place, deletes it without writing it a
// second time. Only a kill between the lines and the side file can write a message twice.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/gateway_context.h"
#include "app/shared_text_file.h"

class VZelSMSList;
class VZelSMSRecord;

// One part of a received message.
struct TRecvPart {
  std::int32_t ref = 0;    // concatenation reference; a single message: its index in its store
  std::int32_t total = 0;  // number of parts; 0: a single message
  std::int32_t seq = 0;    // 1..total; 0 for a single message
  std::string phone;  // phone and text in UTF-8, as the file holds them
  std::string text;
  std::string time;          // "yyyy-mm-dd hh:mm:ss", local time
  std::uint32_t record = 0;  // serial of the modem's record; 0 when none (read from the file)
  std::int32_t line = -1;    // index of its PARTIAL line in this pass; -1 when none
  bool done = false;         // written as (part of) a NEW line in this pass
  // A single message that came numbered as a part it can never be joined as (0, or
  // above its count): what the log says of it, when it is written.
  std::string lone;

  void Assign(const TRecvPart& Other) { *this = Other; }
};

// The line of a part: the PARTIAL form when total is not 0, else the NEW form.
std::string FormatRecvLine(const TRecvPart& Part);
// Order by reference, total, sender and sequence (true for equal keys).
bool CompareRecvPartKey(const TRecvPart* A, const TRecvPart* B);
// Parts not done first (equal among themselves), done parts by line ascending.
bool CompareRecvPartLine(const TRecvPart* A, const TRecvPart* B);

class TReceivedFile {
 public:
  TReceivedFile(VZelSMSList& List, TGatewayContext& Context);
  ~TReceivedFile();

  std::string FileName;  // absolute
  // The file named anew (the settings dialog): the side file of the messages on disk
  // that wait for their deletion goes to the new name.
  void SetFileName(const std::string& Name);

  // The receiving side of the SMS-changed event: Kind 1 added, 2 changed, 3 removed.
  void ChangedSMS(int Kind, VZelSMSRecord* Record);
  // The received half of the file pass (does nothing unless a part was noted).
  void Pass();

  // The index of the part with this key (a new part when none, which marks the file
  // for the next pass). Record: the record of a single message (total 0), matched by
  // itself; 0 for a part read from the file.
  int FindOrAddRecvPart(std::int32_t Ref, std::int32_t Total, std::int32_t Seq, const std::string& Phone,
                        const std::string& Text, const std::string& Time, std::uint32_t Record = 0);

  bool Dirty() const { return dirty_; }
  // The side file of the messages on disk that wait for their deletion.
  static std::string TakenPath(const std::string& ReceivedFile) { return ReceivedFile + ".taken"; }
  int PartCount() const { return static_cast<int>(parts_.size()); }
  const TRecvPart& Part(int i) const { return *parts_.at(static_cast<std::size_t>(i)); }

 private:
  VZelSMSList& list_;
  TGatewayContext& ctx_;
  std::vector<std::unique_ptr<TRecvPart>> parts_;
  TRecvPart temp_;  // the run being assembled
  // Serials of records whose message is on disk, with their keys (empty: none known).
  std::unordered_map<std::uint32_t, std::string> taken_;
  std::vector<std::string> onDisk_;  // keys of the side file, oldest first
  bool takenLoaded_ = false;
  bool takenSaved_ = true;
  // Store, index and PDU of a record that holds its message; empty when it holds none.
  static std::string TakenKey(const VZelSMSRecord& Record);
  void LoadTaken();
  void SaveTaken();
  bool dirty_ = false;
  TSharedTextFile file_;
};
