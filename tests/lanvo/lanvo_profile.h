// A temporary profile for the network services' tests: KESTRAVON_PROFILE
// points into a private folder for the test's lifetime.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "services/corsyn.h"

namespace lanvo_test {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-lanvo-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    ::setenv("KESTRAVON_PROFILE", (m_folder + "/kestravon.ini").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KESTRAVON_PROFILE");
    std::filesystem::remove_all(m_folder);
  }

  static void Put(const char* section, const char* key, const std::string& value) {
    ASSERT_EQ(WrtProfileString(section, key, value.c_str()), 0u) << section << " / " << key;
  }
  static void PutServer(int number, const std::string& entry) {
    Put("Kestravon Connections", ("Server" + std::to_string(number)).c_str(), entry);
  }

  std::string m_folder;
};

}  // namespace lanvo_test
