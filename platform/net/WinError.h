#pragma once
// The system error numbers that the Internet and remote-access stand-ins answer.

#include <cstdint>

using DWORD = uint32_t;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
inline constexpr DWORD ERROR_INVALID_SIZE = 632;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
