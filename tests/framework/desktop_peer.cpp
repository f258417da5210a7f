// A framework program for the desktop registry tests: one titled top-level
// window that appends "<message> <wParam> <lParam>" for every message from
// WM_USER up to its log file, after a first line "ready".
// Usage: framework_desktop_peer <title> <log file>
#include <cstdio>
#include <string>

#include "framework/framework.h"

namespace {

std::string g_title;
std::string g_logPath;

void AppendLine(const std::string& line) {
  if (FILE* f = std::fopen(g_logPath.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

class PeerWnd : public CFrameWnd {
 public:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg < WM_USER) return CFrameWnd::WindowProc(msg, wParam, lParam);
    AppendLine(std::to_string(msg) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    return 0;
  }
};

class PeerApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    auto* wnd = new PeerWnd;
    if (!wnd->Create(nullptr, g_title.c_str(), WS_POPUP, CRect(0, 0, 120, 40))) return FALSE;
    m_pMainWnd = wnd;
    AppendLine("ready");
    return TRUE;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  g_title = argv[1];
  g_logPath = argv[2];
  // Made here rather than as a global, so nothing depends on the order in
  // which globals of different files are made.
  static PeerApp theApp;
  return FrameworkMain(argc, argv);
}
