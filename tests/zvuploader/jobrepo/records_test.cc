// The job records as the store keeps them: their times, their bytes, their reading.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zvuploader/jobrepo/records.h"

namespace zv::zvuploader::jobrepo {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Pairs each text with the nanoseconds since the epoch it must give, or with nullopt where
// parseTime must refuse it.
TEST(RecordTimes, OnlyTimesTheClockCanHoldAreRead) {
  struct Case {
    const char* text;
    std::optional<nanoseconds> sinceEpoch;
  };
  // An int64 count of nanoseconds ends at 9223372036.854775807 seconds. Second 9223372036
  // therefore fits only in part and is refused, while 9223372035, at 23:47:15, is taken. The low
  // end mirrors this: 00:12:45 is -9223372035, and 00:12:43 would be -9223372037, out of range. An
  // offset is subtracted, so 01:30 at +01:30 is the epoch itself. A time without a zone, or with a
  // point and no digits after it, is no time.
  const std::vector<Case> cases = {
      {"2021-07-20T09:30:12.5Z", seconds(1626773412) + nanoseconds(500000000)},
      {"1970-01-01T01:30:00+01:30", seconds(0)},
      {"1970-01-01T00:00:00.000000001-00:00", nanoseconds(1)},
      {"2262-04-11T23:47:15Z", seconds(9223372035)},
      {"1677-09-21T00:12:45Z", seconds(-9223372035)},
      // Past the 64-bit count of nanoseconds: once read as another time.
      {"2262-04-11T23:47:16Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"1677-09-21T00:12:43Z", std::nullopt},
      {"2021-07-20T09:30:12", std::nullopt},
      {"2021-07-20T09:30:12.Z", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseTime(c.text);
    // Asserted first, so that when got holds a value the expected one does too and may be
    // dereferenced below.
    ASSERT_EQ(got.has_value(), c.sinceEpoch.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->time_since_epoch(), *c.sinceEpoch) << c.text;
    }
  }
}

// The job files as the store has always written them, byte for byte: jobs
// written by an earlier build are read and added to by a later one. Markup
// characters and the line separators stay as they are, unlike the program's
// output; control characters are escaped.
TEST(RecordBytes, JobFilesAsStored) {
  // One string with every kind of character the encoder could treat differently: markup, quotes, a
  // backslash, control characters, two-byte and four-byte UTF-8, the separators U+2028 and U+2029,
  // and 0x7f, which is stored raw although the lower control characters are escaped.
  const std::string odd = "a<b>&c \"q\" back\\slash \x01\t\n caf\xC3\xA9 \xE2\x80\xA8\xE2\x80\xA9 \xF0\x9F\x98\x80 \x7f";
  Info info;
  info.Name = "job <1> & " + odd;
  info.Project = "rfranklin/p&q";
  info.Folder = "in/</out";
  info.ConflictResolution = "SKIP";
  info.Command = "zv upload --tags a&b";
  info.Files = 3;
  // The smallest int64, written as a difference because 9223372036854775808 does not fit the type
  // before the minus is applied. With the largest one in SpeedLimit it shows that both ends are
  // stored as exact whole numbers.
  info.Size = -9223372036854775807 - 1;
  info.CreatedAt = clock::TimePoint(seconds(1626773412) + nanoseconds(500000000));
  info.Profile = "default";
  info.PartSize = 5242880;
  info.UploadWorkers = 8;
  info.SpeedLimit = 9223372036854775807;
  // Copied before the tags are set, so the two records differ in their tags alone: a missing list
  // is stored as null, a present one as an array in its own order, empty strings included.
  Info untagged = info;
  info.Tags = std::vector<std::string>{"x&y", odd, ""};
  untagged.Tags = std::nullopt;
  // Taken from formatTime, so this test fixes where the time stands in the record but not how it
  // is spelled. The repository test that reads a whole info file pins the spelling.
  const std::string created = formatTime(info.CreatedAt);

  Task task;
  task.Index = 12;
  task.IsDir = false;
  task.Root = "/data/<root>";
  task.Path = "dir/" + odd;
  task.Metadata = {{"k&<>", odd}, {"plain", "v"}};
  // A folder task with nothing in its path or metadata: empty metadata is stored as {}, not as
  // null or left out.
  Task folder;
  folder.Index = 0;
  folder.IsDir = true;
  folder.Root = "/";
  folder.Path = "";

  State state;
  state.Pointer = 13;
  // Given in the order 2, 10, 9 and stored as "10", "2", "9": the keys are sorted as text, not as
  // numbers. An entry with an empty upload id is still written.
  state.Tasks = {{2, Upload{"u<2>"}}, {10, Upload{""}}, {9, Upload{odd}}};

  Statistics stats;
  // The values 1 to 12 all differ, so two fields written under each other's key would show. The
  // running time is too large for 32 bits.
  stats.SuccessfulUploads = 1;
  stats.FailedUploads = 2;
  stats.Skipped = 3;
  stats.UploadedSize = 4;
  stats.ProcessedSize = 5;
  stats.UploadSpeed = 6;
  stats.PartRetries = 7;
  stats.NumParts = 8;
  stats.NumPartsSuccess = 9;
  stats.NumPartsSuccessRetry = 10;
  stats.NumPartsFailed = 11;
  stats.NumPartsFailedRetry = 12;
  stats.RunningTime = 13000000000;

  // The stored form of odd. The raw literal carries the backslashes of the JSON escapes; it stops
  // before the UTF-8 bytes, because \xC3 is not turned into a byte inside a raw literal.
  const std::string oddStored =
      R"(a<b>&c \"q\" back\\slash \u0001\t\n caf)" "\xC3\xA9 \xE2\x80\xA8\xE2\x80\xA9 \xF0\x9F\x98\x80 \x7f";
  struct Case {
    const char* record;
    std::string encoded;
    std::string stored;
  };
  // Expected texts are spelled out in full, so the order of fields, the absence of spaces and the
  // number format are fixed along with the values. A change in the encoder that breaks a row
  // changes the stored format too.
  const std::vector<Case> cases = {
      {"info", encodeInfo(info),
       R"({"name":"job <1> & )" + oddStored + R"(","project":"rfranklin/p&q","folder":"in/</out",)"
       R"("conflict_resolution":"SKIP","command":"zv upload --tags a&b","files":3,"size":-9223372036854775808,)"
       R"("created_at":")" + created + R"(","profile":"default","part_size":5242880,"upload_workers":8,)"
       R"("speed_limit":9223372036854775807,"tags":["x&y",")" + oddStored + R"(",""]})"},
      {"info without tags", encodeInfo(untagged),
       R"({"name":"job <1> & )" + oddStored + R"(","project":"rfranklin/p&q","folder":"in/</out",)"
       R"("conflict_resolution":"SKIP","command":"zv upload --tags a&b","files":3,"size":-9223372036854775808,)"
       R"("created_at":")" + created + R"(","profile":"default","part_size":5242880,"upload_workers":8,)"
       R"("speed_limit":9223372036854775807,"tags":null})"},
      {"task", encodeTask(task),
       R"({"index":12,"is_dir":false,"root":"/data/<root>","path":"dir/)" + oddStored +
           R"(","metadata":{"k&<>":")" + oddStored + R"(","plain":"v"}})"},
      {"folder", encodeTask(folder), R"({"index":0,"is_dir":true,"root":"/","path":"","metadata":{}})"},
      {"state", encodeState(state),
       R"({"pointer":13,"tasks":{"10":{"upload_id":""},"2":{"upload_id":"u<2>"},"9":{"upload_id":")" + oddStored +
           R"("}}})"},
      {"empty state", encodeState(State{}), R"({"pointer":0,"tasks":{}})"},
      {"statistics", encodeStatistics(stats),
       R"({"successful_uploads":1,"failed_uploads":2,"skipped":3,"uploaded_size":4,"processed_size":5,)"
       R"("upload_speed":6,"part_retries":7,"num_parts":8,"num_parts_success":9,"num_parts_success_retry":10,)"
       R"("num_parts_failed":11,"num_parts_failed_retry":12,"running_time":13000000000})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.stored) << c.record;
}

// Joins a decoder and an encoder into one function from text to text: a record that decodes comes
// back encoded, a failure comes back as its message. One table can then hold both outcomes for all
// four record types. Record is deduced from the decoder's signature.
template <class Record, class Encode>
std::function<std::string(const std::string&)> reads(errors::Result<Record> (*decode)(const std::string&),
                                                     Encode encode) {
  return [decode, encode](const std::string& text) {
    auto record = decode(text);
    return record ? encode(*record) : errors::message(record.error());
  };
}

// Keys as written, of a key written twice the last value (where the key
// first stood, for the order of the state's tasks); each failure named as
// it always was.
TEST(RecordReading, JobFilesAsTheyWereAlwaysRead) {
  // Info rules: keys match by case, so "Name" is ignored; null leaves a field at its default.
  // Counts must be written as whole numbers, so 1.0 and 1e3 are wrong types. 18446744073709551615
  // is 2^64 - 1 and wraps to -1. A text that is valid JSON but no object has a message of its own.
  const auto info = reads(decodeInfo, encodeInfo);
  // Task rules: only the last value of a repeated metadata key is checked, so {"a":1,"a":"x"} is
  // read and {"a":"x","a":1} is refused. Fields are checked in the record's order, not the text's:
  // with both metadata and index wrong, index is named though metadata stands first.
  const auto task = reads(decodeTask, [](const Task& t) { return encodeTask(t); });
  // State rules: task keys may be "-1" or "02", which is read as 2, but not "+3" or "". Entries
  // are checked in the order their keys first stood. An entry that is no object is reported only
  // when no later key is bad: {"1":5,"x":{}} names the key "x", {"1":5} alone names "tasks".
  const auto state = reads(decodeState, encodeState);
  // Statistics follow the same order rule: with both fields wrong, failed_uploads is named before
  // skipped, which the text gives first. Unknown keys are passed over.
  const auto statistics = reads(decodeStatistics, encodeStatistics);
  // What a missing or null created_at comes back as: the default time point, which is the epoch.
  const std::string epoch = formatTime(clock::TimePoint{});
  // Builds the expected info text, with only the fields that the table varies as parameters;
  // everything else stands at its default.
  const auto infoText = [&](const std::string& name, int files, int size, const std::string& tags) {
    return R"({"name":")" + name + R"(","project":"","folder":"","conflict_resolution":"","command":"","files":)" +
           std::to_string(files) + R"(,"size":)" + std::to_string(size) + R"(,"created_at":")" + epoch +
           R"(","profile":"","part_size":0,"upload_workers":0,"speed_limit":0,"tags":)" + tags + "}";
  };
  struct Case {
    std::string text;
    std::function<std::string(const std::string&)> read;
    std::string got;
  };
  // In the row of 600 brackets the text starts with "x" and is no JSON at all, yet the message is
  // about nesting: the depth limit is reported ahead of the syntax error.
  const std::vector<Case> cases = {
      // A whole number past int64 wraps around.
      {R"({"name":"a","name":"b","files":18446744073709551615,"size":-1,"tags":["x","y"]})", info,
       infoText("b", -1, -1, R"(["x","y"])")},
      {R"({"Name":"a","files":null,"tags":null,"created_at":null})", info, infoText("", 0, 0, "null")},
      {R"({"name":"\u00e9\ud83d\ude00<"})", info, infoText("\xC3\xA9\xF0\x9F\x98\x80<", 0, 0, "null")},
      {R"({"files":1.0})", info, R"(decoding info: field "files" has the wrong type)"},
      {R"({"files":1e3})", info, R"(decoding info: field "files" has the wrong type)"},
      {R"({"files":"1"})", info, R"(decoding info: field "files" has the wrong type)"},
      {R"({"tags":["x",1]})", info, R"(decoding info: field "tags" has the wrong type)"},
      {R"({"tags":{}})", info, R"(decoding info: field "tags" has the wrong type)"},
      {R"({"tags":[],"name":7})", info, R"(decoding info: field "name" has the wrong type)"},
      {R"({"created_at":"yesterday"})", info, R"(decoding info: created_at "yesterday" is not a time)"},
      {R"({"created_at":5})", info, R"(decoding info: field "created_at" has the wrong type)"},
      {"[]", info, "decoding info: not a JSON object"},
      {"null", info, "decoding info: not a JSON object"},
      {"", info, "decoding info: invalid JSON"},
      {R"({"a":)", info, "decoding info: invalid JSON"},
      {"x" + std::string(600, '['), info, "decoding info: nesting deeper than 512 levels"},
      {R"({"index":3,"is_dir":1})", task, R"(decoding task: field "is_dir" has the wrong type)"},
      {R"({"index":3,"is_dir":true,"root":"/r","path":"p","metadata":{"b":"1","a":"2","b":"3"}})", task,
       R"({"index":3,"is_dir":true,"root":"/r","path":"p","metadata":{"a":"2","b":"3"}})"},
      {R"({"metadata":{"a":1,"a":"x"}})", task, R"({"index":0,"is_dir":false,"root":"","path":"","metadata":{"a":"x"}})"},
      {R"({"metadata":{"a":"x","a":1}})", task, R"(decoding task: field "metadata" has the wrong type)"},
      {R"({"metadata":{"a":"x","b":null}})", task, R"(decoding task: field "metadata" has the wrong type)"},
      {R"({"metadata":[],"index":"x"})", task, R"(decoding task: field "index" has the wrong type)"},
      {R"({"metadata":null,"root":null})", task, R"({"index":0,"is_dir":false,"root":"","path":"","metadata":{}})"},
      {R"({"index":-9223372036854775808,"path":"a","path":"b"})", task,
       R"({"index":-9223372036854775808,"is_dir":false,"root":"","path":"b","metadata":{}})"},
      {R"({"pointer":2,"tasks":{"1":{"upload_id":"u"},"x":5}})", state, R"(decoding state: task key "x" is not a number)"},
      {R"({"pointer":2,"tasks":{"x":5,"1":{"upload_id":3}}})", state, R"(decoding state: task key "x" is not a number)"},
      {R"({"tasks":{"1":{"upload_id":3},"x":5}})", state, R"(decoding state: field "upload_id" has the wrong type)"},
      {R"({"tasks":{"1":5,"2":null,"x":{}}})", state, R"(decoding state: task key "x" is not a number)"},
      {R"({"tasks":{"1":5,"2":null}})", state, R"(decoding state: field "tasks" has the wrong type)"},
      {R"({"tasks":{"1":{"upload_id":3},"x":1,"1":{"upload_id":"b"}}})", state,
       R"(decoding state: task key "x" is not a number)"},
      {R"({"tasks":{"2":{"upload_id":"a"},"+3":{}}})", state, R"(decoding state: task key "+3" is not a number)"},
      {R"({"tasks":{"02":{"upload_id":"a"},"-1":{}}})", state,
       R"({"pointer":0,"tasks":{"-1":{"upload_id":""},"2":{"upload_id":"a"}}})"},
      {R"({"tasks":{"":{}}})", state, R"(decoding state: task key "" is not a number)"},
      {R"({"tasks":[]})", state, R"(decoding state: field "tasks" has the wrong type)"},
      {R"({"skipped":3,"skipped":4,"num_parts":-5,"running_time":null,"other":"x"})", statistics,
       R"({"successful_uploads":0,"failed_uploads":0,"skipped":4,"uploaded_size":0,"processed_size":0,)"
       R"("upload_speed":0,"part_retries":0,"num_parts":-5,"num_parts_success":0,"num_parts_success_retry":0,)"
       R"("num_parts_failed":0,"num_parts_failed_retry":0,"running_time":0})"},
      {R"({"skipped":true})", statistics, R"(decoding statistics: field "skipped" has the wrong type)"},
      {R"({"skipped":"3","failed_uploads":true})", statistics,
       R"(decoding statistics: field "failed_uploads" has the wrong type)"},
  };
  // Only the first 80 characters are shown on failure, which keeps the deeply nested text out of
  // the output.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.got) << c.text.substr(0, 80);
}

}  // namespace
}  // namespace zv::zvuploader::jobrepo
