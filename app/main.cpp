// kestravon-server: the resident status server of the peripheral.
#include <cstdio>
#include <cstring>

#include "app/monitor_app.h"
#include "kestravon_version.h"
#include "res/resource_ids.h"
#include "res/resources.h"

int main(int argc, char** argv) {
  // Answered before the framework starts, so it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kestravon-server %s\n", KESTRAVON_VERSION);
    return 0;
  }
  RegisterResources(KestravonResources());
  SetProgramIcon(IDI_MONITOR);
  return FrameworkMain(argc, argv);
}
