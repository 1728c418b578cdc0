/*
 * Gives every channel the shared event and channel logic. Implementations call DoReceiveData and
 * FireStateChange. Each event fires its plain handler first and then its advanced one, and
 * handlers are read through the virtual getters so overrides apply. Sending to a channel succeeds
 * only for the component's own main channel.
 */
#include "serial/comm_channel.h"

VZelCommunicationComponent::VZelCommunicationComponent(TComponent* AOwner) : TComponent(AOwner) {}

VZelCommunicationComponent::~VZelCommunicationComponent() = default;

// The object is gone once this returns; nothing may touch it afterwards.
void VZelCommunicationComponent::FreeHandler() { delete this; }

bool VZelCommunicationComponent::SendDataToChannel(TObject* Channel, const void* Buffer, int Len) {
  // While TreatMainChannelAsNil is true, only nullptr is accepted as the channel.
  if (Channel != MainChannel()) return false;
  return SendData(Buffer, Len);
}

// The base class has no dialog and reports success.
bool VZelCommunicationComponent::ShowConfigDialog(bool WithParent) { return true; }

void VZelCommunicationComponent::DoReceiveData(const char* Buffer, std::uint16_t Len) {
  // Copies: a handler may replace the handlers while it runs.
  if (TEventReceiveData plain = GetOnReceiveData()) plain(this, Buffer, Len);
  if (TAdvancedEventReceiveData advanced = GetOnAdvancedReceiveData()) advanced(this, MainChannel(), Buffer, Len);
}

void VZelCommunicationComponent::FireStateChange(TCommState State) {
  if (TEventChangeState plain = GetOnStateChange()) plain(this, State);
  if (TAdvancedEventChangeState advanced = GetOnAdvancedStateChange()) advanced(this, this, State);
}
