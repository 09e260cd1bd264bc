// The records' JSON texts and their reading, byte for byte as the service
// and the log have always had them.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/drovan/records.h"
#include "lib/json/jsondoc.h"

namespace zv::client::drovan {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Every character a writer may treat in its own way.
const std::string kOdd =
    "a<b>&c \"q\" back\\slash \x01\x1f\t\n\b\f\r caf\xC3\xA9 \xE2\x80\xA8\xE2\x80\xA9 \xF0\x9F\x98\x80 \x7f /";
const std::string kOddText =
    R"(a<b>&c \"q\" back\\slash \u0001\u001f\t\n\b\f\r caf)" "\xC3\xA9 \xE2\x80\xA8\xE2\x80\xA9 \xF0\x9F\x98\x80 \x7f /";

// Keys in byte order, markup and line separators as they are, lists and
// maps left empty as null unless they are there to be sent empty.
TEST(RecordText, KeysInByteOrderMarkupKept) {
  InitUploadRequest full;
  full.UploadJobID = "job-1";
  full.FileTag = kOdd;
  full.ConflictResolution = "skip";
  full.ProjectID = "p&q";
  full.FileName = "<f>";
  full.DestinationFolder = "d";
  // Byte order puts the empty key first, then A (0x41), z (0x7A) and é, whose first byte is 0xC3.
  full.Metadata = StringMap{{"z", "1"}, {"A", kOdd}, {"", ""}, {"\xC3\xA9", "e"}};
  full.Tags = std::vector<std::string>{"b", kOdd, ""};
  full.PartSize = 9223372036854775807;
  // The smallest int64 is written as a subtraction because the literal 9223372036854775808 does
  // not fit a signed 64-bit type.
  full.Size = -9223372036854775807 - 1;
  // A map and a list that are set but empty must be sent as {} and [], while a request that never
  // sets them sends null. The table has a row for each, and the two texts differ in just this.
  InitUploadRequest emptyLists;
  emptyLists.Metadata = StringMap{};
  emptyLists.Tags = std::vector<std::string>{};

  // Five seconds before the epoch, so that a negative timestamp is covered: it is written as the
  // whole number -5.
  const Statement statement{"zv.x", {{"b", kOdd}, {"a", "1"}}, {system_clock::time_point(seconds(-5))}};

  InitUploadResponse init;
  init.UploadID = "u";
  init.FileName = kOdd;
  init.FileID = "f";
  init.PartSize = 5;
  init.CreatedFolders = {"a", "b"};
  init.PartsToBeUploaded = {1, 2};
  init.Node.ID = "n";
  // A version of 0 is left out of the text, so x becomes {"value":"v"} while a keeps its
  // "version":3.
  init.Node.Attrs = {{"x", {"v", 0}}, {"a", {kOdd, 3}}};
  // Setting the size to 0 is not the same as leaving it unset: this node writes "uploaded_size":0,
  // while its storage node below has no such key.
  init.Node.UploadedSize = 0;
  init.Node.TimeCreated = -1;
  init.Node.StorageNode = std::make_shared<Node>();
  init.Node.StorageNode->Name = "s";

  // The keys a node writes even when nothing is set. uploaded_size and storage_node are absent
  // because they appear only when they hold a value.
  const std::string emptyNode =
      R"({"attrs":null,"creator_id":"","id":"","name":"","parent_path":"","time_created":0,"time_updated":0,"type":""})";
  struct Case {
    const char* record;
    std::string text;
    std::string always;
  };
  // Each expected text is pieced together around kOddText, so a raw piece that ends in a quote
  // opens the string that the next piece closes. Braced values follow the order of the fields, the
  // text the order of the keys: GetDestinationResponse{"p", kOdd, true, false} has
  // destination_exists true and authorized false, though authorized is written first. Unlike the
  // request's metadata and tags, an empty list of statements, links or folders is written as null.
  const std::vector<Case> cases = {
      {"init upload request", toJSON(full),
       R"({"conflict_resolution":"skip","destination_folder":"d","file_name":"<f>","file_tag":")" + kOddText +
           R"(","metadata":{"":"","A":")" + kOddText + R"(","z":"1","é":"e"},"part_size":9223372036854775807,)"
           R"("project_id":"p&q","size":-9223372036854775808,"tags":["b",")" + kOddText +
           R"(",""],"upload_job_id":"job-1"})"},
      {"init upload request with empty lists", toJSON(emptyLists),
       R"({"conflict_resolution":"","destination_folder":"","file_name":"","file_tag":"","metadata":{},)"
       R"("part_size":0,"project_id":"","size":0,"tags":[],"upload_job_id":""})"},
      {"init upload request without lists", toJSON(InitUploadRequest{}),
       R"({"conflict_resolution":"","destination_folder":"","file_name":"","file_tag":"","metadata":null,)"
       R"("part_size":0,"project_id":"","size":0,"tags":null,"upload_job_id":""})"},
      {"report part", toJSON(ReportPartRequest{kOdd}), R"({"etag":")" + kOddText + R"("})"},
      {"make directory", toJSON(MakeDirectoryRequest{"p", kOdd}),
       R"({"folder_path":")" + kOddText + R"(","project_id":"p"})"},
      {"statement", toJSON(statement),
       R"({"context":{"a":"1","b":")" + kOddText + R"("},"event_type":"zv.x","timestamp":-5})"},
      {"no statements", toJSON(std::vector<Statement>{}), "null"},
      {"statements", toJSON(std::vector<Statement>{statement, Statement{}}),
       R"([{"context":{"a":"1","b":")" + kOddText +
           R"("},"event_type":"zv.x","timestamp":-5},{"context":null,"event_type":"","timestamp":0}])"},
      {"init upload response", toJSON(init),
       R"({"created_folders":["a","b"],"file_id":"f","file_name":")" + kOddText +
           R"(","node":{"attrs":{"a":{"value":")" + kOddText +
           R"(","version":3},"x":{"value":"v"}},"creator_id":"","id":"n","name":"","parent_path":"",)"
           R"("storage_node":{"attrs":null,"creator_id":"","id":"","name":"s","parent_path":"","time_created":0,)"
           R"("time_updated":0,"type":""},"time_created":-1,"time_updated":0,"type":"","uploaded_size":0},)"
           R"("part_size":5,"parts_to_be_uploaded":[1,2],"upload_id":"u"})"},
      {"empty init upload response", toJSON(InitUploadResponse{}),
       R"({"created_folders":null,"file_id":"","file_name":"","node":)" + emptyNode +
           R"(,"part_size":0,"parts_to_be_uploaded":null,"upload_id":""})"},
      {"reserved part", toJSON(ReservePartResponse{"PUT", "https://x/y?sig=1", {200, 201}, {{"b", "1"}, {"a", "2"}}}),
       R"({"headers":{"a":"2","b":"1"},"http_method":"PUT","success_codes":[200,201],"upload_url":"https://x/y?sig=1"})"},
      {"empty reserved part", toJSON(ReservePartResponse{}),
       R"({"headers":null,"http_method":"","success_codes":null,"upload_url":""})"},
      {"made directories", toJSON(MakeDirectoryResponse{{"a", kOdd}}),
       R"({"created_folders":["a",")" + kOddText + R"("]})"},
      {"no directories made", toJSON(MakeDirectoryResponse{}), R"({"created_folders":null})"},
      {"destination", toJSON(GetDestinationResponse{"p", kOdd, true, false}),
       R"({"authorized":false,"destination_exists":true,"destination_folder_path":")" + kOddText +
           R"(","project_id":"p"})"},
      {"file", toJSON(GetFileResponse{"i", "n", "pp", 7, "AVAILABLE", "j", kOdd}),
       R"({"file_tag":")" + kOddText +
           R"(","id":"i","name":"n","parent_path":"pp","size":7,"state":"AVAILABLE","upload_job_id":"j"})"},
      {"links", toJSON(CheckResponse{{DownloadLink{"v", "s3", "r", "b", kOdd}, DownloadLink{}}}),
       R"({"links":[{"bucket_name":"b","download_link":")" + kOddText +
           R"(","provider":"s3","region":"r","volume_id":"v"},)"
           R"({"bucket_name":"","download_link":"","provider":"","region":"","volume_id":""}]})"},
      {"no links", toJSON(CheckResponse{}), R"({"links":null})"},
      {"link list", toJSON(std::vector<DownloadLink>{DownloadLink{"v", "s3", "r", "b", "u"}}),
       R"([{"bucket_name":"b","download_link":"u","provider":"s3","region":"r","volume_id":"v"}])"},
      {"empty link list", toJSON(std::vector<DownloadLink>{}), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.always) << c.record;

  // What is sent has the same text.
  EXPECT_EQ(*encodeJSON(full), toJSON(full));
  EXPECT_EQ(*encodeJSON(statement), toJSON(statement));
  // A batch of one has to be the statement's own text in brackets, with no object around it.
  EXPECT_EQ(*encodeJSON(std::vector<Statement>{statement}), "[" + toJSON(statement) + "]");
}

// A text that is not UTF-8 fails what is sent, naming the first such text
// in key order and the byte in it.
TEST(RecordText, TextsThatAreNotUTF8FailWhatIsSent) {
  const std::string tag;
  // Three texts are broken, and the keys decide which is named: file_name sorts before metadata
  // and upload_job_id. In the file name, o, k and 0xC3 are at indexes 0 to 2; 0xC3 needs a
  // continuation byte, so the parenthesis at index 3, 0x28, is reported rather than 0xC3 itself.
  InitUploadRequest request;
  request.UploadJobID = "\xf1";
  request.FileName = "ok\xc3(";
  request.Metadata = StringMap{{"a", "\xf3"}};
  // context sorts before event_type, so its broken entry is met before the 0xFF. Within the entry
  // the key comes first, and 0xFE stands at index 1 of it.
  Statement keyFirst{"\xff", {{"k\xfe", "v\xfd"}}, {}};
  struct Case {
    const char* name;
    errors::Result<std::string> encoded;
    std::string failure;
  };
  // The index counts from the start of the broken text itself, not of the record or the batch. A
  // lead byte at the very end, such as 0xC2, is reported as incomplete and without an index. After
  // 0xE0 the byte 0x80 would make an overlong form, and 0xED 0xA0 would start a surrogate, so both
  // fail at index 1. folder_path is checked before project_id although the braces give the project
  // first.
  const std::vector<Case> cases = {
      {"the file name comes before the job id", encodeJSON(request), tag + "invalid UTF-8 byte at index 3: 0x28"},
      {"a map's key before its value", encodeJSON(keyFirst), tag + "invalid UTF-8 byte at index 1: 0xFE"},
      {"a text cut short", encodeJSON(ReportPartRequest{"e\"\xc2"}), tag + "incomplete UTF-8 string; last byte: 0xC2"},
      {"the folder before the project", encodeJSON(MakeDirectoryRequest{"\xc0", "\xe0\x80"}),
       tag + "invalid UTF-8 byte at index 1: 0x80"},
      {"any statement of a batch", encodeJSON(std::vector<Statement>{Statement{"ok", {}, {}}, Statement{"\xed\xa0\x80", {}, {}}}),
       tag + "invalid UTF-8 byte at index 1: 0xA0"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.encoded.ok()) << c.name;
    EXPECT_EQ(errors::message(c.encoded.error()), c.failure) << c.name;
  }
  // The log's text has U+FFFD where the text breaks.
  EXPECT_EQ(toJSON(ReportPartRequest{"e\xff"}), "{\"etag\":\"e\xEF\xBF\xBD\"}");
}

// Reads text into a fresh record and writes it back, so that a row can state either outcome as one
// string: the record's JSON, with defaults for the fields that were not read, or the failure's
// message.
template <class T>
std::string decoded(std::string_view text) {
  T record{};
  if (errors::Error err = decodeJSON(text, record)) return errors::message(err);
  return toJSON(record);
}

// Keys as written, of a key written twice the last value, a map's values
// in key order; each failure named as it always was.
TEST(RecordReading, AnswersAsTheyWereAlwaysRead) {
  // What a statement becomes when nothing is read into it: for null, for keys in another case such
  // as Timestamp, and for a timestamp of -0, which is the whole number 0.
  const std::string emptyStatement = R"({"context":null,"event_type":"","timestamp":0})";
  // Ends before the metadata key, because the rows that use it differ from there on: null stays
  // null, while {} and [] survive the round trip as empty.
  const std::string noLists = R"({"conflict_resolution":"","destination_folder":"","file_name":"","file_tag":"",)";
  const std::string emptyNode =
      R"({"attrs":null,"creator_id":"","id":"","name":"","parent_path":"","time_created":0,"time_updated":0,"type":""})";
  struct Case {
    const char* text;
    // The instance of decoded chosen here fixes the record type that the row's text is read into.
    std::function<std::string(std::string_view)> read;
    // A refused timestamp is quoted as the reader holds it, not as it was written: 1e2 appears as
    // 100.0, 1.50 as 1.5, and an object with its keys sorted and the last of a repeated key. A
    // whole number too large for the clock, such as 123456789012345678, fails as "out of range"
    // instead. Failures inside nested records name the innermost one: an id of 7 two storage nodes
    // down is reported as field id of Node.
    std::string got;
  };
  // Of a repeated key only the last value counts: "a":1,"a":"x" is read, the reverse fails. Map
  // values are read in key order, so {"b":1,"a":true} fails on the boolean of a. A null leaves a
  // field at its default and is passed over among links and attributes, but is refused inside a
  // list or map of strings. A size of 1.0 is refused although its value is whole.
  // 9223372036854775808 is one above the largest int64 and 2147483648 one above the largest 32-bit
  // int, while -2147483648 still fits.
  const std::vector<Case> cases = {
      {R"({"timestamp":5,"timestamp":6})", decoded<Statement>,
       R"({"context":null,"event_type":"","timestamp":6})"},
      {R"({"Timestamp":5,"Event_type":"x"})", decoded<Statement>, emptyStatement},
      {R"({"timestamp":null,"event_type":"e"})", decoded<Statement>,
       R"({"context":null,"event_type":"e","timestamp":0})"},
      {R"({"timestamp":-0})", decoded<Statement>, emptyStatement},
      {"null", decoded<Statement>, emptyStatement},
      {R"({"context":{"b":1,"a":true}})", decoded<Statement>,
       "json: cannot unmarshal bool into field context of Statement of type string"},
      {R"({"context":{"a":1,"a":"x"}})", decoded<Statement>, R"({"context":{"a":"x"},"event_type":"","timestamp":0})"},
      {R"({"context":{"a":"x","a":1}})", decoded<Statement>,
       "json: cannot unmarshal number into field context of Statement of type string"},
      {R"({"context":[]})", decoded<Statement>,
       "json: cannot unmarshal array into field context of Statement of type map[string]string"},
      {"[]", decoded<Statement>, "json: cannot unmarshal array into Statement"},
      {"true", decoded<Statement>, "json: cannot unmarshal bool into Statement"},
      {R"("s")", decoded<Statement>, "json: cannot unmarshal string into Statement"},
      {"1.5", decoded<Statement>, "json: cannot unmarshal number into Statement"},
      // The timestamp's value quoted as it always was.
      {R"({"timestamp":1.5})", decoded<Statement>, "timestamp: not a whole number of seconds: 1.5"},
      {R"({"timestamp":1e2})", decoded<Statement>, "timestamp: not a whole number of seconds: 100.0"},
      {R"({"timestamp":1.50})", decoded<Statement>, "timestamp: not a whole number of seconds: 1.5"},
      {R"({"timestamp":-0.0})", decoded<Statement>, "timestamp: not a whole number of seconds: -0.0"},
      {R"({"timestamp":0.1})", decoded<Statement>, "timestamp: not a whole number of seconds: 0.1"},
      {R"({"timestamp":100000000000000000000})", decoded<Statement>,
       "timestamp: not a whole number of seconds: 1e+20"},
      {R"({"timestamp":1.2345678901234567e-7})", decoded<Statement>,
       "timestamp: not a whole number of seconds: 1.2345678901234566e-07"},
      {R"({"timestamp":"x<\u2028"})", decoded<Statement>,
       "timestamp: not a whole number of seconds: \"x<\xE2\x80\xA8\""},
      {R"({"timestamp":true})", decoded<Statement>, "timestamp: not a whole number of seconds: true"},
      {R"({"timestamp":{"b":[1,2.5,null,{}],"a":"x","a":"y","c":[]}})", decoded<Statement>,
       R"(timestamp: not a whole number of seconds: {"a":"y","b":[1,2.5,null,{}],"c":[]})"},
      {R"({"timestamp":123456789012345678})", decoded<Statement>, "timestamp: out of range: 123456789012345678"},
      {R"({"timestamp":18446744073709551615})", decoded<Statement>, "timestamp: out of range: 18446744073709551615"},
      {R"({"timestamp":-9223372036854775808})", decoded<Statement>, "timestamp: out of range: -9223372036854775808"},
      // Refused texts, with the reader's words.
      {"", decoded<Statement>, json::whyRefused("")},
      {" \r\n\t ", decoded<Statement>, json::whyRefused(" \r\n\t ")},
      {"\n\n  ", decoded<Statement>, json::whyRefused("\n\n  ")},
      {"{", decoded<Statement>, json::whyRefused("{")},
      {R"({"timestamp":1e400})", decoded<Statement>, json::whyRefused(R"({"timestamp":1e400})")},
      {R"({"part_size":9223372036854775808})", decoded<InitUploadRequest>,
       "json: cannot unmarshal number into field part_size of InitUploadRequest of type int64"},
      {R"({"part_size":-1,"size":1.0})", decoded<InitUploadRequest>,
       "json: cannot unmarshal number into field size of InitUploadRequest of type int64"},
      {R"({"metadata":null,"tags":null})", decoded<InitUploadRequest>,
       noLists + R"("metadata":null,"part_size":0,"project_id":"","size":0,"tags":null,"upload_job_id":""})"},
      {R"({"metadata":{},"tags":[]})", decoded<InitUploadRequest>,
       noLists + R"("metadata":{},"part_size":0,"project_id":"","size":0,"tags":[],"upload_job_id":""})"},
      {R"({"tags":["a",1,true]})", decoded<InitUploadRequest>,
       "json: cannot unmarshal number into field tags of InitUploadRequest of type string"},
      {R"({"tags":"a"})", decoded<InitUploadRequest>,
       "json: cannot unmarshal string into field tags of InitUploadRequest of type []string"},
      {R"({"file_name":false})", decoded<InitUploadRequest>,
       "json: cannot unmarshal bool into field file_name of InitUploadRequest of type string"},
      {R"({"node":{"attrs":{"b":{"value":1},"a":{"version":"x"}}}})", decoded<InitUploadResponse>,
       "json: cannot unmarshal string into field version of Attribute of type int"},
      {R"({"node":{"attrs":{"a":{"value":1},"a":{"value":"ok","version":2}}}})", decoded<InitUploadResponse>,
       R"({"created_folders":null,"file_id":"","file_name":"","node":{"attrs":{"a":{"value":"ok","version":2}},)"
       R"("creator_id":"","id":"","name":"","parent_path":"","time_created":0,"time_updated":0,"type":""},)"
       R"("part_size":0,"parts_to_be_uploaded":null,"upload_id":""})"},
      {R"({"node":{"attrs":[]}})", decoded<InitUploadResponse>,
       "json: cannot unmarshal array into field attrs of Node of type map[string]Attribute"},
      {R"({"node":{"attrs":{"a":null,"b":5}}})", decoded<InitUploadResponse>,
       "json: cannot unmarshal number into Attribute"},
      {R"({"node":{"attrs":{"a":{"version":2147483648}}}})", decoded<InitUploadResponse>,
       "json: cannot unmarshal number into field version of Attribute of type int"},
      {R"({"node":{"storage_node":{"storage_node":{"id":7}}}})", decoded<InitUploadResponse>,
       "json: cannot unmarshal number into field id of Node of type string"},
      {R"({"node":{"storage_node":null,"uploaded_size":null}})", decoded<InitUploadResponse>,
       R"({"created_folders":null,"file_id":"","file_name":"","node":)" + emptyNode +
           R"(,"part_size":0,"parts_to_be_uploaded":null,"upload_id":""})"},
      {R"({"node":[1]})", decoded<InitUploadResponse>, "json: cannot unmarshal array into Node"},
      {R"({"parts_to_be_uploaded":[1,-2,1.5],"created_folders":null})", decoded<InitUploadResponse>,
       "json: cannot unmarshal number into field parts_to_be_uploaded of InitUploadResponse of type int64"},
      {R"({"parts_to_be_uploaded":{}})", decoded<InitUploadResponse>,
       "json: cannot unmarshal object into field parts_to_be_uploaded of InitUploadResponse of type []int64"},
      {R"({"success_codes":[200,2147483648]})", decoded<ReservePartResponse>,
       "json: cannot unmarshal number into field success_codes of ReservePartResponse of type int"},
      {R"({"success_codes":[200,-2147483648]})", decoded<ReservePartResponse>,
       R"({"headers":null,"http_method":"","success_codes":[200,-2147483648],"upload_url":""})"},
      {R"({"headers":{"b":1,"a":[]}})", decoded<ReservePartResponse>,
       "json: cannot unmarshal array into field headers of ReservePartResponse of type string"},
      {R"({"headers":{"x":"1","X":"2"}})", decoded<ReservePartResponse>,
       R"({"headers":{"X":"2","x":"1"},"http_method":"","success_codes":null,"upload_url":""})"},
      {R"({"headers":{"a":null}})", decoded<ReservePartResponse>,
       "json: cannot unmarshal null into field headers of ReservePartResponse of type string"},
      {R"({"authorized":1})", decoded<GetDestinationResponse>,
       "json: cannot unmarshal number into field authorized of GetDestinationResponse of type bool"},
      {R"({"authorized":true,"destination_exists":null})", decoded<GetDestinationResponse>,
       R"({"authorized":true,"destination_exists":false,"destination_folder_path":"","project_id":""})"},
      {R"({"size":"1"})", decoded<GetFileResponse>,
       "json: cannot unmarshal string into field size of GetFileResponse of type int64"},
      {R"({"links":[{"provider":"p"},null,{"region":3}]})", decoded<CheckResponse>,
       "json: cannot unmarshal number into field region of DownloadLink of type string"},
      {R"({"links":{}})", decoded<CheckResponse>,
       "json: cannot unmarshal object into field links of CheckResponse of type []DownloadLink"},
      {R"({"links":[1]})", decoded<CheckResponse>, "json: cannot unmarshal number into DownloadLink"},
      {R"({"links":[]})", decoded<CheckResponse>, R"({"links":null})"},
      {R"({"created_folders":[null]})", decoded<MakeDirectoryResponse>,
       "json: cannot unmarshal null into field created_folders of MakeDirectoryResponse of type string"},
      {R"({"created_folders":["a\u0000b"]})", decoded<MakeDirectoryResponse>, R"({"created_folders":["a\u0000b"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.got) << c.text;
}

// Tests the bound from both sides. The 600 nested arrays must fail for their depth and not with
// the complaint that an array is no Statement, so the depth failure takes precedence over the
// record's shape.
TEST(RecordReading, NestingPastTheBoundIsRefused) {
  Statement s;
  errors::Error err = decodeJSON(std::string(600, '[') + std::string(600, ']'), s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::message(err), "nesting deeper than 512 levels");
  // Builds exactly 512 nested objects: one for the response, 510 that each hold a storage_node,
  // and the innermost {}. That last pair closes itself, which leaves 511 braces to close. One more
  // level would go past the bound.
  std::string deepest = R"({"node":)";
  for (int i = 0; i < 510; ++i) deepest += R"({"storage_node":)";
  deepest += "{}" + std::string(511, '}');
  InitUploadResponse r;
  EXPECT_EQ(decodeJSON(deepest, r), nullptr) << "512 levels are read";
}

}  // namespace
}  // namespace zv::client::drovan
