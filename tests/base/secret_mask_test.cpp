#include "base/secret_mask.h"

#include <gtest/gtest.h>

namespace {

TEST(SecretMask, FacilityPasswordsAndCodesAreMasked) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"AT+CLCK=\"SC\",1,\"1234\"\r", "AT+CLCK=\"SC\",1,\"****\"\r"},
      {"AT+CLCK=\"SC\",0,\"1234\",7\r", "AT+CLCK=\"SC\",0,\"****\",7\r"},
      {"AT+CLCK=\"SC\",2\r", "AT+CLCK=\"SC\",2\r"},
      {"at+cpwd=\"P2\",\"1111\",\"22222\"\r", "at+cpwd=\"P2\",\"****\",\"*****\"\r"},
      {"AT+CPWD=?\r", "AT+CPWD=?\r"},
      {"+CLCK: 1\r\n", "+CLCK: 1\r\n"},
      // A line break ends the command even inside an unclosed quote: the next line shows.
      {"AT+CPIN=\"12\r\nOK\r\n", "AT+CPIN=\"**\r\nOK\r\n"},
      {"AT+CSQ;+CPIN=1234;+CLCK=\"SC\",1,9999\r", "AT+CSQ;+CPIN=****;+CLCK=\"SC\",1,****\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecretCodes(c.in), c.out) << c.in;
}

// The modem's echo arrives in pieces: every split of a line is masked as the whole is.
TEST(SecretMask, EverySplitMasksLikeTheWhole) {
  const std::string line = "AT+CPIN=\"12345678\",\"4321\"\r\nAT+CPWD=\"SC\",\"1234\",\"5678\"\r";
  const std::string whole = MaskSecretCodes(line);
  ASSERT_EQ(whole, "AT+CPIN=\"********\",\"****\"\r\nAT+CPWD=\"SC\",\"****\",\"****\"\r");
  for (std::size_t a = 0; a <= line.size(); ++a)
    for (std::size_t b = a; b <= line.size(); b += 3) {
      TSecretMasker m;
      std::string p1 = line.substr(0, a), p2 = line.substr(a, b - a), p3 = line.substr(b);
      m.Feed(p1);
      m.Feed(p2);
      m.Feed(p3);
      ASSERT_EQ(p1 + p2 + p3, whole) << a << "," << b;
    }
}

}  // namespace
