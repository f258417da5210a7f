// Numbers of the status server's resources: string table entries, the
// right-button menu with its commands, the device information dialog with
// its controls, and the notice icons. Every number here is fixed; code and
// the resource tables use these names, never the bare numbers.
#pragma once

#include "framework/types.h"

// ---- String table ----
constexpr UINT IDS_MONITOR_TITLE = 1;  // window title and instance identity
constexpr UINT IDS_IDLE = 2;
constexpr UINT IDS_PRINTING = 3;
constexpr UINT IDS_SCANNING = 4;
constexpr UINT IDS_SENDING = 5;
constexpr UINT IDS_RECEIVING = 6;
constexpr UINT IDS_WARNING = 7;
constexpr UINT IDS_ATTENTION = 8;
constexpr UINT IDS_PLEASE_CHECK = 9;
constexpr UINT IDS_DEVICE_UNAVAILABLE = 10;
constexpr UINT IDS_ADD_PAPER = 11;
constexpr UINT IDS_PAPER_OUT = 12;
constexpr UINT IDS_PAGE_OF_TOTAL = 13;
constexpr UINT IDS_PAGE = 14;
constexpr UINT IDS_SYS_GOTO_MANAGER = 15;
constexpr UINT IDS_INK_LOW = 16;
constexpr UINT IDS_REPLACE_CARTRIDGE = 17;
constexpr UINT IDS_PRINTER_NOT_READY = 18;
constexpr UINT IDS_PRINTER_COVER_OPEN = 20;
constexpr UINT IDS_CLOSE_COVER = 21;
constexpr UINT IDS_DOCUMENT_TOO_LONG = 22;
constexpr UINT IDS_SCANNER_JAM = 23;
constexpr UINT IDS_DEVICE_ERROR = 24;
constexpr UINT IDS_PRINTER_JAM = 25;
constexpr UINT IDS_PRINTER_ERROR = 26;
constexpr UINT IDS_MODEM_MEMORY_FULL = 27;
constexpr UINT IDS_MODEM_ERROR = 28;
constexpr UINT IDS_WRONG_PAPER_SIZE = 29;
constexpr UINT IDS_USE_CORRECT_PAPER = 30;
constexpr UINT IDS_SCANNER_COVER_OPEN = 33;
constexpr UINT IDS_NO_DOCUMENT = 34;
constexpr UINT IDS_PLACE_DOCUMENT = 35;
constexpr UINT IDS_MODEM_NOT_READY = 36;
constexpr UINT IDS_ORLAN_START_FAILED = 37;  // %s: the desktop manager's program name
constexpr UINT IDS_MESSAGE_CAPTION = 38;     // caption of every message box
constexpr UINT IDS_NEW_FAX_IN_INBOX = 40;
constexpr UINT IDS_SYS_RESTORE = 41;
constexpr UINT IDS_SCANNER_NOT_READY = 42;
constexpr UINT IDS_SCANNER_MEMORY_FULL = 43;
constexpr UINT IDS_SCANNER_MEDIUM_ERROR = 44;
constexpr UINT IDS_PRINTER_MEDIUM_ERROR = 45;
constexpr UINT IDS_OUTPUT_TRAY_FULL = 46;
constexpr UINT IDS_EMPTY_OUTPUT_TRAY = 47;
constexpr UINT IDS_PRINTER_MEMORY_FULL = 48;
constexpr UINT IDS_SYS_ALWAYS_ON_TOP = 49;
constexpr UINT IDS_START_FAILED = 50;
constexpr UINT IDS_CHECK_CARTRIDGE = 51;
constexpr UINT IDS_CHECK_CARTRIDGE_COVER = 52;
constexpr UINT IDS_HOST_SCANNING = 53;
constexpr UINT IDS_DEVICE_SCANNING = 54;
constexpr UINT IDS_PAGE_TOO_LONG = 55;
constexpr UINT IDS_CASSETTE_OPEN = 57;  // %d: the open cassette's number
constexpr UINT IDS_SYS_CONNECT_DEVICE = 59;
constexpr UINT IDS_CONFIRM_CLOSE = 60;
constexpr UINT IDS_SYS_CLOSE = 61;
constexpr UINT IDS_FAX_MANAGER_START_FAILED = 62;  // %s: the fax manager's program name
constexpr UINT IDS_SHUTDOWN_WAIT = 65;
constexpr UINT IDS_SYS_DEVICE_INFO = 66;
constexpr UINT IDS_MODEL_NOT_CONNECTED = 67;
constexpr UINT IDS_MODEL_UNKNOWN = 68;
constexpr UINT IDS_MODEL_QR = 69;
constexpr UINT IDS_MODEL_R200 = 70;
constexpr UINT IDS_MODEL_R250 = 71;
constexpr UINT IDS_MODEL_R150 = 72;
constexpr UINT IDS_DOWNLOADING = 73;
constexpr UINT IDS_ATTACHED_TO = 74;  // %s: the device's name
constexpr UINT IDS_INCOMPATIBLE_DEVICE = 75;
constexpr UINT IDS_CONFIRM_CLOSE_APPS = 76;
constexpr UINT IDS_SHUTDOWN_WAIT_APPS = 77;
constexpr UINT IDS_SHUTDOWN_IMMEDIATELY = 78;
constexpr UINT IDS_HARDWARE_NOTICE = 80;
constexpr UINT IDS_HARDWARE_NOTICE_CAPTION = 81;
constexpr UINT IDS_FAX_FAILED_TIP = 82;
constexpr UINT IDS_FAX_FAILED = 83;  // %s: the job's name
constexpr UINT IDS_SEE_FAX_MANAGER = 84;
constexpr UINT IDS_PHONING = 85;
constexpr UINT IDS_PHONE_NUMBER = 86;  // %s: the number
constexpr UINT IDS_PORT_LPT1 = 100;
constexpr UINT IDS_PORT_LPT2 = 101;
constexpr UINT IDS_PORT_LPT3 = 102;
constexpr UINT IDS_PORT_MODE_STANDARD = 103;
constexpr UINT IDS_PORT_MODE_BIDIRECTIONAL = 104;
constexpr UINT IDS_PORT_MODE_ECP = 105;
constexpr UINT IDS_SCAN_BLOCKS_CLOSE = 106;
constexpr UINT IDS_INITIALIZING = 107;
constexpr UINT IDS_PRINTER_BUSY = 108;
// The job server does not answer (SC_SERVER_NOT_RESPONDING).
constexpr UINT IDS_SERVER_NOT_RESPONDING = 109;
constexpr UINT IDS_TRYING_TO_RECONNECT = 110;
// What a screen reader calls the three caption buttons.
constexpr UINT IDS_BTN_MANAGER_NAME = 120;
constexpr UINT IDS_BTN_MINIMIZE_NAME = 121;
constexpr UINT IDS_BTN_CLOSE_NAME = 122;
// What each tray icon is, for desktops that list them by name, and the
// actions of the desktop notifications.
constexpr UINT IDS_TRAY_TITLE_MAIN = 130;
constexpr UINT IDS_TRAY_TITLE_NEW_FAX = 131;
constexpr UINT IDS_TRAY_TITLE_FAILED_FAX = 132;
constexpr UINT IDS_NOTICE_OPEN_INBOX = 133;
constexpr UINT IDS_NOTICE_OPEN_FAX_MANAGER = 134;
// The tips of the fax notices' tray icons: failed faxes all looked at, and a
// new fax (also the summary of its desktop notification).
constexpr UINT IDS_FAX_SPOOLING_TIP = 135;
constexpr UINT IDS_NEW_FAX_TIP = 136;
// The supplies' desktop notifications (%s: the supply's name; %d: its level).
constexpr UINT IDS_SUPPLY_LOW = 140;
constexpr UINT IDS_SUPPLY_EMPTY = 141;
constexpr UINT IDS_SUPPLY_NEARLY_FULL = 142;
constexpr UINT IDS_SUPPLY_FULL = 143;
// The Supplies view: its menu items, a level (%d), and what a screen reader
// hears of a bar (%s: the supply's name, %s: its colour's name).
constexpr UINT IDS_SYS_SUPPLIES = 144;
constexpr UINT IDS_SUPPLY_PERCENT = 145;
constexpr UINT IDS_SUPPLY_PERCENT_FULL = 146;
constexpr UINT IDS_SUPPLY_UNKNOWN = 147;
constexpr UINT IDS_SUPPLY_SOME_REMAINS = 148;
constexpr UINT IDS_SUPPLY_METER_NAME = 149;

// ---- Menu 100, the right-button menu of the status window, and its commands ----
constexpr UINT IDR_MONITOR_MENU = 100;
constexpr UINT ID_GOTO_MANAGER = 101;
constexpr UINT ID_ALWAYS_ON_TOP = 102;
constexpr UINT ID_MINIMIZE = 103;
constexpr UINT ID_CLOSE_MONITOR = 104;
constexpr UINT ID_CONNECT_DEVICE = 106;
constexpr UINT ID_DEVICE_INFO = 40010;
constexpr UINT ID_SUPPLIES = 40011;

// ---- Dialog 219, device information, and its controls (OK is IDOK) ----
constexpr UINT IDD_DEVICE_INFO = 219;
constexpr UINT IDC_DEVICE_LABEL = 1039;
constexpr UINT IDC_DEVICE_MODEL = 1040;
constexpr UINT IDC_PORT_LABEL = 1041;
constexpr UINT IDC_DEVICE_PORT = 1042;

// ---- Dialog 224, the Supplies view: one row per supply, n from 0 to 15 ----
constexpr UINT IDD_SUPPLIES = 224;
constexpr UINT IDC_SUPPLY_NAME = 1100;   // + n
constexpr UINT IDC_SUPPLY_METER = 1120;  // + n
constexpr UINT IDC_SUPPLY_LEVEL = 1140;  // + n
constexpr int SUPPLY_ROWS = 16;

// ---- The program's icon (also the main tray icon at rest) ----
constexpr UINT IDI_MONITOR = 110;

// ---- Icons of the fax notices ----
constexpr UINT IDI_NEW_FAX = 220;
constexpr UINT IDI_FAX_SPOOLING = 221;
constexpr UINT IDI_FAX_FAILED = 222;
