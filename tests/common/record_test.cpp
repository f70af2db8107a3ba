// Run records: the checksums of the files named, the layout later tools
// read, and the refusal of files that are not records.
#include "common/record.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/fatal.h"
#include "tests/support/support.h"

namespace {

using ct::test::TempDir;
using ct::test::writeFile;

// An empty file has a hash of its own, so the empty string returned for the absent file cannot be
// mistaken for one.
TEST(RunRecord, HashesAreSha256OfTheBytes) {
  TempDir dir;
  writeFile(dir / "abc", "abc");
  writeFile(dir / "empty", "");
  // FIPS 180-2's example, and the hash of nothing.
  EXPECT_EQ(ct::sha256OfFile(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ct::sha256OfFile(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ct::sha256OfFile(dir / "absent"), "");
}

TEST(RunRecord, WrittenWithEveryFileAndReadBack) {
  TempDir dir;
  writeFile(dir / "in", "abc");
  writeFile(dir / "out", "");
  ct::RunRecord r;
  r.tool = "demnet";
  r.commandLine = {"demnet", "in", "5"};
  r.settings["threshold_cells"] = 5;
  r.inputs = {dir / "in"};
  // "gone" is never created: an output that is missing does not stop the record from being
  // written, and its hash reads back as null.
  r.outputs = {dir / "out", dir / "gone"};
  r.warnings = {"a warning"};
  r.results["basin"] = {{"edge_cells", 0}, {"complete", true}};
  r.units["threshold_cells"] = "cells";
  ct::writeRunRecord(dir / "rec.json", r);
  // The optional must be tested before it is used, as it is empty when there is no file.
  const std::optional<ct::RecordJson> j = ct::readRunRecord(dir / "rec.json");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["tool"], "demnet");
  EXPECT_EQ((*j)["command_line"][2], "5");
  EXPECT_EQ((*j)["settings"]["threshold_cells"], 5);
  EXPECT_EQ((*j)["inputs"][0]["size_bytes"], 3);
  EXPECT_EQ((*j)["inputs"][0]["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ((*j)["outputs"][0]["size_bytes"], 0);
  EXPECT_TRUE((*j)["outputs"][1]["sha256"].is_null());
  EXPECT_TRUE((*j)["crs"].is_null());
  EXPECT_EQ((*j)["results"]["basin"]["complete"], true);
  EXPECT_EQ((*j)["units"]["threshold_cells"], "cells");
  // The test never set this unit or the start time below; the writer adds them itself.
  EXPECT_EQ((*j)["units"]["duration_s"], "s");
  EXPECT_TRUE((*j)["start_time"].is_string());
}

// A missing file is no error and gives an empty optional. A path that exists but holds no record
// throws instead, with the path in its message.
TEST(RunRecord, WhatIsNotARecordIsRefusedNamingIt) {
  TempDir dir;
  EXPECT_FALSE(ct::readRunRecord(dir / "absent.json"));
  writeFile(dir / "text.json", "not json {");
  writeFile(dir / "array.json", "[1, 2]");
  // One byte more than 1 MiB: 1048576 + 1 spaces.
  writeFile(dir / "big.json", std::string((1 << 20) + 1, ' '));
  ::mkdir((dir / "folder.json").c_str(), 0755);
  for (const char* name : {"text.json", "array.json", "big.json", "folder.json"}) {
    SCOPED_TRACE(name);
    try {
      ct::readRunRecord(dir / name);
      ADD_FAILURE() << "accepted";
    } catch (const ct::Fatal& e) {
      // The full path is looked for, not the bare name, so the user can tell which file was meant.
      EXPECT_NE(std::string(e.what()).find(dir / name), std::string::npos) << e.what();
    }
  }
}

}  // namespace
