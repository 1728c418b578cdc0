// The digest, its HMAC and PBKDF2 against published vectors and a reference
// implementation's answers, across the block boundaries the padding cares about.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "base/hex_codec.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string h = BytesToHex(bytes);
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return h;
}

TEST(Sha256, DigestsMatchKnownValues) {
  struct Case {
    std::string data;
    const char* hex;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks, the length in the second.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Sha256(c.data)), c.hex) << c.data.size();
}

TEST(Sha256, HmacWithALongKeyAndPbkdf2MatchTheReference) {
  EXPECT_EQ(Hex(HmacSha256(std::string(100, 'k'), "data")),
            "09380ee4b802da2363bc96e8e0d133ba275458ea8ddbc564f986fc12b31f8cb1");
  // Two output blocks, one iteration.
  EXPECT_EQ(Hex(Pbkdf2HmacSha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(Hex(Pbkdf2HmacSha256("1234", std::string("\x00\x01salt", 6), 1000, 32)),
            "6e526ced7f8889dde8f13172dcd79ad0dec6beb888494535e6b701e5333a210a");
}

}  // namespace
