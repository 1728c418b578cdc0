// SHA-256 (FIPS 180-4), its HMAC (RFC 2104) and PBKDF2 over that HMAC (RFC 8018):
// what the program needs to keep a one-way, salted trace of a secret it must
// recognise later without storing it. Bytes in, bytes out (std::string as a byte
// string); nothing here fails or allocates beyond its result.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The 32-byte digest of data.
std::string Sha256(std::string_view data);
// The 32-byte HMAC-SHA-256 of data under key.
std::string HmacSha256(std::string_view key, std::string_view data);
// length bytes derived from password and salt with the given iteration count (at
// least 1; 0 counts as 1).
std::string Pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                             std::size_t length);
