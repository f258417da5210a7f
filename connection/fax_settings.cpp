// Publication of the installer's fax settings to the job server.
#include "connection/fax_settings.h"

#include <cstdint>
#include <cstring>

#include "services/corsyn.h"
#include "services/vrn.h"

namespace {

// Hands the installer's fax values from the profile to the job server, but only when all six keys
// are present. PublishFaxSettings tests, reads and sends them, and its result tells the caller
// whether DeleteFaxSettingKeys has anything to follow up. Once the keys are deleted, a later start
// finds the first one missing and publishes nothing.
constexpr const char* kSection = "InstallReg";
// The spellings must match those in the reads below, since a key read under another name would
// give the default.
constexpr const char* kKeys[] = {"ReceivedFaxes", "CoverPageCompnay", "Prefix", "FaxHeading", "FaxNumber", "AnswerMode"};

constexpr std::uint32_t SD_FAX_RECEIVED_LOCAL = 11102;
constexpr std::uint32_t SD_FAX_PREFIX = 11006;
constexpr std::uint32_t SD_FAX_NUMBER = 11003;
constexpr std::uint32_t SD_FAX_ANSWER_MODE = 11104;
constexpr std::uint32_t SD_FAX_HEADING = 11004;
constexpr std::uint32_t RSC_COVER_PAGE_COMPANY = 5;
constexpr std::uint32_t RSC_FAX_NUMBER = 6;

constexpr int kTextLength = 256;

}  // namespace

BOOL PublishFaxSettings() {
  for (const char* key : kKeys) {
    if (!ProfileKeyExist(kSection, key)) return FALSE;
  }
  char received[kTextLength];
  char coverCompany[kTextLength];
  char prefix[kTextLength];
  char heading[kTextLength];
  char number[kTextLength];
  ReadProfileStr(kSection, "ReceivedFaxes", received, kTextLength, "");
  ReadProfileStr(kSection, "CoverPageCompnay", coverCompany, kTextLength, "");
  ReadProfileStr(kSection, "Prefix", prefix, kTextLength, "");
  ReadProfileStr(kSection, "FaxHeading", heading, kTextLength, "");
  ReadProfileStr(kSection, "FaxNumber", number, kTextLength, "");
  // Keeps the low 16 bits, so -1 is sent as 65535.
  std::int32_t answerMode = static_cast<std::uint16_t>(ReadProfileInt(kSection, "AnswerMode", 0));
  // Only the exact text "Local" gives 1; another case or an empty value gives 0.
  std::int32_t receivedLocal = std::strcmp(received, "Local") == 0 ? 1 : 0;

  // The job server's results are not looked at: the keys go all the same.
  VrnSetServerData(SD_FAX_RECEIVED_LOCAL, 0, ITEM_INT32, sizeof receivedLocal, &receivedLocal);
  VrnWriteRscString(RSC_COVER_PAGE_COMPANY, 0, coverCompany);
  VrnSetServerData(SD_FAX_PREFIX, 0, ITEM_TEXT, 32, prefix);
  VrnSetServerData(SD_FAX_NUMBER, 0, ITEM_TEXT, 32, number);
  // The same number goes out a second time, here through the string call.
  VrnWriteRscString(RSC_FAX_NUMBER, 0, number);
  VrnSetServerData(SD_FAX_ANSWER_MODE, 0, ITEM_INT32, sizeof answerMode, &answerMode);
  VrnSetServerData(SD_FAX_HEADING, 0, ITEM_TEXT, kTextLength, heading);
  return TRUE;
}

void DeleteFaxSettingKeys() {
  for (const char* key : kKeys) DeleteProfileKey(kSection, key);
}
