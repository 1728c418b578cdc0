// The small GSM 03.40 field codecs shared by the PDU encoder and decoder: swapped
// semi-octet BCD, the relative validity-period octet, the time-zone octet, and the
// packing of 7-bit septets (the earlier septet takes the low-order bits).
#pragma once
#include <cstdint>
#include <string>

// 0..99 as swapped semi-octets: tens digit in the low nibble, units in the high one.
std::uint8_t SemiOctetBCD(int Value);
// An octet read back: high nibble + 10 x low nibble (nibbles are not checked).
int SemiOctetBCDValue(std::uint8_t Octet);

// The relative validity-period octet of a period in days (0..255).
std::uint8_t RelativeVPOctet(double Days);
// The period in days an octet stands for.
double RelativeVPDays(std::uint8_t Octet);

// Zone in quarter hours east of UTC <-> the time-zone octet (bit 0x08 = west). The
// encoder clamps to the 79 quarter hours two digits and three bits can carry.
std::uint8_t TimeZoneOctet(int QuarterHours);
int TimeZoneFromOctet(std::uint8_t Octet);

// Septet i (from 0) of Septets is ORed into septet position FirstSeptet + i of Out,
// which the caller has zero-filled (a header may already stand before FirstSeptet).
// Returns the octets the packed septets reach: SeptetOctets(FirstSeptet + Count).
int PackSeptets(const std::uint8_t* Septets, int Count, int FirstSeptet, std::uint8_t* Out);
// Reads Count septets starting at septet position FirstSeptet of Data (Size octets).
// False (nothing read) when they do not all lie inside Data.
bool UnpackSeptets(const std::uint8_t* Data, int Size, int FirstSeptet, int Count, std::uint8_t* Out);
// Octets needed to hold Septets septets.
constexpr int SeptetOctets(int Septets) { return (Septets * 7 + 7) / 8; }
