// An ipps:// printer's key against the known-printers file: recorded at
// first use, taken while it stays, refused with the sentence that names the
// printer and the command once it changes; a file others may write is not
// used; and the URI parts the key is recorded under.
#include "printer_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Verdict = ippd::KeyCheck::Verdict;

// The two keys differ only in their first byte, 11 against AA, so a test that tells them apart
// depends on the digest itself and not on its prefix or length.
constexpr const char* kKey = "SHA256:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00";
constexpr const char* kOther = "SHA256:AA:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00";
// The capitals and the dot before the port are deliberate input: the recorded name drops both,
// while the refusal sentence repeats the URI exactly as written here.
constexpr const char* kUri = "ipps://Office-Printer.:631/ipp/print";

class PrinterKeyTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array. The
    // known-printers file is only named below, not created, so each test starts without one.
    char pattern[] = "/tmp/kv-printer-key.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_file = m_folder + "/known_printers";
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  // Reads the file afresh at each call. A file that can't be opened gives an empty string, so the
  // comparison fails instead of the helper.
  std::string FileText() const {
    std::ifstream in(m_file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string m_folder;
  std::string m_file;
};

// The steps build on each other through the file: the first call writes the line that the second
// must find and the third must contradict.
TEST_F(PrinterKeyTest, FirstKeyIsRecordedThenTakenAndAnotherIsRefused) {
  const std::string name = ippd::KeyName(*ippd::AddressOf(kUri));
  ASSERT_EQ(name, "office-printer:631");
  const ippd::KeyCheck first = ippd::CheckPrinterKey(m_file, name, kUri, kKey);
  EXPECT_EQ(first.verdict, Verdict::kRecorded);
  EXPECT_EQ(FileText(), "office-printer:631 " + std::string(kKey) + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(m_file.c_str(), &info), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(ippd::CheckPrinterKey(m_file, name, kUri, kKey).verdict, Verdict::kKnown);

  const ippd::KeyCheck changed = ippd::CheckPrinterKey(m_file, name, kUri, kOther);
  EXPECT_EQ(changed.verdict, Verdict::kRefused);
  // The whole sentence is compared, so any change to its wording has to be made here too.
  EXPECT_EQ(changed.sentence, "the printer at office-printer:631 (" + std::string(kUri) + ") shows the key " +
                                  kOther + ", not the one recorded for it in " + m_file + " (" + kKey +
                                  "); if its certificate was made anew, check its key and run kestravon-ctl "
                                  "printers trust " + kUri + " --replace, otherwise someone may be in between");
  EXPECT_EQ(FileText(), "office-printer:631 " + std::string(kKey) + "\n") << "a refused key must not be recorded";
}

TEST_F(PrinterKeyTest, AFileOthersMayWriteIsNotUsed) {
  // The temporary stream is closed at the end of this statement, so the line is on file before the
  // mode changes and the check reads it. The recorded key equals the one offered below, which
  // leaves the mode as the only ground for refusal.
  std::ofstream(m_file) << "office-printer:631 " << kOther << "\n";
  // Set explicitly because the umask would normally take write permission away from a newly
  // created file.
  ASSERT_EQ(::chmod(m_file.c_str(), 0666), 0);
  const ippd::KeyCheck check = ippd::CheckPrinterKey(m_file, "office-printer:631", kUri, kOther);
  EXPECT_EQ(check.verdict, Verdict::kRefused);
  EXPECT_NE(check.sentence.find("the known-printers file " + m_file), std::string::npos) << check.sentence;
}

// The name and encrypted fields are compared only when valid is true; in the other rows they are
// fillers.
struct AddressCase {
  const char* uri;
  bool valid;
  const char* name;
  bool encrypted;
};

class PrinterAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(PrinterAddressTest, NamesTheHostAndPortTheKeyBelongsTo) {
  const std::optional<ippd::PrinterAddress> address = ippd::AddressOf(GetParam().uri);
  ASSERT_EQ(address.has_value(), GetParam().valid);
  if (address) {
    EXPECT_EQ(ippd::KeyName(*address), GetParam().name);
    EXPECT_EQ(address->encrypted, GetParam().encrypted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PrinterAddressTest,
    testing::Values(AddressCase{"ipps://printer.local/ipp/print", true, "printer.local:631", true},
                    AddressCase{"ipps://127.1:8631/ipp/print", true, "127.0.0.1:8631", true},
                    AddressCase{"ipps://[FD00:0::5]:443/ipp", true, "[fd00::5]:443", true},
                    AddressCase{"ipp://localhost:631/printers/Office", true, "localhost:631", false},
                    AddressCase{"dnssd://Office._ipps._tcp.local/", false, "", false},
                    AddressCase{"ipps:///ipp/print", false, "", false}));

}  // namespace
