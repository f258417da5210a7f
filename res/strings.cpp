// The status server's string table: every text the user sees, by number.
// The wording, blanks and punctuation included, is the product's own; texts
// with printf fields say which in resource_ids.h.
#include "res/resource_ids.h"
#include "res/resource_tables.h"

namespace kvres {
namespace {

// Sorted by id (the tests hold the table to it).
constexpr StringResource kStrings[] = {
    {IDS_MONITOR_TITLE, "Orvel Kestravon Server"},
    {IDS_IDLE, "Idle...  "},
    {IDS_PRINTING, "Printing... "},
    {IDS_SCANNING, "Scanning...  "},
    {IDS_SENDING, "Sending  "},
    {IDS_RECEIVING, "Receiving...  "},
    {IDS_WARNING, "Warning:  "},
    {IDS_ATTENTION, "Attention:  "},
    {IDS_PLEASE_CHECK, "Please check."},
    {IDS_DEVICE_UNAVAILABLE, "Device unavailable. "},
    {IDS_ADD_PAPER, "Please add paper and press RESUME button."},
    {IDS_PAPER_OUT, "Printer is out of paper."},
    {IDS_PAGE_OF_TOTAL, "Page %ld of %ld"},
    {IDS_PAGE, "Page %ld"},
    {IDS_SYS_GOTO_MANAGER, "&Go To Manager"},
    {IDS_INK_LOW, "Toner/ink level is low."},
    {IDS_REPLACE_CARTRIDGE, "Please replace the cartridge."},
    {IDS_PRINTER_NOT_READY, "Printer is not ready."},
    {IDS_PRINTER_COVER_OPEN, "Printer cover is open."},
    {IDS_CLOSE_COVER, "Please close the cover."},
    {IDS_DOCUMENT_TOO_LONG, "Document is too long."},
    {IDS_SCANNER_JAM, "Scanner paper jam."},
    {IDS_DEVICE_ERROR, "Device error."},
    {IDS_PRINTER_JAM, "Printer paper jam."},
    {IDS_PRINTER_ERROR, "Printer error."},
    {IDS_MODEM_MEMORY_FULL, "Modem memory is full."},
    {IDS_MODEM_ERROR, "Modem error."},
    {IDS_WRONG_PAPER_SIZE, "Incorrect size paper is used."},
    {IDS_USE_CORRECT_PAPER, "Please use correct size paper."},
    {IDS_SCANNER_COVER_OPEN, "Scanner cover is open."},
    {IDS_NO_DOCUMENT, "There is no document..."},
    {IDS_PLACE_DOCUMENT, "Please place document on scanner for scan."},
    {IDS_MODEM_NOT_READY, "Modem is not ready."},
    {IDS_ORLAN_START_FAILED,
     "Failed to start Orlan. Possible causes include %s file not found and memory full. Please "
     "check and try again."},
    {IDS_MESSAGE_CAPTION, "Kestravon Server"},
    {IDS_NEW_FAX_IN_INBOX, "New fax(es) received in InBox..."},
    {IDS_SYS_RESTORE, "&Restore"},
    {IDS_SCANNER_NOT_READY, "Scanner is not ready."},
    {IDS_SCANNER_MEMORY_FULL, "Scanner memory full."},
    {IDS_SCANNER_MEDIUM_ERROR, "Scanner medium error."},
    {IDS_PRINTER_MEDIUM_ERROR, "Printer medium error."},
    {IDS_OUTPUT_TRAY_FULL, "Printer output tray is full."},
    {IDS_EMPTY_OUTPUT_TRAY, "Please empty the output tray."},
    {IDS_PRINTER_MEMORY_FULL, "Printer memory full."},
    {IDS_SYS_ALWAYS_ON_TOP, "Always On &Top"},
    {IDS_START_FAILED, "Failed to start Kestravon Server. Please restart the computer and try again."},
    {IDS_CHECK_CARTRIDGE, "Please check printer cartridge, "},
    {IDS_CHECK_CARTRIDGE_COVER, "and/or close cover."},
    {IDS_HOST_SCANNING, "Host initiated scanning..."},
    {IDS_DEVICE_SCANNING, "Device initiate scanning..."},
    {IDS_PAGE_TOO_LONG, "Page is too long for fax transmission."},
    {IDS_CASSETTE_OPEN, "Tray number %d - Cassette is open."},
    {IDS_SYS_CONNECT_DEVICE, "Connect to &Device..."},
    {IDS_CONFIRM_CLOSE,
     "This operation will shutdown Kestravon system.\n"
     "Are you sure you want to close Kestravon Server?"},
    {IDS_SYS_CLOSE, "&Close"},
    {IDS_FAX_MANAGER_START_FAILED,
     "Failed to start Fax Manager. Possible causes include %s file not found and memory full. "
     "Please check and try again."},
    {IDS_SHUTDOWN_WAIT, "Shutdown in process...\nPlease wait."},
    {IDS_SYS_DEVICE_INFO, "Device &Information..."},
    {IDS_MODEL_NOT_CONNECTED, "Device not connected."},
    {IDS_MODEL_UNKNOWN, "Unknown."},
    {IDS_MODEL_QR, "QR."},
    {IDS_MODEL_R200, "Kestravon R200"},
    {IDS_MODEL_R250, "Kestravon R250"},
    {IDS_MODEL_R150, "Kestravon R150"},
    {IDS_DOWNLOADING, "Downloading user settings..."},
    {IDS_ATTACHED_TO, "Attached to: %s."},
    {IDS_INCOMPATIBLE_DEVICE, "Incompatible device. Device off-line"},
    {IDS_CONFIRM_CLOSE_APPS,
     "An application is currently using the Kestravon system.\n"
     "Are you sure you want to close Kestravon Server?"},
    {IDS_SHUTDOWN_WAIT_APPS,
     "Shutdown in process...\n"
     "Waiting for applications to disconnect...\n"
     " Please wait."},
    {IDS_SHUTDOWN_IMMEDIATELY, "Shutdown immediately"},
    {IDS_HARDWARE_NOTICE,
     "The Kestravon hardware could not be initialized.\n"
     "\n"
     "There are several possible causes for this warning message to appear. Please see below "
     "for the most common reasons why the hardware will not initialize.\n"
     "\n"
     "1. The Kestravon unit is not plugged in to a power source, or the Kestravon unit is not "
     "ready prior to launching the Kestravon Server.\n"
     "2. The printer cable is loose or disconnected.\n"
     "3. The Kestravon unit is configured to use a parallel port which does not exist or which "
     "is malfunctioning.\n"
     "4. There is another port application, or driver, which is interfering with the Kestravon "
     "parallel port drivers.\n"
     "\n"
     "Please refer to the Troubleshooting section of the Kestravon User's Manual for more "
     "details on how to resolve this problem."},
    {IDS_HARDWARE_NOTICE_CAPTION, "Kestravon Initialization"},
    {IDS_FAX_FAILED_TIP, "Failed Fax in Fax Spooling."},
    {IDS_FAX_FAILED, "Fax %s failed."},
    {IDS_SEE_FAX_MANAGER, "See Send Fax Manager."},
    {IDS_PHONING, "Phoning..."},
    {IDS_PHONE_NUMBER, "Phone Number: %s"},
    {IDS_PORT_LPT1, "LPT1:"},
    {IDS_PORT_LPT2, "LPT2:"},
    {IDS_PORT_LPT3, "LPT3:"},
    {IDS_PORT_MODE_STANDARD, "(Standard Printer Port)"},
    {IDS_PORT_MODE_BIDIRECTIONAL, "(BiDirectional Printer Port)"},
    {IDS_PORT_MODE_ECP, "(ECP Printer Port)"},
    {IDS_SCAN_BLOCKS_CLOSE, "Cannot shutdown the server.\nPlease cancel scan or wait until scan finishes."},
    {IDS_INITIALIZING, "Initializing..."},
    {IDS_PRINTER_BUSY, "Printer is busy."},
    {IDS_SERVER_NOT_RESPONDING, "The job server is not responding."},
    {IDS_TRYING_TO_RECONNECT, "Trying to reconnect..."},
    {IDS_BTN_MANAGER_NAME, "Go To Manager"},
    {IDS_BTN_MINIMIZE_NAME, "Minimize"},
    {IDS_BTN_CLOSE_NAME, "Close"},
    {IDS_TRAY_TITLE_MAIN, "Kestravon Server: Device Status"},
    {IDS_TRAY_TITLE_NEW_FAX, "Kestravon Server: New Fax"},
    {IDS_TRAY_TITLE_FAILED_FAX, "Kestravon Server: Failed Fax"},
    {IDS_NOTICE_OPEN_INBOX, "Open InBox"},
    {IDS_NOTICE_OPEN_FAX_MANAGER, "Open Fax Manager"},
    {IDS_FAX_SPOOLING_TIP, "Fax Spooling."},
    {IDS_NEW_FAX_TIP, "New Fax Received."},
    {IDS_SUPPLY_LOW, "%s is low (%d %%)"},
    {IDS_SUPPLY_EMPTY, "%s is empty"},
    {IDS_SUPPLY_NEARLY_FULL, "%s is nearly full (%d %%)"},
    {IDS_SUPPLY_FULL, "%s is full"},
    {IDS_SYS_SUPPLIES, "&Supplies..."},
    {IDS_SUPPLY_PERCENT, "%d %%"},
    {IDS_SUPPLY_PERCENT_FULL, "%d %% full"},
    {IDS_SUPPLY_UNKNOWN, "unknown"},
    {IDS_SUPPLY_SOME_REMAINS, "some remains"},
    {IDS_SUPPLY_METER_NAME, "%s, %s"},
};

}  // namespace

// The span takes its length from the array type, so a new entry in kStrings is covered with no
// count to update. It copies nothing: it points at kStrings, which has static storage and is
// constant-initialized, so the view is usable even during start-up of other static objects and
// stays valid for the whole run. Texts go out unformatted, with their fields still in them: "%s is
// low (%d %%)" becomes "Toner is low (12 %)" only once a printf-style call gets "Toner" and 12, in
// that order. Changing a field's type or order here therefore means changing the arguments of its
// callers too.
std::span<const StringResource> StringTable() { return kStrings; }

}  // namespace kvres
