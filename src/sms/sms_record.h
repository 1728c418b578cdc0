// One SMS: a received message, a message in a modem store, or a message to send.
//
// The record holds the message twice, as decoded fields and as PDU bytes, and keeps the
// two in step lazily: a setter marks the fields as the newer side, loading raw bytes
// marks the PDU as the newer side, and the next reader brings the stale side up to date.
// Reading a field of a record whose PDU is newer decodes it, which may change the
// record's state to SMS_READFAILED and tell the list's listeners.
//
// It also carries the message's state in the system, its place (store name and index),
// its concatenation parts, and the pending operations (send to a number, write to a
// store) that the SMS peripheral works off and reports on.
//
// Records are created, owned and freed by VZelSMSList (sms_list.h): use
// VZelSMSList::AddRecord to make one and VZelSMSList::RemoveRecord (or Free()) to end one.
// A record freed while list code or a listener runs stays allocated until the outermost
// list call returns, so pointers held across a notification never dangle within it; hold
// a record across list calls by its serial (VZelSMSList::FindRecordBySerial).
//
// Setters on a read-only record (every message type but 0 and 3) change nothing.
// The codec lives in pdu_encoder.cpp and pdu_decoder.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/types.h"

class VZelSMSList;

// Record states.
enum : std::uint8_t {
  SMS_UNKNOWN = 0,        // not yet decoded / being checked
  SMS_READFAILED = 1,     // the PDU could not be decoded
  SMSSIMRECVUNREAD = 2,   // received
  SMSSIMRECVREAD = 3,     // received and read
  SMSSIMUNSENT = 4,       // stored, not sent
  SMSBEINGSENT = 5,
  SMSBEINGSTORED = 6,     // queued by the application
  SMSSENDFAILED = 7,
  SMSSIMSENT = 8,
  SMS_DELETING = 9,       // to be deleted from its modem store
};

// Message types (GetMessageType).
enum : std::uint8_t {
  SMT_NONE = 0,
  SMT_DELIVER = 1,
  SMT_SUBMIT = 3,
  SMT_STATUS_REPORT = 5,
  SMT_COMMAND = 6,
  SMT_VARIANT = 8,  // a cell-broadcast page
};

// Operation entry statuses. 1 and 2 are pending and counted by the list.
enum : std::uint8_t {
  SMSOP_NONE = 0,       // setting an entry to 0 removes it
  SMSOP_WRITE = 1,      // write the message into the store named by the key
  SMSOP_SEND = 2,       // send the message to the number in the key (empty: own number)
  SMSOP_FINISHED = 3,
  SMSOP_SUCCESS = 4,
  SMSOP_FAILED = 5,
};

// Whether a write entry's key names the store: store names are not case-sensitive
// ("sm" is "SM"), and an empty key names whichever store the message is written to.
bool StoreKeyNames(const std::string& Key, const std::string& Store);

// Size of the PDU buffer.
constexpr int SMS_MAX_PDU = 176;

// Characters of text one message carries, and one concatenated part (a part gives six
// octets to its concatenation element), by alphabet: 0 unsupported (sent as 7-bit
// would be), 1 GSM 7-bit, 2 8-bit, 3 UCS2. A message splits into at most 255 parts.
constexpr int SMS_SINGLE_CHARS[4] = {160, 160, 140, 70};
constexpr int SMS_PART_CHARS[4] = {153, 153, 134, 67};
constexpr int SMS_MAX_PARTS = 255;

// First-octet bits.
enum : std::uint8_t {
  SMS_FO_MTI = 0x03,
  SMS_FO_MMS = 0x04,  // TP-MMS / TP-RD
  SMS_FO_VPF = 0x18,
  SMS_FO_SRR = 0x20,  // TP-SRR / TP-SRI: ask for a status report
  SMS_FO_UDHI = 0x40,
  SMS_FO_RP = 0x80,
};

struct VZelSMSOperation {
  std::uint8_t Status = 0;
  std::string Key;
};

// A user-data header information element. FirstByte is the first data byte, or
// SMS_UDH_NOFIRST for an element without data (so that 255 is an ordinary value).
constexpr int SMS_UDH_NOFIRST = -1;
struct VZelSMSUDHElement {
  std::uint8_t IEI = 0xFF;
  int FirstByte = 0;
  std::string Rest;  // the data bytes after the first one
};

class VZelSMSRecord {
 public:
  VZelSMSRecord(const VZelSMSRecord&) = delete;
  VZelSMSRecord& operator=(const VZelSMSRecord&) = delete;

  // Called right after creation by the list.
  virtual void Init(VZelSMSList* AOwner, std::uint8_t AState);

  // Plain field stores (no tests, no marks). String: 0 service-centre digits, 1 number
  // digits, 2 raw header, 3 text. Byte: 0 service-centre type, 1 first octet, 2 TP-MR,
  // 3 number type, 4 TP-PID, 5 TP-DCS, 6 zone. Boolean: 0 first-octet valid,
  // 1 validity period relative. Other indexes are ignored.
  virtual void SetStrField(int Index, const std::string& Value);
  virtual void SetByteField(int Index, std::uint8_t Value);
  virtual void SetBoolField(int Index, bool Value);

  VZelSMSList* GetOwner() const { return owner_; }
  // A number that names this record for the life of its list; never reused.
  std::uint32_t GetSerial() const { return serial_; }
  // True once the record has left its list (it is freed when the outermost list call
  // returns); such a record must not be used any more.
  bool IsDisposed() const { return disposed_; }
  // Takes the record out of its list and frees it, as VZelSMSList::RemoveRecord does.
  void Free();

  // ---- state, place, flags ----
  std::uint8_t GetState() const { return state_; }
  void SetState(std::uint8_t AState);
  std::uint8_t GetPDUMode() const { return pduMode_; }
  void SetPDUMode(std::uint8_t Mode);
  std::int32_t GetIndex() const { return index_; }
  void SetIndex(std::int32_t AIndex);
  const std::string& GetStoreName() const { return storeName_; }
  void SetStoreName(const std::string& Name);
  // 0 ordinary; 1 skip the PDU's first octet when decoding and keep the caller's;
  // 2 the PDU is a cell-broadcast page. A plain store.
  std::uint8_t GetVariant() const { return variant_; }
  void SetVariant(std::uint8_t V) { variant_ = V; }
  // When set, the SMS peripheral removes a finished send entry instead of marking it 4.
  std::uint8_t GetDropOnSuccess() const { return dropOnSuccess_; }
  void SetDropOnSuccess(std::uint8_t V) { dropOnSuccess_ = V; }
  // Sending attempts the peripheral may still make; 0 or less = unlimited.
  std::int32_t GetSendAttemptLimit() const { return sendAttemptLimit_; }
  void SetSendAttemptLimit(std::int32_t V) { sendAttemptLimit_ = V; }
  // The held-back change kind while the list is being updated.
  std::uint8_t GetDeferredKind() const { return deferredKind_; }
  void SetDeferredKind(std::uint8_t K) { deferredKind_ = K; }
  // The list-view row bound to this record (owned by the view), or none.
  void* GetListItem() const { return listItem_; }
  void SetListItem(void* Item) { listItem_ = Item; }

  // ---- concatenation ----
  VZelSMSRecord* GetParent() const { return parent_; }
  int GetPartCount() const { return static_cast<int>(parts_.size()); }
  VZelSMSRecord* GetPart(int i) const;  // none when out of range

  // ---- message type ----
  std::uint8_t GetMessageType();
  void SetMessageType(std::uint8_t Type);
  bool IsReadOnly();

  // ---- addresses ----
  // Service centre as text: a leading '+' stores the digits after it with type 145.
  std::string GetSCA();
  void SetSCA(const std::string& Text);
  std::uint8_t GetSCAType();
  void SetSCAType(std::uint8_t Type);
  // The same as an AT argument (number, optional "," type).
  std::string GetSCAText();
  void SetSCAText(const std::string& Arg);
  // Digits with '+' in front when the type is 145.
  std::string GetNumber();
  // A leading '+' stores the digits with type 145; other text keeps the type.
  void SetNumber(const std::string& Text);
  // AT argument form; an argument ParseNumberArg refuses changes nothing.
  std::string GetNumberText();
  void SetNumberText(const std::string& Arg);
  std::uint8_t GetNumberType();
  void SetNumberType(std::uint8_t Type);

  // ---- TPDU fields ----
  bool GetFirstOctetValid();
  std::uint8_t GetFirstOctet();
  bool GetFirstOctetFlag(std::uint8_t Mask);
  void SetFirstOctetFlag(std::uint8_t Mask, bool On);
  std::uint8_t GetMR();
  void SetMR(std::uint8_t MR);
  std::uint8_t GetPID();
  void SetPID(std::uint8_t PID);
  std::uint8_t GetDCS();
  void SetDCS(std::uint8_t DCS);
  bool IsPIDAccepted();
  // 0 unsupported, 1 GSM 7-bit, 2 8-bit, 3 UCS2.
  std::uint8_t GetAlphabet();

  // ---- times ----
  // The service-centre time stamp as sent (sender's local time) and its zone in quarter
  // hours east of UTC.
  TDateTime GetTimeStamp();
  std::int8_t GetZone();
  // The time stamp as local time of this machine.
  TDateTime GetSCTS();
  // Validity period: relative (days) or absolute (end date-time).
  bool GetValidityRelative();
  double GetValidityPeriod();  // the raw value
  TDateTime GetValidityEnd();
  double GetValidityDays();
  void SetValidityEnd(TDateTime End);
  void SetValidityDays(double Days);
  // From a status report.
  TDateTime GetReportTime();
  TDateTime GetDischargeTime();
  std::uint8_t GetTPST();  // 0xFF = none

  // ---- cell broadcast (0xFFFF / 0xFF = none) ----
  std::uint16_t GetCBSerialNumber();
  std::uint16_t GetCBMessageId();
  std::uint8_t GetCBPageNumber();
  std::uint8_t GetCBPageCount();

  // ---- text and header ----
  std::string GetText();
  void SetText(const std::string& Text);
  // A UCS2 message's text as its user data holds it, with the characters the 8-bit
  // text has no room for; empty for other alphabets, and once the text was changed.
  std::u16string GetUCS2Text();
  std::string GetUDH();  // raw header bytes
  int GetUDHCount();
  // Out of range: IEI 0xFF, first byte 0, empty rest, false.
  bool GetUDHElement(int i, VZelSMSUDHElement& Element);
  void AddUDHElement(std::uint8_t IEI, int FirstByte, const std::string& Rest);

  // ---- operations ----
  void AddOperation(const std::string& Key, std::uint8_t Status);
  void SetOperationStatus(const std::string& Key, std::uint8_t Kind, std::uint8_t NewStatus, bool All);
  int GetOperationCount() const { return static_cast<int>(operations_.size()); }
  bool GetOperation(int i, std::string& Key, std::uint8_t& Status) const;
  bool HasOperation(const std::string& Key, std::uint8_t Status) const;
  bool HasPendingOperation();

  // ---- synchronisation and codec ----
  // Decodes when the PDU is newer; clears the fields-newer mark when the fields are
  // newer (the caller then encodes).
  void SyncFields();
  bool IsPDUNewer() const { return pduNewer_; }
  bool IsFieldsNewer() const { return fieldsNewer_; }

  // Encodes the fields into the PDU (GSM 03.40). The encoder keeps every PDU within
  // SMS_MAX_PDU bytes and within the user-data limits.
  void preparePDUpart();
  // Appends one raw byte and marks the PDU as the newer side. Throws std::runtime_error
  // "VZelSMSRecord.addPDUbyte: too many bytes" past SMS_MAX_PDU.
  void addPDUbyte(std::uint8_t B);
  // Settles the marks (SyncFields) and gives the PDU length without the SMSC part.
  // It does not encode: call preparePDUpart first.
  virtual int GetTPDULength();
  // The PDU as upper-case hex. Throws std::runtime_error "VZelSMSRecord.GetPDUText: part
  // not prepared" while the fields are newer.
  std::string GetPDUText() const;
  int GetPDULength() const { return pduLen_; }
  const std::uint8_t* GetPDUBytes() const { return pdu_; }
  // Splits a text longer than one message into concatenated parts (records of "PC").
  bool splitIfNeeded();

  // Loads a PDU from hex text (cut at CR, Ctrl-Z or ESC) and decodes it at once. Bad hex
  // leaves an empty PDU and the fields untouched.
  void SetPDUText(const std::string& Hex);
  // Decodes the PDU into the fields; false (state SMS_READFAILED) when it does not
  // decode. Never throws and never reads past the PDU.
  bool ParsePDU();

  // The decoder's bounded cursor over the PDU (defined with the decoder).
  struct PDUReader;

 protected:
  VZelSMSRecord() = default;
  virtual ~VZelSMSRecord() = default;

 private:
  friend class VZelSMSList;

  // Decodes when the PDU is newer (outside decoding).
  void EnsureFields();
  // The setter preamble: false when the setter must change nothing (read-only).
  bool BeginSet();
  void MarkFieldsNewer();
  std::uint8_t MessageTypeRaw() const;
  static std::uint8_t AlphabetOf(std::uint8_t DCS);
  bool PIDAcceptedRaw() const;
  bool ReadOnlyRaw() const;
  bool HasValidityPeriodRaw() const;
  void RefreshRow();
  void NotifyChanged();
  bool ParseUDHRaw();
  std::string BuildUDH() const;
  template <class T>
  static bool Put(T& Field, const T& Value) {
    if (Field == Value) return false;
    Field = Value;
    return true;
  }
  // After a setter's stores: marks the fields newer when something changed.
  void Changed(bool Any);
  void SetOperationStatusInner(const std::string& Key, std::uint8_t Kind, std::uint8_t NewStatus, bool All,
                               bool FromRelative);
  void SetEntryStatus(std::size_t i, std::uint8_t NewStatus);
  void ResetCellBroadcast();
  bool DecodeBody();
  // User data at the reader; PageLength < 0 reads the UDL octet, else a cell-broadcast
  // page of that many septets or octets.
  bool DecodeUserData(PDUReader& R, int PageLength);
  void EncodeBody();
  void myAddPDUbyte(std::uint8_t B);

  VZelSMSList* owner_ = nullptr;
  void* listItem_ = nullptr;
  std::uint8_t state_ = SMS_UNKNOWN;
  std::uint8_t pduMode_ = 1;
  std::string scaDigits_;
  std::uint8_t scaType_ = 0;
  bool firstOctetValid_ = false;
  std::uint8_t firstOctet_ = 0;
  std::uint8_t variant_ = 0;
  std::uint8_t mr_ = 0;
  std::string number_;
  std::uint8_t numberType_ = 0;
  std::uint8_t pid_ = 0;
  std::uint8_t dcs_ = 0;
  TDateTime timeStamp_ = 0;
  std::int8_t zone_ = 0;
  double vp_ = 3.0;
  bool vpRelative_ = true;
  std::string udh_;
  std::vector<VZelSMSUDHElement> elements_;
  std::string text_;
  std::u16string ucs2_;  // the decoded UCS2 user data, as GetText's source
  TDateTime reportTime_ = 0;
  TDateTime dischargeTime_ = 0;
  std::uint8_t tpst_ = 0xFF;
  std::uint16_t cbSerial_ = 0xFFFF;
  std::uint16_t cbMessageId_ = 0xFFFF;
  std::uint8_t cbPage_ = 0xFF;
  std::uint8_t cbPageCount_ = 0xFF;
  bool pduNewer_ = false;
  bool fieldsNewer_ = false;
  bool decoding_ = false;
  std::uint8_t pdu_[SMS_MAX_PDU] = {};
  std::int32_t pduLen_ = 0;
  std::int32_t index_ = 0;
  std::string storeName_;
  std::vector<VZelSMSOperation> operations_;
  std::uint8_t deferredKind_ = 0;
  VZelSMSRecord* parent_ = nullptr;
  std::vector<VZelSMSRecord*> parts_;
  std::uint8_t dropOnSuccess_ = 0;
  std::int32_t sendAttemptLimit_ = 0;
  std::uint32_t serial_ = 0;
  bool disposed_ = false;
  std::size_t listPos_ = 0;  // slot in the list's record vector
};
