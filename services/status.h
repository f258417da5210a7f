// Status words of the outside libraries: the low 16 bits are 0 on success;
// callers look at those bits only (KSTATUS_OK).
#pragma once

#include <cstdint>

using KSTATUS = std::uint32_t;

constexpr bool KSTATUS_OK(KSTATUS status) { return (status & 0xFFFF) == 0; }
