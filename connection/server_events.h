// Constants of the job server objects and items the event registration and
// the close read.
#pragma once

#include <cstdint>

#include "services/vrn.h"

constexpr VRNID SERVER_OBJECT = 0x2000000;
constexpr std::uint32_t WKID_FAILED_JOBS = 21;
constexpr std::uint32_t FOLDER_TYPE_INBOX = 2;
constexpr std::uint32_t SD_SHUTDOWN_STATE = 6008;
constexpr std::uint32_t ATTR_CONNECTED_APPS = 6004;
constexpr std::uint32_t ATTR_SET_KIND = 8;

// Values of SD_SHUTDOWN_STATE.
constexpr std::int16_t SHUTDOWN_STATE_RUNNING = 0;
constexpr std::int16_t SHUTDOWN_STATE_CONFIRMING = 1;
constexpr std::int16_t SHUTDOWN_STATE_CONFIRMED = 2;
constexpr std::int16_t SHUTDOWN_STATE_SHUTTING_DOWN = 3;

// The number of applications other than status servers connected to the job
// server (0 when it cannot be read). Main thread, logged in.
std::uint16_t CountConnectedApplications();
