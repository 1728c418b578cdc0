// The byte channel the distributor tree and the modem's data mode talk to: open,
// close, send a buffer, report received bytes and state changes, and carry the
// whole configuration as one text. The serial port (TRYZComm32) is the only
// implementation in the program; tests use small fakes.
//
// Every event fires on the thread that runs the event loop. The buffer handed to
// the receive events belongs to the caller and is valid only during the call.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/component.h"
#include "base/types.h"

// Port state given to the state events: 0 = failed to open or closed after an
// error, 1 = closed, 2 = open. 3 is used only inside the serial component and
// means "look the current state up"; it never reaches an event.
using TCommState = std::uint8_t;
constexpr TCommState commStateFailed = 0;
constexpr TCommState commStateClosed = 1;
constexpr TCommState commStateOpen = 2;
constexpr TCommState commStateLookUp = 3;

class VZelCommunicationComponent;

using TEventReceiveData =
    std::function<void(VZelCommunicationComponent* Sender, const char* Buffer, std::uint16_t BufferLength)>;
using TEventChangeState = std::function<void(TObject* Sender, TCommState State)>;
using TAdvancedEventReceiveData = std::function<void(VZelCommunicationComponent* Sender, TObject* Channel,
                                                     const char* Buffer, std::uint16_t BufferLength)>;
using TAdvancedEventChangeState =
    std::function<void(VZelCommunicationComponent* Sender, TObject* Channel, TCommState State)>;

class VZelCommunicationComponent : public TComponent {
 public:
  explicit VZelCommunicationComponent(TComponent* AOwner = nullptr);
  ~VZelCommunicationComponent() override;

  // When True the component's own channel is announced as nil (channel 0 of the
  // distributor tree); otherwise as the component itself.
  bool TreatMainChannelAsNil = true;

  // Event accessors are virtual: an implementation may act when a handler is set
  // (the serial port reports its current state to a newly attached state handler).
  virtual TEventReceiveData GetOnReceiveData() const { return onReceiveData_; }
  virtual void SetOnReceiveData(TEventReceiveData Value) { onReceiveData_ = std::move(Value); }
  virtual TEventChangeState GetOnStateChange() const { return onStateChange_; }
  virtual void SetOnStateChange(TEventChangeState Value) { onStateChange_ = std::move(Value); }
  virtual TAdvancedEventReceiveData GetOnAdvancedReceiveData() const { return onAdvancedReceiveData_; }
  virtual void SetOnAdvancedReceiveData(TAdvancedEventReceiveData Value) { onAdvancedReceiveData_ = std::move(Value); }
  virtual TAdvancedEventChangeState GetOnAdvancedStateChange() const { return onAdvancedStateChange_; }
  virtual void SetOnAdvancedStateChange(TAdvancedEventChangeState Value) { onAdvancedStateChange_ = std::move(Value); }

  // The whole configuration as one text, and back. SetConfigAsString raises
  // std::range_error for a value out of its setting's range (a negative time-out);
  // what it stored before that stays, and the port is not opened again.
  virtual std::string GetConfigAsString() = 0;
  virtual void SetConfigAsString(const std::string& Value) = 0;

  // Frees the component (it must have been created with new).
  virtual void FreeHandler();

  // Opens the channel; False when it cannot be opened (the state events say why).
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Queues Len bytes for sending; False when the channel cannot take them.
  virtual bool SendData(const void* Buffer, int Len) = 0;
  bool SendData(const std::string& Data) { return SendData(Data.data(), static_cast<int>(Data.size())); }
  // Sends only on this component's own channel: nil while TreatMainChannelAsNil is
  // True, the component itself otherwise. Any other channel sends nothing: False.
  virtual bool SendDataToChannel(TObject* Channel, const void* Buffer, int Len);
  bool SendDataToChannel(TObject* Channel, const std::string& Data) {
    return SendDataToChannel(Channel, Data.data(), static_cast<int>(Data.size()));
  }
  virtual bool IsOpen() = 0;
  virtual TCommState GetState() = 0;
  // Shows the channel's configuration dialog; True unless it failed.
  virtual bool ShowConfigDialog(bool WithParent);

  // Fires OnReceiveData, then OnAdvancedReceiveData with this component's channel.
  // Called by the implementation on the loop's thread.
  void DoReceiveData(const char* Buffer, std::uint16_t Len);

  // The channel this component announces its data on (nil or itself).
  TObject* MainChannel() { return TreatMainChannelAsNil ? nullptr : this; }

 protected:
  // Fires OnStateChange(Self, State), then OnAdvancedStateChange(Self, Self, State).
  void FireStateChange(TCommState State);

 private:
  TEventReceiveData onReceiveData_;
  TEventChangeState onStateChange_;
  TAdvancedEventReceiveData onAdvancedReceiveData_;
  TAdvancedEventChangeState onAdvancedStateChange_;
};
