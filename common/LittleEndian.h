#pragma once
// Integers stored little-endian in byte buffers, whatever the machine's own order: the
// device's file-info record, the card image and the AVI file all store them so. The
// caller makes sure that sizeof(T) bytes are there.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The integer of type T stored at `bytes`.
template <typename T>
constexpr T ReadLittleEndian(const uint8_t* bytes) {
  static_assert(std::is_integral_v<T>, "integers only");
  using U = std::make_unsigned_t<T>;
  U value = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    value = static_cast<U>(value | static_cast<U>(bytes[i]) << (8 * i));
  return static_cast<T>(value);
}

// Stores `value` at `bytes`.
template <typename T>
constexpr void WriteLittleEndian(uint8_t* bytes, T value) {
  static_assert(std::is_integral_v<T>, "integers only");
  using U = std::make_unsigned_t<T>;
  const U bits = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}
