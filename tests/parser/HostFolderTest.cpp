// The tool's parser asks Korvesta for its data folder once, when it is made.

#include <gtest/gtest.h>

#include "../ipc/IpcTestSupport.h"
#include "ipc/UIPCCalcExChangeServerCommon.h"
#include "parser/UPDFParser.h"
#include "util/CodePage.h"

namespace kv {
namespace {

TEST(HostFolder, AssignmentFolderBelowTheDataFolder) {
  EXPECT_EQ(TPDFParser::AssignmentFolderFor(""), "");
  EXPECT_EQ(TPDFParser::AssignmentFolderFor("/daten"),
            "/daten/TPDFParser.File.Setup/FormFieldSetup/");
  EXPECT_EQ(TPDFParser::AssignmentFolderFor("/daten/"),
            "/daten/TPDFParser.File.Setup/FormFieldSetup/");
}

// The data folder as the tool takes it: Korvesta's "DBPATH" answer.
TEST(HostFolder, AskedOfKorvesta) {
  SetProcessCodePage(CP_WINDOWS_1252);
  auto folderOfHost = [] {
    TPDFParser parser;
    return TPDFParser::AssignmentFolderFor(parser.ReadHostSetting("DBPATH"));
  };
  test::TPrivateTempFolder temp;
  int pauses = 0;
  TScopedIPCExchangeSeam seam{{[&](std::chrono::milliseconds) { ++pauses; }, nullptr}};

  // No Korvesta: an empty folder after the three attempts, no error.
  EXPECT_EQ(folderOfHost(), "");
  EXPECT_EQ(pauses, 3);

  test::TSimProcess sim(
      {"--dbpath", "/daten/K\xC3\xB6rvesta", "--taxh", "19", "--service-name", "ParserHostFolder"});
  ASSERT_TRUE(sim.Started());
  EXPECT_EQ(folderOfHost(), "/daten/K\xF6rvesta/TPDFParser.File.Setup/FormFieldSetup/");
}

}  // namespace
}  // namespace kv
