// Finding a program's window by title, letter case ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "private_desktop.h"
#include "services/wndaid.h"

namespace {

using wndaid_test::ProbeWindow;

// Checks that UIFindWindowApplication finds a window by title in different letter cases, stores
// its handle in the caller's record, and sets that handle to zero when nothing matches. A search
// record starts zeroed and the copy stops one byte short of the array, so a title that is too long
// is cut but still ends in NUL.
WindowSearch SearchFor(const std::string& title) {
  WindowSearch search{};
  std::strncpy(search.szTitle, title.c_str(), sizeof search.szTitle - 1);
  search.hWnd = 0;
  return search;
}

std::string Transformed(std::string text, int (*change)(int)) {
  // Taking unsigned char keeps negative char values away from toupper and tolower, which are
  // undefined for them.
  std::transform(text.begin(), text.end(), text.begin(), [change](unsigned char c) { return change(c); });
  return text;
}

TEST(FindWindowTest, FindsATitledWindowWhateverTheLetterCase) {
  const std::string title = wndaid_test::UniqueTitle("Orvel Kestravon Probe");
  ProbeWindow window(title, WS_POPUP, CRect(0, 0, 100, 40));
  for (const std::string& asked : {title, Transformed(title, ::toupper), Transformed(title, ::tolower)}) {
    WindowSearch search = SearchFor(asked);
    EXPECT_EQ(UIFindWindowApplication(&search), TRUE) << asked;
    EXPECT_EQ(search.hWnd, window->m_hWnd) << asked;
  }
}

TEST(FindWindowTest, FindsNothingForEmptyUnknownOrUnendedTitles) {
  ProbeWindow window(wndaid_test::UniqueTitle("Present"), WS_POPUP, CRect(0, 0, 100, 40));
  WindowSearch unended;
  std::memset(unended.szTitle, 'k', sizeof unended.szTitle);  // no terminating NUL
  // The unended title has no NUL within its array, so the lookup must respect the array's size.
  WindowSearch searches[] = {SearchFor(""), SearchFor(wndaid_test::UniqueTitle("Absent")), unended};
  for (WindowSearch& search : searches) {
    search.hWnd = 12345;  // a stale value must not survive
    EXPECT_EQ(UIFindWindowApplication(&search), FALSE);
    EXPECT_EQ(search.hWnd, 0u);
  }
  EXPECT_EQ(UIFindWindowApplication(nullptr), FALSE);
}

}  // namespace
