/*
 * Keeps refused SIM codes as "1$iterations$salt$hash" values named "kind card" in one settings
 * section. Refused writes a fresh random salt and the derived hash. WasRefused parses a value and
 * recomputes the hash with the stored count and salt. Accepted clears the value. Write logs a
 * failing store instead of letting the exception out.
 */
#include "app/pin_refusals.h"

#include <random>
#include <stdexcept>
#include <vector>

#include "base/app_info.h"
#include "base/hex_codec.h"
#include "base/sha256.h"
#include "platform/os/event_loop.h"

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// The format mark of a value: "1$iterations$salt$hash", salt and hash in hex.
constexpr const char* kFormat = "1";

std::string Hash(const std::string& code, const std::string& salt, std::uint32_t iterations) {
  return Pbkdf2HmacSha256(code, salt, iterations, kHashBytes);
}

// Equal without stopping at the first difference.
bool SameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Every byte is compared, so the time taken does not depend on where the first difference lies.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// For example, "a$$b" gives {"a", "", "b"}. An empty value gives one empty part, so an absent
// setting fails the four-part check.
std::vector<std::string> SplitDollar(const std::string& s) {
  std::vector<std::string> parts(1);
  for (const char c : s) {
    if (c == '$') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

}  // namespace

bool TPinRefusals::WasRefused(const std::string& card, const std::string& kind, const std::string& code) {
  const std::string value = appInfo_.ReadString(kSection, ValueName(card, kind), "");
  const std::vector<std::string> p = SplitDollar(value);
  if (p.size() != 4 || p[0] != kFormat) return false;
  std::uint32_t iterations = 0;
  for (const char c : p[1]) {
    // Checking before multiplying keeps the count within 32 bits: at most 10000000 * 10 + 9 is
    // reached. For example, "20000" parses to 20000.
    if (c < '0' || c > '9' || iterations > 10000000) return false;
    iterations = iterations * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (iterations == 0 || iterations > 10000000) return false;
  bool failed = false;
  std::string salt, hash;
  // The salt may have any length; only the hash must be exactly 32 bytes.
  HexToStrEx(p[2], failed, salt);
  if (failed) return false;
  HexToStrEx(p[3], failed, hash);
  if (failed || hash.size() != kHashBytes) return false;
  return SameBytes(Hash(code, salt, iterations), hash);
}

void TPinRefusals::Refused(const std::string& card, const std::string& kind, const std::string& code) {
  std::random_device random;
  std::string salt(kSaltBytes, '\0');
  // Each salt byte takes the low eight bits of a random_device draw.
  for (char& c : salt) c = static_cast<char>(random() & 0xFF);
  Write(ValueName(card, kind), std::string(kFormat) + "$" + std::to_string(kIterations) + "$" + BytesToHex(salt) +
                                   "$" + BytesToHex(Hash(code, salt, kIterations)));
}

void TPinRefusals::Accepted(const std::string& card, const std::string& kind) {
  const std::string name = ValueName(card, kind);
  // The store is written only when there is a value to clear, so each acceptance does not cost a
  // write.
  if (!appInfo_.ReadString(kSection, name, "").empty()) Write(name, "");
}

void TPinRefusals::Write(const std::string& name, const std::string& value) {
  try {
    appInfo_.WriteString(kSection, name, value);
  } catch (const std::exception& e) {
    os::DebugNotice(std::string("settings store: refused SIM codes: ") + e.what());
  }
}
