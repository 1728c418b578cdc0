// The simulated phone's OBEX server, entered with AT*EOBEX (profiles that list it):
// CONNECT, GET of a named object (sent in as many packets as the client's maximum
// packet length asks: 0x90 Continue with a Body, then 0xA0 Success with the
// End-of-Body), 0xC4 Not Found for an unknown name, 0xCD for a request longer than
// the packet length the phone announced, DISCONNECT back to the command lines. A packet with a length below its 3-byte head is dropped with what follows.
#include <algorithm>

#include "sim/sim_engine.h"

namespace sim {

namespace {

constexpr std::size_t kMaxPacket = 0xFFFF;

std::string Packet(unsigned char code, const std::string& body) {
  const std::size_t len = body.size() + 3;
  std::string p;
  p += static_cast<char>(code);
  p += static_cast<char>((len >> 8) & 0xFF);
  p += static_cast<char>(len & 0xFF);
  return p + body;
}

unsigned U(char c) { return static_cast<unsigned char>(c); }

}  // namespace

void Engine::SetObexObject(std::string name, std::string content) { obexObjects_[std::move(name)] = std::move(content); }

void Engine::FeedObex(char c) {
  obexIn_ += c;
  if (obexIn_.size() < 3) return;
  const std::size_t len = U(obexIn_[1]) * 256 + U(obexIn_[2]);
  if (len < 3 || len > kMaxPacket) {
    obexIn_.clear();
    return;
  }
  if (obexIn_.size() < len) return;
  std::string packet = obexIn_;
  obexIn_.clear();
  ObexPacket(packet);
}

void Engine::ObexPacket(const std::string& packet) {
  const unsigned op = U(packet[0]);
  const std::size_t ownMax = std::min(settings_.obexMaxPacket, kMaxPacket);
  if (op == 0x80) {
    if (packet.size() >= 7) obexPeerMax_ = U(packet[5]) * 256 + U(packet[6]);
    std::string body = "\x10";
    body += '\0';
    body += static_cast<char>(ownMax >> 8);
    body += static_cast<char>(ownMax & 0xFF);
    Emit(Packet(0xA0, body));
    return;
  }
  if (op == 0x81) {
    Emit(Packet(0xA0, ""));
    state_ = State::Idle;
    for (auto& u : heldUnsolicited_) Emit(u);
    heldUnsolicited_.clear();
    return;
  }
  if (op != 0x83 && op != 0x03) {
    Emit(Packet(0xD1, ""));  // not implemented
    return;
  }
  if (packet.size() > ownMax) {
    obexBody_.clear();
    Emit(Packet(0xCD, ""));  // longer than announced
    return;
  }
  // The headers of a GET: only the Name matters.
  bool named = false;
  std::string name;
  std::size_t i = 3;
  while (i < packet.size()) {
    const unsigned id = U(packet[i]);
    std::size_t hl = 0;
    switch (id >> 6) {
      case 0:
      case 1:
        hl = i + 2 < packet.size() ? U(packet[i + 1]) * 256 + U(packet[i + 2]) : 0;
        break;
      case 2: hl = 2; break;
      default: hl = 5; break;
    }
    if (hl < 1 || i + hl > packet.size()) break;
    if (id == 0x01 && hl >= 3) {
      named = true;
      for (std::size_t k = i + 3; k + 1 < i + hl; k += 2)
        if (packet[k] != 0 || packet[k + 1] != 0) name += packet[k + 1];
    }
    i += hl;
  }
  if (named) {
    auto it = obexObjects_.find(name);
    if (it == obexObjects_.end()) {
      obexBody_.clear();
      Emit(Packet(0xC4, ""));
      return;
    }
    obexBody_ = it->second;
  } else if (obexBody_.empty()) {
    Emit(Packet(0xC0, ""));  // nothing asked for
    return;
  }
  const std::size_t room = std::max<std::size_t>(std::min(obexPeerMax_, ownMax), 16) - 6;
  const bool last = obexBody_.size() <= room;
  const std::string part = obexBody_.substr(0, room);
  obexBody_.erase(0, part.size());
  const std::size_t hl = part.size() + 3;
  std::string header;
  header += static_cast<char>(last ? 0x49 : 0x48);
  header += static_cast<char>(hl >> 8);
  header += static_cast<char>(hl & 0xFF);
  Emit(Packet(last ? 0xA0 : 0x90, header + part));
}

}  // namespace sim
