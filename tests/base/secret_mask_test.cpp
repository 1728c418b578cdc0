#include "base/secret_mask.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
  const char* in;
  const char* out;
};

// Every command that carries a SIM code or a facility password, and the forms around
// them that carry none.
const MaskCase kCases[] = {
    {"AT+CPIN=\"1234\"\r", "AT+CPIN=\"****\"\r"},
    {"AT+CPIN=\"12345678\",\"4321\"\r", "AT+CPIN=\"********\",\"****\"\r"},
    {"at+cpin2=4321\r", "at+cpin2=****\r"},
    {"AT+CPIN2=\"87654321\",\"1111\"\r", "AT+CPIN2=\"********\",\"****\"\r"},
    {"AT+CPIN?\r\n+CPIN: SIM PIN2\r\n", "AT+CPIN?\r\n+CPIN: SIM PIN2\r\n"},
    {"AT+CLCK=\"SC\",1,\"1234\"\r", "AT+CLCK=\"SC\",1,\"****\"\r"},
    {"AT+CLCK=\"SC\",0,\"1234\",7\r", "AT+CLCK=\"SC\",0,\"****\",7\r"},
    {"AT+CLCK=\"SC\",2\r", "AT+CLCK=\"SC\",2\r"},
    {"at+cpwd=\"P2\",\"1111\",\"22222\"\r", "at+cpwd=\"P2\",\"****\",\"*****\"\r"},
    {"AT+CPWD=?\r", "AT+CPWD=?\r"},
    {"AT+CPBS=\"FD\",\"4321\"\r", "AT+CPBS=\"FD\",\"****\"\r"},
    {"AT+cpbs=\"fd\",4321;+CPBR=1,10\r", "AT+cpbs=\"fd\",****;+CPBR=1,10\r"},
    {"AT+CPBS=\"SM\"\r\n+CPBS: \"SM\",3,100\r\n", "AT+CPBS=\"SM\"\r\n+CPBS: \"SM\",3,100\r\n"},
    {"AT+CACM=\"4321\"\r", "AT+CACM=\"****\"\r"},
    {"AT+CAMM=\"00FFFF\",\"4321\"\r", "AT+CAMM=\"00FFFF\",\"****\"\r"},
    {"AT+CPUC=\"EUR\",\"0.20\",\"4321\"\r", "AT+CPUC=\"EUR\",\"0.20\",\"****\"\r"},
    {"AT+CACM?;+CAMM?;+CPUC?\r", "AT+CACM?;+CAMM?;+CPUC?\r"},
    {"ATD**04*1234*5678*5678#;\r", "ATD**04***************#;\r"},
    {"ATD**042*4321*1111*1111#;\r", "ATD**042***************#;\r"},
    {"ATD**05*12345678*2580*2580#;\r", "ATD**05*******************#;\r"},
    {"atd**052*87654321*1111*1111#\r", "atd**052*******************#\r"},
    {"ATD*101#;\r", "ATD*101#;\r"},
    {"ATD+420600111222;\r", "ATD+420600111222;\r"},
    {"+CLCK: 1\r\n", "+CLCK: 1\r\n"},
    // A line break ends the command even inside an unclosed quote: the next line shows.
    {"AT+CPIN=\"12\r\nOK\r\n", "AT+CPIN=\"**\r\nOK\r\n"},
    {"AT+CSQ;+CPIN=1234;+CLCK=\"SC\",1,9999\r", "AT+CSQ;+CPIN=****;+CLCK=\"SC\",1,****\r"},
    {"AT+CSQ;D**04*1234*5678*5678#;+CPBS=\"FD\",\"4321\"\r",
     "AT+CSQ;D**04***************#;+CPBS=\"FD\",\"****\"\r"},
};

TEST(SecretMask, EverySecretCommandIsMasked) {
  for (const MaskCase& c : kCases) EXPECT_EQ(MaskSecretCodes(c.in), c.out) << c.in;
}

// The modem's echo arrives in pieces: every split of a command into two or three
// pieces is masked as the whole is.
TEST(SecretMask, EverySplitMasksLikeTheWhole) {
  for (const MaskCase& c : kCases) {
    const std::string line = c.in;
    for (std::size_t a = 0; a <= line.size(); ++a)
      for (std::size_t b = a; b <= line.size(); ++b) {
        TSecretMasker m;
        std::string p1 = line.substr(0, a), p2 = line.substr(a, b - a), p3 = line.substr(b);
        m.Feed(p1);
        m.Feed(p2);
        m.Feed(p3);
        ASSERT_EQ(p1 + p2 + p3, c.out) << c.in << " split at " << a << "," << b;
      }
  }
}

}  // namespace
