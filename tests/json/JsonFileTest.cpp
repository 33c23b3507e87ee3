// Files and streams, and pdfkonv json.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "JsonTestSupport.h"
#include "cli/CliCommand.h"
#include "json/UKVJSON.h"
#include "util/Errors.h"
#include "util/Folders.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class JsonFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes from sharing a folder, and remove_all clears
    // what an earlier run with the same id left.
    Folder = fs::temp_directory_path() / ("kv_json_test_" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder);
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string PathOf(const std::string& name) const { return (Folder / name).string(); }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the file whole as bytes with no newline translation, so tests compare exactly what was
    // written.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }

  fs::path Folder;
};

TEST_F(JsonFiles, SaveWritesTheCompactTextAndLoadReadsItBack) {
  TKVJSON object;
  // The literal is split so the hex escape ends before e, which would otherwise be read as one
  // more hex digit.
  object.SetStringByName("Text",
                         "Gr\xF6\xDF"
                         "e");
  const std::string path = PathOf("0.json");
  // A longer old content catches a save that writes over the file's start and leaves the tail in
  // place.
  WriteBytes(path, std::string(100, 'x'));  // replaced, not overwritten in part
  TKVJSONStreamer::SaveToFile(&object, path);
  // Each high single byte of the text comes out as two UTF-8 bytes.
  EXPECT_EQ(ReadBytes(path),
            "{\"Text\":\"Gr\xC3\xB6\xC3\x9F"
            "e\"}");  // no BOM, no line break
  auto read = TKVJSONStreamer::LoadFromFile(path);
  test::ExpectSameTree(&object, read.get());
}

TEST_F(JsonFiles, MissingThingsGiveNothing) {
  const std::string path = PathOf("none.json");
  // A null object makes no file at all.
  TKVJSONStreamer::SaveToFile(nullptr, path);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(TKVJSONStreamer::LoadFromFile(path), nullptr);
  EXPECT_EQ(TKVJSONStreamer::LoadFromFile(""), nullptr);
  // Both LoadFromStream overloads take null and give null. The SaveToStream calls below must
  // return on null without effect or error.
  EXPECT_EQ(TKVJSONStreamer::LoadFromStream(static_cast<TFileStream*>(nullptr)), nullptr);
  EXPECT_EQ(TKVJSONStreamer::LoadFromStream(static_cast<std::istream*>(nullptr)), nullptr);
  TKVJSON object;
  TKVJSONStreamer::SaveToStream(&object, static_cast<std::ostream*>(nullptr));
  TKVJSONStreamer::SaveToStream(nullptr, static_cast<TFileStream*>(nullptr));

  // Text that is no JSON, and an empty file, both load as null rather than raise.
  WriteBytes(path, "kein JSON");
  EXPECT_EQ(TKVJSONStreamer::LoadFromFile(path), nullptr);
  WriteBytes(path, "");
  EXPECT_EQ(TKVJSONStreamer::LoadFromFile(path), nullptr);
}

TEST_F(JsonFiles, SavingIntoAMissingFolderRaisesAndMakesNoFolder) {
  TKVJSON object;
  const std::string path = PathOf("missing/0.json");
  // The save raises EInOutError rather than create the missing parent folder.
  EXPECT_THROW(TKVJSONStreamer::SaveToFile(&object, path), EInOutError);
  EXPECT_FALSE(fs::exists(PathOf("missing")));
  // A folder where the file should be cannot be created either.
  EXPECT_THROW(TKVJSONStreamer::SaveToFile(&object, Folder.string()), EInOutError);
}

TEST_F(JsonFiles, StreamsReadFromAndWriteAtTheirPosition) {
  const std::string path = PathOf("s.json");
  WriteBytes(path, "[9][1,2]");
  auto stream = TFileStream::Open(path, fmOpenReadWrite);
  // Skips the three bytes of [9], so loading starts at the second array and stops after it. The
  // save then appends at the position the load left.
  stream->Seek(3, SEEK_SET);
  EXPECT_EQ(test::Reread(TKVJSONText::ToText(TKVJSONStreamer::LoadFromStream(stream.get()).get())),
            "[1,2]");
  auto list = TKVJSONText::FromText("[true]");
  TKVJSONStreamer::SaveToStream(list.get(), stream.get());
  // The stream is released before the file is read back.
  stream.reset();
  EXPECT_EQ(ReadBytes(path), "[9][1,2][true]");

  std::ostringstream out;
  out << "x";
  TKVJSONStreamer::SaveToStream(list.get(), &out);
  // The x written earlier stays ahead of the saved text.
  EXPECT_EQ(out.str(), "x[true]");
  std::istringstream in("ab{\"a\":null}");
  // ignore(2) skips ab, so the load starts at the brace.
  in.ignore(2);
  EXPECT_EQ(TKVJSONText::ToText(TKVJSONStreamer::LoadFromStream(&in).get()), R"({"a":null})");

  // A stream that cannot take the text is an error, not a silent loss.
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(TKVJSONStreamer::SaveToStream(list.get(), &broken), EInOutError);
}

TEST_F(JsonFiles, CommandLineWritesTheCompactTextOrFails) {
  const std::string good = PathOf("good.json");
  WriteBytes(good, "\xEF\xBB\xBF{ \"Stock\" : \"A\\r\\nB\", \"Text\":\"\\u00e4\", }");
  const std::string bad = PathOf("bad.json");
  WriteBytes(bad, "Stock=A");
  struct Case {
    const char* Name;
    std::vector<std::string> Args;
    int Exit;
    std::string Out;
    std::string ErrPart;
  } cases[] = {
      {"good", {"json", good}, cli::ExitOk, "{\"Stock\":\"A\\r\\nB\",\"Text\":\"\xC3\xA4\"}\n", ""},
      {"utf8 option changes nothing",
       {"--utf8", "json", good},
       cli::ExitOk,
       "{\"Stock\":\"A\\r\\nB\",\"Text\":\"\xC3\xA4\"}\n",
       ""},
      {"no JSON", {"json", bad}, cli::ExitFailure, "", "keinen JSON-Wert"},
      {"missing", {"json", PathOf("none.json")}, cli::ExitFailure, "", "nicht gefunden"},
      {"no file named", {"json"}, cli::ExitUsage, "", "Aufruf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::ostringstream out, err;
    EXPECT_EQ(cli::RunCli(c.Args, out, err), c.Exit);
    EXPECT_EQ(out.str(), c.Out);
    // find of an empty ErrPart gives 0, so cases with no expected message pass whatever err holds.
    EXPECT_NE(err.str().find(c.ErrPart), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace kv
