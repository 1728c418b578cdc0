// A byte channel for distributor tests: records what is sent, and feeds received
// bytes through the channel's receive events like a port would.
#pragma once
#include <string>

#include "serial/comm_channel.h"

class FakeChannel : public VZelCommunicationComponent {
 public:
  using VZelCommunicationComponent::VZelCommunicationComponent;
  std::string sent;
  bool open = true;
  std::string config = "fake";

  std::string GetConfigAsString() override { return config; }
  void SetConfigAsString(const std::string& Value) override { config = Value; }
  bool Open() override { return open = true; }
  void Close() override { open = false; }
  using VZelCommunicationComponent::SendData;
  bool SendData(const void* Buffer, int Len) override {
    if (!open) return false;
    sent.append(static_cast<const char*>(Buffer), static_cast<std::size_t>(Len));
    return true;
  }
  bool IsOpen() override { return open; }
  TCommState GetState() override { return open ? commStateOpen : commStateClosed; }

  // Delivers bytes as the port's read thread would, through the receive events.
  void Feed(const std::string& bytes) { DoReceiveData(bytes.data(), static_cast<std::uint16_t>(bytes.size())); }
  // Delivers bytes on another channel object, as a multi-channel handler would.
  void FeedOn(TObject* channel, const std::string& bytes) {
    if (auto ev = GetOnAdvancedReceiveData()) ev(this, channel, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  }
};
