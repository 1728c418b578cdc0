// SIM file access: reads files of the SIM card with restricted SIM access ("+CRSM=")
// and keeps them in a tree of file objects built from the GSM 11.11 file structure
// (MF, DFs, EFs). Nothing is read by default: another peripheral asks for a file
// (MarkRequested on an EF, RequestHeader on any file), listens for its changes and
// uses its contents when it is complete (the network peripheral reads the call
// meters 6F39 and 6F37 this way).
//
// Commands carry the file identifier in decimal: READ BINARY (176), READ RECORD (178,
// absolute mode 4) and STATUS (242) for the header. A transparent file longer than one
// READ BINARY can carry (255 bytes) is read in chunks at increasing offsets.
//
// A file the card refuses (status words 90 40, 94 04, 98 xx) is marked not accessible
// and never asked again until the tree is rebuilt; so is a file whose reads keep
// failing (kMaxFailures answers in a row that brought nothing), since every ERROR
// holds every peripheral off for the error hold-off. An ERROR to STATUS or to an
// impossible READ BINARY means the device has no SIM access: nothing more is asked
// until the next reset.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "modem/perif.h"

class VZelModemPerifRecord_SIM;
class VZelSIMfileE;

// One file of the tree. Header accessors count bytes from 0 and read 0 beyond the
// header.
class VZelSIMfile {
 public:
  VZelSIMfile(VZelModemPerifRecord_SIM* owner, std::uint16_t id, std::string name, std::string description);
  virtual ~VZelSIMfile() = default;
  VZelSIMfile(const VZelSIMfile&) = delete;
  VZelSIMfile& operator=(const VZelSIMfile&) = delete;

  std::uint16_t FileId() const { return id_; }
  const std::string& Name() const { return name_; }
  const std::string& Description() const { return description_; }
  // The DF or MF the file belongs to; nil for the MF and for files outside the table.
  VZelSIMfile* Parent() const { return parent_; }
  VZelModemPerifRecord_SIM* Owner() const { return owner_; }

  const std::string& Header() const { return header_; }
  bool HeaderRequested() const { return headerRequested_; }
  void RequestHeader();
  // The header from the hex text of a STATUS answer; the request is satisfied and the
  // owner's change callback runs with this file.
  virtual void SetHeader(const std::string& hexText);
  // A one-line description for display.
  virtual void Describe(std::string& text) const;
  // The file as an EF, or nil: the poll asks this of every file each tick.
  virtual VZelSIMfileE* AsEF() { return nullptr; }

  std::uint8_t HeaderByte(int i) const;
  // Bytes i and i+1, big-endian.
  std::uint16_t HeaderWord(int i) const;

  // Never asked again until the tree is rebuilt.
  bool NotAccessible = false;
  // Answers in a row that brought nothing for this file.
  int Failures = 0;

 private:
  friend class VZelSIMfileD;
  VZelModemPerifRecord_SIM* owner_;
  std::uint16_t id_;
  std::string name_, description_;
  VZelSIMfile* parent_ = nullptr;
  std::string header_;
  bool headerRequested_ = false;
};

// A dedicated file: its children in table order (not owned: the record owns every file).
class VZelSIMfileD : public VZelSIMfile {
 public:
  using VZelSIMfile::VZelSIMfile;
  void Describe(std::string& text) const override;
  void AddChild(VZelSIMfile* child);
  const std::vector<VZelSIMfile*>& Children() const { return children_; }

 private:
  std::vector<VZelSIMfile*> children_;
};

// The master file.
class VZelSIMfileM : public VZelSIMfileD {
 public:
  using VZelSIMfileD::VZelSIMfileD;
};

using TNotifyVZelSIMFileEvent = std::function<void(TObject* Sender, VZelSIMfile* File)>;

// An elementary file with its contents.
class VZelSIMfileE : public VZelSIMfile {
 public:
  using Listener = std::function<void(VZelSIMfileE* File)>;
  using VZelSIMfile::VZelSIMfile;
  void Describe(std::string& text) const override;
  VZelSIMfileE* AsEF() override { return this; }

  const std::string& Data() const { return data_; }
  // High-water mark of the bytes read from offset 0 on.
  std::int32_t BytesRead() const { return bytesRead_; }
  // 1 while a read is requested, 0 otherwise.
  std::int32_t ReadRequest() const { return readRequest_; }
  // Where the next READ BINARY of a requested transparent file starts.
  std::int32_t ReadOffset() const { return readOffset_; }
  std::uint32_t LastStored() const { return lastStored_; }
  std::uint32_t LastComplete() const { return lastComplete_; }

  // Asks for the whole file (its header first when it has none).
  void MarkRequested();
  // Stores a chunk that was read at offset (see the .cpp for the rules); listeners,
  // then the owner's change callback, are told. Returns false when nothing was stored.
  bool StoreData(std::uint32_t now, std::int32_t offset, const std::string& hexText);
  // A requested transparent file of size 0 has nothing to read: complete as it is.
  void CompleteEmpty(std::uint32_t now);
  // Registers a listener under a key; a key already registered gives its index.
  int AddListener(const void* key, Listener listener);
  void RemoveListener(const void* key);

  // Not while a read is requested; then, for a transparent file, all of it read;
  // for a record file, at least one record.
  bool IsComplete() const;
  // Data bytes offset..offset+2 big-endian, 0 beyond the data.
  std::uint32_t GetU24(std::int32_t offset) const;
  std::uint16_t FileSize() const;
  // 0 unknown, 1 transparent, 2 linear fixed, 3 cyclic.
  std::uint8_t Structure() const;
  std::uint8_t RecordLength() const;

 private:
  std::string data_;
  std::int32_t bytesRead_ = 0;
  std::int32_t readRequest_ = 0;
  std::int32_t readOffset_ = 0;
  std::uint32_t lastStored_ = 0;
  std::uint32_t lastComplete_ = 0;
  std::vector<std::pair<const void*, Listener>> listeners_;

  void Notify();
};

// The SIM record: every file object (table order, then files met later) and the
// state of SIM access.
class VZelModemPerifRecord_SIM {
 public:
  VZelModemPerifRecord_SIM();
  ~VZelModemPerifRecord_SIM();
  VZelModemPerifRecord_SIM(const VZelModemPerifRecord_SIM&) = delete;
  VZelModemPerifRecord_SIM& operator=(const VZelModemPerifRecord_SIM&) = delete;

  int FileCount() const { return static_cast<int>(files_.size()); }
  VZelSIMfile* File(int i) const { return files_.at(static_cast<std::size_t>(i)).get(); }
  // The MF of the tree (nil only while empty).
  VZelSIMfileM* Root() const;

  VZelSIMfile* FindFile(std::uint16_t id) const;
  // An existing file, else a new one outside the tree (name empty: "F" and the id in
  // hex; description empty: the name; class by the id's high byte).
  VZelSIMfile* GetFile(std::uint16_t id, const std::string& name, const std::string& description);
  // An existing EF; nil for a file of another kind or an id of an MF or DF; a missing
  // EF is created.
  VZelSIMfileE* GetEF(std::uint16_t id);
  // Every file destroyed; the tree built again from the table; status 0.
  void Rebuild();

  // 0 unknown, 1 SIM access works, 2 SIM access not supported.
  std::uint8_t Status() const { return status_; }
  void SetStatus(std::uint8_t s);

  // False once a walk over every file found nothing requested and no file was asked
  // for since: the poll then has nothing to look at (it runs every tick).
  bool MayHaveRequests() const { return mayHaveRequests_; }
  void NoteRequest() { mayHaveRequests_ = true; }
  void NoteNoRequests() { mayHaveRequests_ = false; }

  // The record has no settings to copy: its files and status come from the card.
  void Assign(const VZelModemPerifRecord_SIM&) {}

  // Runs after a file changed (nil: the list or the status changed).
  std::function<void(VZelSIMfile* File)> OnChange;
  void Changed(VZelSIMfile* file) {
    if (OnChange) OnChange(file);
  }

 private:
  std::unique_ptr<VZelSIMfile> Create(std::uint16_t id, const std::string& name, const std::string& description);
  std::vector<std::unique_ptr<VZelSIMfile>> files_;
  std::uint8_t status_ = 0;
  bool mayHaveRequests_ = true;
};

class VZelModemPerif_SIM : public VZelModemPerif {
 public:
  // States: 0 idle, 1 "+CRSM=?" claimed, 2 "+CRSM=<...>" claimed, 3 "+CRSM?" claimed,
  // 4 answer received.
  static constexpr int kMaxFailures = 3;
  // The most one READ BINARY asks for. A card could give 255 bytes at once, but the
  // answer line (two hex digits a byte) must stay within the 400 characters the line
  // framing waits for before it drops a run without a line end.
  static constexpr int kMaxChunk = 180;

  explicit VZelModemPerif_SIM(VZelDECTModem* modem);
  ~VZelModemPerif_SIM() override;

  VZelModemPerifRecord_SIM& Record() { return *record_; }
  // The modem's ChangedSIM event: Sender is the modem; File nil when the list or the
  // status changed.
  TNotifyVZelSIMFileEvent ChangedSIM;

  void Shutdown() override;
  void Reset(std::uint32_t now) override;
  // The command in flight, if any, ended without an answer: no longer waited for; a
  // read of a file counts as one that brought nothing.
  void ResetConnection(std::uint32_t now) override;
  void InspectCommand(std::int32_t& extraMs, std::string& text) override;
  void Poll(std::uint32_t now) override;
  void HandleLine(std::uint32_t now, const std::string& line, bool& completed, bool& handled) override;
  void ClaimCommand(std::uint32_t now, std::string& text) override;
  void GetHint(std::string& text) override { text = "SIM"; }
  bool IsReadyToGo() override { return true; }
  bool IsWaiting() override { return GetBusy() || state_ != 0; }

  std::uint8_t State() const { return state_; }
  // 0 unknown, 1 works, 2 not supported.
  std::uint8_t Capability() const { return capability_; }
  // Files may be asked for: SIM access is not known to be missing.
  bool CanReadFiles() const { return capability_ != 2; }

 private:
  void NotSupported(std::uint32_t now, bool& handled);
  // One more answer that brought nothing for the file.
  void Failed(VZelSIMfile* file);
  void HandleFinal(std::uint32_t now, std::int32_t code, bool& handled);
  void HandleAnswer(std::uint32_t now, std::string rest);

  std::unique_ptr<VZelModemPerifRecord_SIM> record_;
  std::uint8_t state_ = 0;
  std::uint8_t capability_ = 0;
  std::string params_;  // parameter text of the claimed "+CRSM="
  bool shutdown_ = false;
};
