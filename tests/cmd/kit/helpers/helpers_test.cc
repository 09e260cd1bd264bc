#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/kit/log.h"
#include "cmd/kit/print.h"
#include "cmd/kit/utils.h"
#include "cmd/kit/validation.h"
#include "harness/temp_dir.h"
#include "lib/json/jsondoc.h"
#include "lib/logging/logging.h"

namespace zv::cmd {
namespace {

using namespace std::chrono_literals;

struct ValidatorCase {
  const char* text;
  bool accepted;
};

void expectCases(bool (*validator)(std::string_view), const std::vector<ValidatorCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(validator(c.text), c.accepted) << "text: \"" << c.text << "\"";
  }
}

TEST(ValidatorsTest, Username) {
  expectCases(isValidUsername, {
                                   {"rfranklin", true},
                                   {"r.franklin-2_x", true},
                                   {"dom\\user", true},
                                   {"-._\\", true},
                                   {"", false},
                                   {"RFranklin", false},
                                   {"r franklin", false},
                                   {"r/franklin", false},
                                   {"caf\xC3\xA9", false},
                               });
}

TEST(ValidatorsTest, ProjectID) {
  expectCases(isValidProjectID, {
                                    {"rfranklin/my-project_1", true},
                                    {"dom\\r.franklin/p", true},
                                    {"rfranklin/my.project", false},
                                    {"rfranklin/my\\project", false},
                                    {"rfranklin/MyProject", false},
                                    {"rfranklin/", false},
                                    {"/project", false},
                                    {"rfranklin", false},
                                    {"rfranklin/p/x", false},
                                    {"RFranklin/p", false},
                                    {"", false},
                                });
}

TEST(ValidatorsTest, AppID) {
  expectCases(isValidAppID, {
                                {"rfranklin/proj/bwa-mem", true},
                                {"rfranklin/proj/BWA_Mem.v2\\x", true},
                                {"rfranklin/proj/BwaMem/3", true},
                                {"rfranklin/proj/BwaMem3", true},
                                {"rfranklin/proj/BwaMem/", true},
                                {"rfranklin/proj/BwaMem/12", true},
                                {"rfranklin/proj/BwaMem/x", false},
                                {"rfranklin/proj/BwaMem/3/", false},
                                {"rfranklin/proj/BwaMem//3", false},
                                {"rfranklin/proj/", false},
                                {"rfranklin/proj//3", false},
                                {"rfranklin/pro.j/app", false},
                                {"Rfranklin/proj/app", false},
                                {"rfranklin/proj", false},
                                {"", false},
                            });
}

TEST(ValidatorsTest, PlatformPath) {
  expectCases(isValidPlatformPath, {
                                       {"rfranklin/proj", true},
                                       {"rfranklin/proj/", true},
                                       {"rfranklin/proj/data/2024/Run_1.fastq-gz", true},
                                       {"rfranklin/proj//", true},
                                       {"dom\\user/proj/a", true},
                                       {"rfranklin/pX", true},
                                       {"rfranklin/", false},
                                       {"rfranklin//data", false},
                                       {"rfranklin/Proj", false},
                                       {"rfranklin/.proj", false},
                                       {"rfranklin/proj/a b", false},
                                       {"rfranklin/proj/a\\b", false},
                                       {"rfranklin", false},
                                       {"", false},
                                   });
}

TEST(ValidatorsTest, UploadName) {
  expectCases(isValidUploadName, {
                                     {"a", true},
                                     {"7", true},
                                     {"Batch_01.run-2", true},
                                     {"abcdefghijklmnopqrst", true},
                                     {"abcdefghijklmnopqrstu", false},
                                     {"-batch", false},
                                     {"_batch", false},
                                     {".batch", false},
                                     {"bat ch", false},
                                     {"bat/ch", false},
                                     {"", false},
                                 });
}

TEST(ValidatorsTest, UUID) {
  const std::vector<ValidatorCase> cases = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0f8fad5b-d9cb-469f-8165-70867728950e", true},
      {"0f8fad5b-d9cb-469f-9165-70867728950e", true},
      {"0f8fad5b-d9cb-469f-b165-70867728950e", true},
      {"0f8fad5b-d9cb-469f-A165-70867728950e", true},
      {"0f8fad5b-d9cb-469f-B165-70867728950e", true},
      {"0f8fad5b-d9cb-369f-a165-70867728950e", false},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950E", false},
      {"0f8fad5b-d9cb-469f-|165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-c165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-7165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e0", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"0f8fad5g-d9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  expectCases(isValidUUID, cases);
  expectCases(isUUID, cases);
}

// Collects what the log sends to its file.
class CaptureWriter : public logging::Writer {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  void close() override {}
  std::string text;
};

TEST(TimeTrackTest, LogsNameAndDurationAtTrace) {
  CaptureWriter writer;
  logging::setFileOutput(&writer);
  logging::setFileThreshold(static_cast<int>(logging::Level::Trace));
  timeTrack(std::chrono::steady_clock::now(), "projects list");
  logging::setFileThreshold(static_cast<int>(logging::Level::Info));
  timeTrack(std::chrono::steady_clock::now(), "hidden at info");
  logging::setFileOutput(nullptr);

  const std::string marker = "'projects list' took ";
  const auto at = writer.text.find(marker);
  ASSERT_NE(at, std::string::npos) << writer.text;
  const std::string rest = writer.text.substr(at + marker.size());
  const std::string duration = rest.substr(0, rest.find_first_of(" \n"));
  EXPECT_TRUE(duration.ends_with("s")) << duration;
  EXPECT_NE(duration.find_first_of("0123456789"), std::string::npos) << duration;
  EXPECT_EQ(writer.text.find("hidden at info"), std::string::npos);
}

// The text form of a JSON text's one value.
std::string textFormOf(const std::string& text) {
  auto doc = json::JSONDocument::parse(text);
  if (!doc) return "unparsed: " + text;
  return defaultTextForm(doc->root());
}

TEST(TextFormTest, DefaultTextFormOfNumbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "0"},
      // An integer as its value: -0 is 0.
      {"-0", "0"},
      {"-0.0", "-0"},
      {"0e7", "0"},
      {"1", "1"},
      {"-42", "-42"},
      {"123456", "123456"},
      {"999999", "999999"},
      {"1000000", "1e+06"},
      {"1234567", "1.234567e+06"},
      {"123456789", "1.23456789e+08"},
      {"0.5", "0.5"},
      {"3.14", "3.14"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"0.000012345", "1.2345e-05"},
      {"1e21", "1e+21"},
      {"1.5e300", "1.5e+300"},
      {"5e-324", "5e-324"},
      {"0.30000000000000004", "0.30000000000000004"},
      // The value, however written, as the platform's doubles hold it.
      {"2.50", "2.5"},
      {"1.0", "1"},
      {"1E+12", "1e+12"},
      {"100e-2", "1"},
      {"-12.5E-7", "-1.25e-06"},
      {"12345678901234567890", "1.2345678901234567e+19"},
      {"12345678901234567890123", "1.2345678901234568e+22"},
      {"0.1000000000000000055511151231257827", "0.1"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(textFormOf(number), text) << number;
  }
}

TEST(TextFormTest, DefaultTextFormOfStructures) {
  const std::string value = R"({
    "z": [1, "two", null, true, [], {}],
    "a": {"y": null, "b": "x y", "c": [0.5]},
    "m": false
  })";
  // A value kept as text has its keys sorted.
  auto kept = tarnvale::RawJSON::parse(value);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(textFormOf(kept->text()), "map[a:map[b:x y c:[0.5] y:<nil>] m:false z:[1 two <nil> true [] map[]]]");
  EXPECT_EQ(textFormOf(R"("plain \"text\"")"), "plain \"text\"");
  EXPECT_EQ(textFormOf("null"), "<nil>");
}

TEST(TextFormTest, PrintInnerObject) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"null", ""},
      {"{}", ""},
      {"[1, 2]", ""},
      {R"({"a": null, "b": null})", ""},
      {R"({"size": 1000000})", "size=1e+06"},
      {R"({"a": null, "b": 2})", "b=2"},
      {R"({"b": "x", "a": null, "c": {"k": [1, null]}})", "b=x,c=map[k:[1 <nil>]]"},
      {R"({"flag": true, "list": ["s3", 2.5]})", "flag=true,list=[s3 2.5]"},
      {R"({"big": 12345678901234567890, "price": 2.50})", "big=1.2345678901234567e+19,price=2.5"},
  };
  for (const auto& [json, text] : cases) {
    auto kept = tarnvale::RawJSON::parse(json);
    ASSERT_TRUE(kept.ok()) << json;
    EXPECT_EQ(printInnerObject(*kept), text) << json;
  }
  EXPECT_EQ(printInnerObject(tarnvale::RawJSON()), "");
}

TEST(TextFormTest, PermissionsToString) {
  EXPECT_EQ(permissionsToString({}), "");
  EXPECT_EQ(permissionsToString({{"read", false}, {"write", false}}), "");
  EXPECT_EQ(permissionsToString({{"copy", false}, {"read", true}}), "read");

  // The order is free, so compare the set of names.
  const std::string all = permissionsToString({{"read", true}, {"write", true}, {"admin", false}, {"copy", true}});
  std::vector<std::string> names;
  for (std::size_t start = 0;;) {
    const std::size_t comma = all.find(',', start);
    names.push_back(all.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy", "read", "write"})) << all;
}

class FileHelpersTest : public ::testing::Test {
 protected:
  zv::testing::TempDir dir_{"zv-helpers"};
};

TEST_F(FileHelpersTest, ReadRawJSONObjectFromFileKeepsTheNumbersAsWritten) {
  const auto result = readRawJSONObjectFromFile(dir_.write("in.json", R"({"n": 3, "big": 18446744073709551615,
      "list": [1.50, {"m": -0}], "s": "x", "e": 1E+12, "nil": null})"));
  ASSERT_TRUE(result.ok()) << errors::message(result.error());
  EXPECT_EQ(result->text(), R"({"big":18446744073709551615,"e":1E+12,"list":[1.50,{"m":-0}],"n":3,"nil":null,"s":"x"})");
}

TEST_F(FileHelpersTest, ReadRawJSONObjectFromFileOfNullGivesNull) {
  const auto result = readRawJSONObjectFromFile(dir_.write("null.json", " null\n"));
  ASSERT_TRUE(result.ok()) << errors::message(result.error());
  EXPECT_TRUE(result->isNull());
}

TEST_F(FileHelpersTest, ReadRawJSONObjectFromFileFailures) {
  struct Case {
    std::string name, content, message;  // message: after the file's path
  };
  const std::string malformed = "{\"a\": }", trailing = "{} {}", deep = std::string(600, '[') + std::string(600, ']');
  const std::vector<Case> cases = {
      {"array.json", "[1, 2]", "cannot decode array into an object"},
      {"string.json", "\"text\"", "cannot decode string into an object"},
      {"number.json", "12", "cannot decode number into an object"},
      {"boolean.json", "false", "cannot decode boolean into an object"},
      // The reader's refusal, whatever its words; an empty file is one too.
      {"malformed.json", malformed, json::whyRefused(malformed)},
      {"trailing.json", trailing, json::whyRefused(trailing)},
      {"empty.json", "", json::whyRefused("")},
      {"deep.json", deep, json::whyRefused(deep)},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.write(c.name, c.content);
    const auto result = readRawJSONObjectFromFile(path);
    ASSERT_FALSE(result.ok()) << c.name;
    const bool refused = c.message.starts_with("invalid JSON at");
    EXPECT_EQ(errors::message(result.error()),
              refused ? path + ": " + c.message : "invalid JSON in " + path + ": " + c.message);
  }
  const auto missing = readRawJSONObjectFromFile(dir_ / "missing.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(errors::message(missing.error()).find("missing.json"), std::string::npos);
  EXPECT_FALSE(readRawJSONObjectFromFile(dir_.path()).ok());
}

}  // namespace
}  // namespace zv::cmd
