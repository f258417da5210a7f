// kestravon-server: the resident status server of the peripheral.
#include "app/monitor_app.h"
#include "res/resource_ids.h"
#include "res/resources.h"

int main(int argc, char** argv) {
  RegisterResources(KestravonResources());
  SetProgramIcon(IDI_MONITOR);
  return FrameworkMain(argc, argv);
}
