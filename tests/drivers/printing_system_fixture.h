// A temporary profile whose printing-system layer starts the kestravon-jobd
// built here, and the layer stopped at the end of each test.
#pragma once

#include <cstdlib>

#include "peripheral_fixture.h"
#include "services/drivers.h"

namespace kv_test {

class PrintingSystemFixture : public PeripheralFixture {
 protected:
  void SetUp() override {
    PeripheralFixture::SetUp();
    ::setenv("KESTRAVON_JOBD", KV_JOBD_BINARY, 1);
  }
  void TearDown() override {
    KvsShutdown();
    ::unsetenv("KESTRAVON_JOBD");
    PeripheralFixture::TearDown();
  }
};

}  // namespace kv_test
