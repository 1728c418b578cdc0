// The send file: the gateway's input queue. Another program appends one message per
// line (PHONE, TEXT, optional STATE and tokens of its own); the send half of the file
// pass, about once a second, turns each NEW line into an outgoing SMS record of the
// SMS list and writes the message's progress back into its line:
//   NEW -> WORKING-<run>-$<id> -> SENT (MR waiting for status reports) -> DONE,
//   or ERROR when the message cannot be sent, or INVALID when the line is unusable.
// ChangedSMS, wired to the SMS list's change notifications, collects between passes
// which of this run's records were sent or failed and which message references were
// confirmed by a status report.
//
// A status report is matched to a SENT line by its message reference and by the
// recipient's number: references are one octet and wrap, so a late report for an old
// message must not finish a newer line of another number. Between lines with the same
// reference and recipient the one sent last takes it (an older one whose report was
// lost must not take the report of the message that reused its reference): lines this
// run made SENT in the order it did, then those of earlier runs from the end of the
// file. A delivered report that no line claims within the validity the gateway's
// messages carry is logged and dropped (no message it could belong to can still be
// waiting for it), and so is one kept for a reference and recipient that a new message
// takes: a report only finishes a message sent before it arrived (a message sent twice
// across a kill leaves the report of its first send behind, and that must not finish
// the next message to the number that gets the reference). Waiting reports are also
// kept in a small side file beside the send file ("<name>.reports", replaced whole on
// every change), so that one read while its line is not SENT yet, or cannot be written,
// survives a crash and reaches its line in the next run.
//
// A stop (Stop) ends like a pass: messages the modem took are written SENT with their
// references, delivered reports are applied, and a line whose message was not sent yet
// goes back to NEW for the next run; nothing waits for the modem.
//
// One gateway serves a send file at a time: the first pass claims the file itself (a
// lock held on the file, not on a name beside it: one claim whatever name reaches the
// file, and no file a user deletes lets it go) and holds the claim as long as this
// object lives (the system lets it go when the process ends, killed or not). A pass
// reads and writes the file it holds, and when the name comes to name another file
// (deleted and made again, replaced by a rename) it claims that one. A gateway that finds
// the file claimed says so once, in the log and on standard error, and leaves the file
// and its side files alone; it tries again at every pass and takes the file over once
// the gateway that holds it has ended. Two gateways that served one file together would
// each take the other's WORKING lines for an earlier run's and send them again, pass
// after pass. For gateways of older versions, which locked "<name>.lock" instead, the
// one that serves holds that lock too (and removes the file when it ends); one that
// finds it held by such a gateway leaves the send file alone as well.
//
// The <id> of a WORKING line is a serial number of this run, resolved through a map
// to the records it queued; a WORKING line of an earlier run is sent again (that is
// also how a crash is recovered: every message still unconfirmed in the file is sent
// at least once more). A pass is all or nothing: the file is rewritten first, and only
// once the new lines are on disk are records deleted, results logged and counted; if
// the file cannot be written, the records this pass queued are withdrawn and every
// other change is undone, so the next pass starts from the same file again.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/file_line.h"
#include "app/gateway_context.h"
#include "app/shared_text_file.h"
#include "base/string_list.h"
#include "platform/os/file.h"
#include "platform/os/file_claim.h"

class VZelSMSList;
class VZelSMSRecord;

class TSendFile {
 public:
  TSendFile(VZelSMSList& List, TGatewayContext& Context);
  ~TSendFile();
  TSendFile(const TSendFile&) = delete;
  TSendFile& operator=(const TSendFile&) = delete;

  // ---- settings ----
  std::string FileName;        // absolute
  bool Leave = true;           // keep lines that reached DONE (send_leave)
  bool NoConfirm = false;      // no status reports: DONE at once (dontRequireConfirm)
  bool ThreeAttempts = false;  // give up after three attempts (errorIfCannot)
  std::string RunId;           // 16 upper-case hex digits, fixed for the run

  // The next pass reads the file even when its attributes did not change.
  void ClearAttributeBlock() { stored_ = os::FileAttributes(); }
  // The send half of the file pass.
  void Pass();
  // The last pass, when the program stops: nothing new is queued, every result held in
  // memory is written, and lines still on their way go back to NEW.
  void Stop();
  // For Stop: the record (a message or a part) whose send the modem may have carried
  // out without its answer having come; such a message may arrive twice.
  std::function<bool(VZelSMSRecord* Record)> IsSendInFlight;
  // The file named anew (the settings dialog). The waiting reports go with the file they
  // wait in: when the old file is gone (moved to the new name) they move along; when it
  // is still there they stay beside it, for the run that serves it again.
  void SetFileName(const std::string& Name);
  // The lock file by which gateways of older versions told which one serves the file.
  static std::string LockPath(const std::string& SendFile) { return SendFile + ".lock"; }
  // The side file that keeps waiting status reports.
  static std::string ReportsPath(const std::string& SendFile) { return SendFile + ".reports"; }
  // The outgoing side of the SMS-changed event: Kind 1 added, 2 changed, 3 removed.
  void ChangedSMS(int Kind, VZelSMSRecord* Record);

  // ---- state, for the status texts and the tests ----
  std::int32_t PendingCount() const { return pending_; }
  std::int64_t FilesProcessed() const { return processed_; }
  std::int64_t FilesSkipped() const { return skipped_; }
  int FinishedCount() const { return static_cast<int>(finished_.size()); }
  int DeliveredCount() const { return static_cast<int>(delivered_.size()); }
  int SentOrderCount() const { return static_cast<int>(sentOrder_.size()); }
  // A delivered report with this reference (and, when given, this recipient) waits.
  bool IsDelivered(int MR, const std::string& Phone = "") const;
  // How long a delivered report waits for its line: the relative validity period the
  // gateway's messages carry (three days).
  static constexpr std::uint32_t kReportKeepMs = 3u * 24 * 3600 * 1000;
  // A pass that reads the file takes at most one part in kPassShare of the time.
  static constexpr std::uint32_t kPassShare = 10;
  static constexpr std::int64_t kPacedFileBytes = 1 << 20;
  // A pass queues at most this many new lines; the others stay NEW for the next passes,
  // so that the first pass over a long backlog takes no longer than any other.
  static constexpr std::size_t kQueuedPerPass = 10000;
  // The record serial the WORKING identifier Id stands for (0 when unknown).
  std::uint32_t RecordOfId(std::uint32_t Id) const;

 private:
  struct Finished {
    bool Failed = false;
    std::uint8_t MR = 0;
  };
  // A delivered status report waiting for its SENT line.
  struct Delivered {
    std::uint8_t MR = 0;
    std::string Recipient;  // digits only
    std::uint32_t Since = 0;
  };
  // Waiting reports by reference and the last digits of the recipient (all a matching
  // number can share with it), so that a line finds its report without a search.
  using DeliveredKey = std::pair<std::uint8_t, std::string>;
  using DeliveredMap = std::multimap<DeliveredKey, Delivered>;
  // What a pass changes outside the file, kept apart so a failed write can undo it.
  struct Undo {
    std::map<std::uint32_t, Finished> finished;
    DeliveredMap delivered;
    std::int32_t pending = 0;
    std::vector<std::uint32_t> queuedIds;
  };

  // A line as read: its text in UTF-8 (and whether it came in the code page), its
  // tokens, and its phone and text in UTF-8 as written.
  struct ReadLine {
    std::string asUtf8;
    bool inCodePage = false;
    TFileLine f;
    std::string phoneUtf8, textUtf8;
    int index = -1;  // in the file
    std::string mark;  // a byte-order mark the line begins with, kept where it stands
  };
  // Reads Line into R and does what its state asks. True (MayClaim given) when the line
  // is SENT and a waiting report carries one of its references: it is left as it is, read,
  // until the lines that may have a better claim are known, and then finished with
  // WriteSent.
  bool ProcessLine(std::string& Line, bool& Changed, ReadLine& R, bool MayClaim);
  void WriteSent(std::string& Line, bool& Changed, const ReadLine& R);
  // The line written anew with its state and references (empty: removed).
  void WriteLine(std::string& Line, bool& Changed, const ReadLine& R, const std::string& First, const std::string& State,
                 const std::string& MR, bool ReadDone);
  void RunPass();  // a pass, or the last one while stopping_
  // Takes or keeps the claim on FileName; false when another gateway serves it (or the
  // file cannot be claimed), which is told once. Sets present_.
  bool Serve();
  // The claim and the older versions' lock let go (a file named anew, the end).
  void ReleaseClaim();
  void ReleaseOldLock();
  // False when nothing was queued: State is INVALID (the reason logged) or stays as it
  // was (the line waits for a later pass).
  bool QueueMessage(const std::string& Phone, const std::string& LineText, std::string& State);
  // The log line of a line refused (INVALID), written once the file is.
  void Refuse(const std::string& Text);
  void FinishOwn(std::uint32_t Id, const std::string& Phone, const std::string& Text, std::string& State,
                 std::string& MR);
  DeliveredMap::iterator FindReport(std::uint8_t MR, const std::string& Digits);
  bool TakeReport(std::uint8_t MR, const std::string& Digits, bool Take = true);
  // A new message to Digits took reference MR: the reports kept for it came before that
  // send, so they cannot be the new message's; they go (with a log line each).
  void DropReportsOf(std::uint8_t MR, const std::string& Digits);
  // "MR=... PHONE=..." of a report, for the log.
  static std::string Described(const Delivered& D);
  // False (and nothing changed) when Defer is given and a waiting report matches.
  bool ConsumeReports(const std::string& Phone, std::string& State, std::string& MR, bool Defer);
  // The side file of the waiting reports: read once, before the first report or pass
  // needs it, and written whole whenever they change.
  void LoadReports();
  void SaveReports();
  // One more report to the side file, as it comes.
  void AppendReport(const Delivered& D);
  // Logs and drops delivered reports no line claimed within kReportKeepMs.
  void ExpireReports();
  void Rollback(const Undo& U);
  // The "Active SMS count" line, when it says something the last one did not.
  void ShowCount();
  void ForgetSerials(std::uint32_t Id);
  // Drops from the order of sending the lines the file read by the pass no longer holds
  // (a producer edited or removed them).
  void ForgetGoneLines();
  bool IsOwnRecord(std::uint32_t Serial) const { return ownSerials_.count(Serial) != 0; }

  VZelSMSList& list_;
  TGatewayContext& ctx_;
  os::FileAttributes stored_;
  os::FileClaim claim_;   // held while this gateway serves the file
  std::string claimed_;   // the name claim_ was asked for
  bool present_ = false;  // the claim is held on the file FileName names
  os::File oldLock_;      // the older versions' lock, held with the claim
  std::string oldLockPath_;
  bool leftAlone_ = false;  // the file is served elsewhere, or cannot be claimed: told
  TSharedTextFile file_;
  TStringList lines_;

  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::uint32_t> idToSerial_;  // WORKING id -> message record serial
  std::map<std::uint32_t, std::uint32_t> ownSerials_;  // serial of a message or part -> id
  std::map<std::uint32_t, std::vector<std::uint32_t>> idSerials_;  // id -> the serials in ownSerials_
  std::map<std::uint32_t, Finished> finished_;         // finished records of this run, by serial
  DeliveredMap delivered_;
  bool reportsLoaded_ = false;
  bool reportsSaved_ = true;  // the side file holds delivered_ as it stands
  // Lines this run wrote SENT, by a hash of their text, with the order of their sending.
  std::map<std::size_t, std::uint64_t> sentOrder_;
  std::uint64_t sentCount_ = 0;
  bool stopping_ = false;
  // Every waiting report was offered to every line of the file as it stands: until a
  // report arrives or the file changes, reading it again would match nothing new.
  bool reportsOffered_ = false;
  std::int32_t pending_ = 0;
  std::int64_t processed_ = 0;
  // The last pass that read the file: when it began and how long it took.
  std::uint32_t lastPassStart_ = 0;
  std::uint32_t lastPassMs_ = 0;
  std::int64_t lastPassBytes_ = 0;
  std::int64_t skipped_ = 0;

  // Effects of the pass that wait until the file is written.
  std::vector<std::function<void()>> afterWrite_;
  std::vector<std::uint32_t>* queuedThisPass_ = nullptr;
  bool countOwed_ = false;    // a change was notified during the pass: one line at its end
  std::string countShown_;    // the last count line written
  bool queueFull_ = false;  // this pass left new lines for the next
};
