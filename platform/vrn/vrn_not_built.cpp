// Stand-in of the job server client library until it is built (issue #3): every call
// reports itself on standard error and fails.
#include "services/vrn.h"
#include "services/not_built.h"

namespace {
// The functions here give the job server interface something to link against without any server
// work behind it. Each body hands its own name to ReportNotBuilt and then returns a constant
// status, so control never depends on the arguments. No state is kept between calls, and no order
// of calls matters. Parameters are unnamed because none is read, and output pointers are never
// written through.
constexpr KSTATUS kNotBuilt = 0xFFFF;
}  // namespace

// Neither VRNID is set, so a caller must test the status before it uses them or passes them to
// VuLogout.
KSTATUS VuLogin(VRNID*, VRNID*, int) {
  ReportNotBuilt("VuLogin", 3);
  return kNotBuilt;
}

KSTATUS VuLogout(VRNID) {
  ReportNotBuilt("VuLogout", 3);
  return kNotBuilt;
}

KSTATUS VrnInitialize() {
  ReportNotBuilt("VrnInitialize", 3);
  return kNotBuilt;
}

KSTATUS VrnShutdown() {
  ReportNotBuilt("VrnShutdown", 3);
  return kNotBuilt;
}

// The two strings are not looked at, so the result is the same for any server or user, null
// pointers included.
KSTATUS VrnLoginDDS(const char*, const char*, VRNID*, int, int) {
  ReportNotBuilt("VrnLoginDDS", 3);
  return kNotBuilt;
}

KSTATUS VrnLogoutDDS(int) {
  ReportNotBuilt("VrnLogoutDDS", 3);
  return kNotBuilt;
}

// The buffer is not even terminated here; reading it as a string after the failure would use
// whatever the caller had put there.
KSTATUS VrnGetServerName(char*) {
  ReportNotBuilt("VrnGetServerName", 3);
  return kNotBuilt;
}

KSTATUS VrnGetServerMode(std::uint16_t*) {
  ReportNotBuilt("VrnGetServerMode", 3);
  return kNotBuilt;
}

KSTATUS VuInitializeDB() {
  ReportNotBuilt("VuInitializeDB", 3);
  return 0;
}

KSTATUS VrnGetWellKnownId(std::uint32_t, VRNID*) {
  ReportNotBuilt("VrnGetWellKnownId", 3);
  return kNotBuilt;
}

// No set is created and neither the set's VRNID nor the 16-bit output is filled in, so there is
// nothing to hand to VrnReleaseSet afterwards.
KSTATUS VrnEstablishSet(std::uint32_t, VRNID, std::uint32_t, VRNID*, std::uint16_t*) {
  ReportNotBuilt("VrnEstablishSet", 3);
  return kNotBuilt;
}

KSTATUS VrnReleaseSet(VRNID) {
  ReportNotBuilt("VrnReleaseSet", 3);
  return kNotBuilt;
}

KSTATUS VrnEstablishAttributeSet(VRNID, std::uint32_t, std::uint32_t, std::uint32_t, VRNID*, std::uint16_t*) {
  ReportNotBuilt("VrnEstablishAttributeSet", 3);
  return kNotBuilt;
}

// The record keeps its earlier contents, so a caller that reuses one record in a loop would see
// old values if it ignored the status.
KSTATUS VrnGetAttribute(VRNID, std::uint32_t, AttributeRecord*) {
  ReportNotBuilt("VrnGetAttribute", 3);
  return kNotBuilt;
}

KSTATUS VrnReleaseAttrSet(VRNID) {
  ReportNotBuilt("VrnReleaseAttrSet", 3);
  return kNotBuilt;
}

// The window and message number are dropped, so no message is ever posted to that window on
// account of this call.
KSTATUS VrnRegisterEventMsg(VRNID, std::uint32_t, std::uint32_t, VRNID*, HWND, UINT) {
  ReportNotBuilt("VrnRegisterEventMsg", 3);
  return kNotBuilt;
}

KSTATUS VrnUnregisterEvent(VRNID) {
  ReportNotBuilt("VrnUnregisterEvent", 3);
  return kNotBuilt;
}

// Returns at once without waiting or dispatching anything; a loop that polls until success would
// not end.
KSTATUS VrnPollEvents() {
  ReportNotBuilt("VrnPollEvents", 3);
  return kNotBuilt;
}

KSTATUS VrnGetDeviceID(VRNID*) {
  ReportNotBuilt("VrnGetDeviceID", 3);
  return kNotBuilt;
}

KSTATUS VrnCheckIfDeviceConnected(VRNID) {
  ReportNotBuilt("VrnCheckIfDeviceConnected", 3);
  return kNotBuilt;
}

// The buffer is left as it was, whatever the other arguments ask for.
KSTATUS VrnGetDeviceData(VRNID, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  ReportNotBuilt("VrnGetDeviceData", 3);
  return kNotBuilt;
}

KSTATUS VrnSetDeviceData(VRNID, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  ReportNotBuilt("VrnSetDeviceData", 3);
  return kNotBuilt;
}

KSTATUS VrnDeleteDeviceData(VRNID, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  ReportNotBuilt("VrnDeleteDeviceData", 3);
  return kNotBuilt;
}

KSTATUS VrnGetServerData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  ReportNotBuilt("VrnGetServerData", 3);
  return kNotBuilt;
}

// The data is discarded, so a later VrnGetServerData cannot return it.
KSTATUS VrnSetServerData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*) {
  ReportNotBuilt("VrnSetServerData", 3);
  return kNotBuilt;
}

KSTATUS VrnWriteRscString(std::uint32_t, std::uint32_t, const char*) {
  ReportNotBuilt("VrnWriteRscString", 3);
  return kNotBuilt;
}

KSTATUS VrnOpenJobAndRead(VRNID, JobItemRequest*) {
  ReportNotBuilt("VrnOpenJobAndRead", 3);
  return kNotBuilt;
}

// This and the dialog function below have the same signatures as the ones in vrn_servers.cpp, so
// linking both files into one program would define them twice. Unlike there, the count is left
// unset and null arguments give the same status as valid ones.
KSTATUS VrnGetServersList(ServerListEntry*, std::uint32_t, std::uint16_t*) {
  ReportNotBuilt("VrnGetServersList", 3);
  return kNotBuilt;
}

// No dialog opens, and neither the entries nor the index is written.
KSTATUS VuSelectFromDDSServerDialog(const char*, ServerConnectionEntry*, std::uint32_t*) {
  ReportNotBuilt("VuSelectFromDDSServerDialog", 3);
  return kNotBuilt;
}

KSTATUS VuGetUserFolderByType(VRNID, std::uint32_t, VRNID*) {
  ReportNotBuilt("VuGetUserFolderByType", 3);
  return 0;
}

KSTATUS VrnReadFolderAttributes(VRNID, FolderAttributes*, std::uint32_t) {
  ReportNotBuilt("VrnReadFolderAttributes", 3);
  return kNotBuilt;
}

// The count is not set to 0, so a failure must not be read as "no failed jobs".
KSTATUS VrnCountUnexaminedFailedJobs(VRNID, std::uint16_t*) {
  ReportNotBuilt("VrnCountUnexaminedFailedJobs", 3);
  return kNotBuilt;
}
