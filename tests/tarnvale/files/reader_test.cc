// The ranged reader against content served over HTTP on 127.0.0.1 by the
// fake platform's second listener: exact bytes under many threads, every way
// an answer can be wrong, stalls, cancellation and the sequential ring.
#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <httplib.h>

#include "fakes/fake_platform.h"
#include "fakes/tls_server.h"
#include "tarnvale/content_range.h"
#include "tarnvale/download_info.h"

namespace zv::tarnvale {
namespace {

using fakes::ContentFault;

// Drives restDownloadInfo, which reads a file through ranged GETs, in both of its ways: readAt
// takes an offset and serves many threads at once, while read walks the file part by part and
// retries a failing part. A test serves known bytes, arms faults on the fake by request number,
// reads, then compares bytes, error text or the journal of requests. Faults and validators must be
// in place before the read they are meant for. Content comes from fixed seeds, so a failure
// repeats with the same bytes. The Content-Range parser is tested without a server.
constexpr std::int64_t kMiB = 1 << 20;

// Equal arguments give equal bytes. Whole 8-byte words are filled first, one generator call for
// eight bytes, which matters for files of 64 MiB; the n % 8 bytes left over take a call each. For
// n = 33554433 the first loop ends at 33554432 and the second writes a single byte.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = gen();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  for (std::size_t i = n - n % 8; i < n; ++i) bytes[i] = static_cast<char>(gen());
  return bytes;
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.start(); }

  // A handle on content served as "f" (its signed URL carries a secret query).
  std::unique_ptr<restDownloadInfo> serve(std::string bytes) {
    // Taken before the move below, after which the string's length can no longer be relied on.
    const auto size = static_cast<std::int64_t>(bytes.size());
    fake.addFileContent("f", std::move(bytes));
    return std::make_unique<restDownloadInfo>("href", fake.fileUrl("f") + "?X-Signature=s3cr3t", size, nullptr);
  }

  fakes::FakePlatform fake;
};

TEST_F(ReaderTest, ManyThreadsReadExactlyTheFilesBytes) {
  const std::string content = randomBytes(64 * kMiB, 7);
  auto handle = serve(content);
  constexpr int kThreads = 64;
  // One slot per thread, sized before the threads start: a thread writes its own element and no
  // other, so no lock is needed, and the main thread looks at them after the joins.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop changes t while the threads run, so it is captured by value. Content, handle and
    // failures are shared by reference and must outlive the joins.
    threads.emplace_back([&, t] {
      // Each thread its own disjoint MiB, then ranges that overlap the others'.
      std::vector<char> buffer(kMiB);
      // Thread t starts at t MiB, so the 64 threads together cover the 64 MiB exactly once.
      auto got = handle->readAt(buffer, t * kMiB);
      if (got.err || got.count != static_cast<std::size_t>(kMiB) ||
          std::string_view(buffer.data(), kMiB) != std::string_view(content).substr(t * kMiB, kMiB)) {
        failures[t] = "disjoint part " + std::to_string(t);
        return;
      }
      // Seeded by the thread's number: the ranges differ between threads yet are the same on the
      // next run, and no generator is shared.
      std::mt19937 gen(t);
      for (int i = 0; i < 4; ++i) {
        const std::int64_t offset = std::uniform_int_distribution<std::int64_t>(0, 64 * kMiB - 1)(gen);
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 3 * kMiB)(gen);
        std::vector<char> part(length);
        auto r = handle->readAt(part, offset);
        // A range that runs past the end is cut there. The last possible offset, 64 MiB - 1,
        // leaves 1 byte however long the buffer is, so want is at least 1.
        const std::size_t want = std::min<std::size_t>(length, 64 * kMiB - offset);
        if (r.err || r.count != want ||
            std::string_view(part.data(), want) != std::string_view(content).substr(offset, want)) {
          failures[t] = "overlapping range at " + std::to_string(offset);
          return;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST_F(ReaderTest, RangesAskedForAndTheEndOfTheFile) {
  auto handle = serve(randomBytes(1000, 1));
  std::vector<char> ten(10);
  auto got = handle->readAt(ten, 100);
  EXPECT_EQ(got.err, nullptr);
  EXPECT_EQ(got.count, 10u);

  std::vector<char> long_(500);
  // 900 + 500 passes the end at 1000, so the read is cut to 100 bytes. That counts as success, not
  // as EndOfFile, and the range sent is already the cut one, bytes=900-999.
  got = handle->readAt(long_, 900);
  EXPECT_EQ(got.err, nullptr);
  EXPECT_EQ(got.count, 100u);

  // Neither asks the server: the end and an empty buffer.
  EXPECT_EQ(handle->readAt(std::span<char>(), 1000).err, EndOfFile());
  EXPECT_EQ(handle->readAt(ten, 5000).err, EndOfFile());
  // The same empty buffer gave EndOfFile at offset 1000 and succeeds with 0 bytes here: being at
  // the end decides before the buffer's length does.
  got = handle->readAt(std::span<char>(), 10);
  EXPECT_EQ(got.err, nullptr);
  EXPECT_EQ(got.count, 0u);

  // Two ranges for five reads prove that the last three were answered locally. An inclusive range
  // ends at offset + count - 1, hence 109 for ten bytes from 100.
  EXPECT_EQ(fake.fileRanges("f"), (std::vector<std::string>{"bytes=100-109", "bytes=900-999"}));
  // The signed URL is the whole authorization for content, so the API token must not travel to
  // this listener.
  for (const auto& e : fake.secondJournal()) EXPECT_FALSE(e.hasCredentials());
}

TEST_F(ReaderTest, AnAnswerThatIsNotTheRangeIsAnError) {
  struct Case {
    const char* name;
    ContentFault fault;
    std::int64_t offset;
    std::string message;  // the start of the error's text
  };
  const std::vector<Case> cases = {
      {"cut short", ContentFault::ShortBody, 100, "Get \"http://127.0.0.1:"},
      {"fewer bytes", ContentFault::FewerBytes, 100, "unexpected EOF: expected 200 bytes, received 100"},
      {"another range", ContentFault::WrongRange, 100, "Range bytes=100-299 answered with Content-Range \"bytes 101-300/1000\""},
      {"whole file later on", ContentFault::WholeFile, 100, "Range bytes=100-299 answered with the whole file (status 200)"},
      {"server error", ContentFault::ServerError, 100, "Bad response status code: 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto handle = serve(randomBytes(1000, 2));
    handle->options().stallTimeout = std::chrono::milliseconds(300);
    // The fault hits request 1 alone. A second attempt would get a good answer, so the error
    // expected below also shows that readAt tries once and leaves retrying to its caller.
    fake.failFileRequest("f", 1, c.fault);
    std::vector<char> buffer(200);
    auto got = handle->readAt(buffer, c.offset);
    ASSERT_NE(got.err, nullptr);
    const std::string message = errors::message(got.err);
    // Compared as a prefix, because the text goes on with parts that vary, such as the listener's
    // port. On a mismatch the full message is printed.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    // The signed URL's query is a credential.
    EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
  }
}

// The first answer's validators bind the handle: later answers are held to its ETag, or to its
// Last-Modified when it had no ETag. A strong ETag is also sent as If-Match. Without either
// validator the second read is accepted.
TEST_F(ReaderTest, EveryAnswerMustComeFromTheVersionOfTheFirst) {
  const std::string date = "Wed, 21 Jul 2021 11:30:00 GMT";
  struct Case {
    const char* name;
    std::string etag, lastModified;  // of the first answer
    std::optional<ContentFault> fault;  // of the second
    bool dropETag;                      // the second answer carries no ETag
    // Empty for a weak ETag: If-Match uses strong comparison, which a W/ tag can't satisfy, so the
    // reader compares that one itself.
    std::string ifMatch;                // sent with the second request
    std::string message;                // empty: the second read succeeds
  };
  const std::string changed = ": content changed during the download";
  const std::vector<Case> cases = {
      {"the same version", "\"A\"", date, {}, false, "\"A\"", ""},
      {"another ETag", "\"A\"", date, ContentFault::OtherVersion, false, "\"A\"",
       "Range bytes=100-199 answered with ETag \"other\", the first answer with \"A\"" + changed},
      {"the ETag gone", "\"A\"", date, {}, true, "\"A\"",
       "Range bytes=100-199 answered with ETag none, the first answer with \"A\"" + changed},
      {"a weak ETag is compared but not sent", "W/\"A\"", date, ContentFault::OtherVersion, false, "",
       "Range bytes=100-199 answered with ETag \"other\", the first answer with W/\"A\"" + changed},
      {"another Last-Modified without ETags", "", date, ContentFault::OtherVersion, false, "",
       "Range bytes=100-199 answered with Last-Modified Thu, 22 Jul 2021 08:00:00 GMT, the first answer with " + date +
           changed},
      {"no validator to hold the answers to", "", "", ContentFault::OtherVersion, false, "", ""},
      {"a Content-Range of another size", "\"A\"", date, ContentFault::OtherSize, false, "\"A\"",
       "Range bytes=100-199 answered with Content-Range \"bytes 100-199/1001\" for a file of 1000 bytes" + changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the two entries counted below are this case's first and
    // second request.
    fake.clearJournal();
    const std::string content = randomBytes(1000, 8);
    // A new handle for each case, since the validators of a first answer stay with the handle that
    // received it.
    auto handle = serve(content);
    fake.setFileValidators("f", c.etag, c.lastModified);
    std::vector<char> buffer(100);
    auto got = handle->readAt(buffer, 0);
    ASSERT_EQ(got.err, nullptr) << errors::message(got.err);
    // Armed after the first read, so number 1 means the next request, which is the second of this
    // case.
    if (c.fault) fake.failFileRequest("f", 1, *c.fault);
    if (c.dropETag) fake.setFileValidators("f", "", c.lastModified);
    got = handle->readAt(buffer, 100);
    const auto journal = fake.secondJournal();
    ASSERT_EQ(journal.size(), 2u);
    // Nothing is known before the first answer, so its request must carry no condition.
    EXPECT_FALSE(journal[0].hasHeader("If-Match"));
    EXPECT_EQ(journal[1].header("If-Match"), c.ifMatch);
    if (c.message.empty()) {
      ASSERT_EQ(got.err, nullptr) << errors::message(got.err);
      EXPECT_EQ(std::string(buffer.data(), got.count), content.substr(100, 100));
      continue;
    }
    ASSERT_NE(got.err, nullptr);
    // Callers tell changed content from other failures by this error, whatever the text says.
    EXPECT_TRUE(errors::Is(got.err, ContentChanged()));
    EXPECT_EQ(errors::message(got.err), c.message);
  }
}

TEST(ContentRange, OnlyAWellFormedRangeOfBytesIsRead) {
  struct Case {
    const char* header;
    // Empty when the header must be refused. A size of -1 stands for the "*" of an unknown length.
    std::optional<ContentRange> want;
  };
  // The last position is inclusive and must lie below the size: 299 needs a size of at least 300,
  // so 299 is refused as a size. The largest size taken is 2^63 - 1, and a position of 2^63 is
  // refused rather than wrapped. Signs, extra spaces and trailing characters are refused too.
  const std::vector<Case> cases = {
      {"bytes 100-299/1000", ContentRange{100, 299, 1000}},
      {"Bytes 0-0/1", ContentRange{0, 0, 1}},
      {"bytes 5-9/*", ContentRange{5, 9, -1}},
      {"bytes 0-9223372036854775806/9223372036854775807", ContentRange{0, 9223372036854775806, 9223372036854775807}},
      // Once taken for the range asked for, since they start as its text does.
      {"bytes 100-299/", std::nullopt},
      {"bytes 100-299/1000 ", std::nullopt},
      {"bytes 100-299/1x", std::nullopt},
      {"bytes 100-299/200", std::nullopt},
      {"bytes 100-299/299", std::nullopt},
      {"bytes */1000", std::nullopt},
      {"bytes 9-5/10", std::nullopt},
      {"bytes -1-5/10", std::nullopt},
      {"bytes +1-5/10", std::nullopt},
      {"bytes  1-5/10", std::nullopt},
      {"bytes 0-9223372036854775808/*", std::nullopt},
      {"items 0-5/10", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseContentRange(c.header), c.want) << c.header;
  }
}

TEST_F(ReaderTest, TheWholeFileAnsweredForARangeAtTheStartGivesItsFirstBytes) {
  const std::string content = randomBytes(1000, 3);
  auto handle = serve(content);
  // A server may ignore Range and answer 200 with all 1000 bytes. At offset 0 those begin with the
  // 300 wanted, so they are usable; at offset 100 the same answer is an error.
  fake.failFileRequest("f", 1, ContentFault::WholeFile);
  std::vector<char> buffer(300);
  auto got = handle->readAt(buffer, 0);
  ASSERT_EQ(got.err, nullptr) << errors::message(got.err);
  EXPECT_EQ(std::string(buffer.data(), got.count), content.substr(0, 300));
}

TEST_F(ReaderTest, AStalledAnswerEndsTheAttemptAndACanceledReadStops) {
  auto handle = serve(randomBytes(1000, 4));
  handle->options().stallTimeout = std::chrono::milliseconds(300);
  fake.failFileRequest("f", 1, ContentFault::Stall);
  std::vector<char> buffer(100);
  auto got = handle->readAt(buffer, 0);
  ASSERT_NE(got.err, nullptr);
  // The text must name the address and the limit of this handle, 300 ms. It is searched for inside
  // the message, not compared as a whole.
  EXPECT_NE(errors::message(got.err).find("stalled: under 1 byte a second from 127.0.0.1:" +
                                          std::to_string(fake.startSecondListener()) + " for 300 ms"),
            std::string::npos)
      << errors::message(got.err);

  // The stall was armed for one request and is spent, so the next failure can come from the flag
  // alone. It is set before the read starts.
  handle->options().cancel->store(true);
  got = handle->readAt(buffer, 0);
  ASSERT_NE(got.err, nullptr);
  EXPECT_NE(errors::message(got.err).find("request canceled"), std::string::npos) << errors::message(got.err);
}

TEST_F(ReaderTest, SequentialReadingHandsOutEveryByteInOrderOnePartAtATime) {
  struct Case {
    std::int64_t size;
    std::size_t bufferSize;
    std::vector<std::string> ranges;
  };
  // 33554432 bytes. Sizes one byte past a multiple of it force a last part of a single byte, such
  // as bytes=33554432-33554432.
  const std::int64_t part = restDownloadInfo::kPartSize;
  // The buffers either don't divide a part evenly or, at 80 MiB, exceed the whole file; the ranges
  // requested must not depend on them. An empty file ends at once without a request.
  const std::vector<Case> cases = {
      {part + 1, 5 * kMiB + 3, {"bytes=0-33554431", "bytes=33554432-33554432"}},
      {part + 1, 80 * kMiB, {"bytes=0-33554431", "bytes=33554432-33554432"}},
      {2 * part + 1, 7 * kMiB, {"bytes=0-33554431", "bytes=33554432-67108863", "bytes=67108864-67108864"}},
      {0, 100, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    fake.clearJournal();
    const std::string content = randomBytes(static_cast<std::size_t>(c.size), 5);
    auto handle = serve(content);
    std::string read;
    std::vector<char> buffer(c.bufferSize);
    for (;;) {
      auto got = handle->read(buffer);
      if (got.err == EndOfFile()) break;
      ASSERT_EQ(got.err, nullptr) << errors::message(got.err);
      // A read of 0 bytes without an error would keep this loop running forever.
      ASSERT_GT(got.count, 0u);
      // Even a buffer of 80 MiB is given one part at most per call, so callers must loop until
      // EndOfFile.
      ASSERT_LE(static_cast<std::int64_t>(got.count), part);
      read.append(buffer.data(), got.count);
    }
    EXPECT_EQ(read.size(), content.size());
    // Compared as a bool, so that a mismatch doesn't print two strings of many MiB.
    EXPECT_TRUE(read == content);
    std::vector<std::string> ranges;
    for (const auto& e : fake.secondJournal()) ranges.push_back(e.header("Range"));
    EXPECT_EQ(ranges, c.ranges);
    // The end is sticky: reading on after it gives EndOfFile again.
    EXPECT_EQ(handle->read(buffer).err, EndOfFile());
  }
}

TEST_F(ReaderTest, APartIsTriedFiveTimesAndAFailedReadCanBeRepeated) {
  const std::string content = randomBytes(1000, 6);
  auto handle = serve(content);
  // Four failures leave the fifth and last attempt to succeed, so the caller sees no error and the
  // count below is 5.
  for (int n = 1; n <= 4; ++n) fake.failFileRequest("f", n, ContentFault::ServerError);
  std::vector<char> buffer(1000);
  auto got = handle->read(buffer);
  ASSERT_EQ(got.err, nullptr) << errors::message(got.err);
  EXPECT_EQ(std::string(buffer.data(), got.count), content);
  EXPECT_EQ(fake.fileRequestCount("f"), 5);

  auto again = serve(content);
  // n - 5 runs from 1 to 5, so the five attempts of the next read all fail and the last error
  // comes out.
  for (int n = 6; n <= 10; ++n) fake.failFileRequest("f", n - 5, ContentFault::ServerError);
  got = again->read(buffer);
  ASSERT_NE(got.err, nullptr);
  EXPECT_EQ(errors::message(got.err), "Bad response status code: 500");
  EXPECT_EQ(got.count, 0u);
  // The failed read handed out nothing and did not move the position, so repeating it starts at
  // byte 0 and returns the whole content.
  got = again->read(buffer);
  ASSERT_EQ(got.err, nullptr) << errors::message(got.err);
  EXPECT_EQ(std::string(buffer.data(), got.count), content);
}

// The certificate of a content server that is not trusted stays untrusted:
// the failure says so, and no retry takes it for one that may heal.
TEST_F(ReaderTest, ARefusedCertificateIsAFailureNoRetryMends) {
  fakes::TLSServer untrusted([](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  restDownloadInfo handle("href", untrusted.baseUrl() + "/f?X-Signature=s3cr3t", 10, nullptr);
  std::vector<char> buffer(10);
  auto got = handle.readAt(buffer, 0);
  ASSERT_NE(got.err, nullptr);
  const std::string message = errors::message(got.err);
  // rfind with position 0 tests for a prefix. The URL in it stops before the query, which keeps
  // the signature out of the message.
  EXPECT_EQ(message.rfind("Get \"" + untrusted.baseUrl() + "/f\": SSL certificate problem: ", 0), 0u) << message;
  // Retry loops give up on permanent errors, since another attempt would meet the same
  // certificate.
  EXPECT_TRUE(errors::IsPermanent(got.err));
}

TEST_F(ReaderTest, ATransportFailureNamesTheURLWithoutItsQuery) {
  restDownloadInfo handle(
      "href", "http://127.0.0.1:" + std::to_string(fakes::FakePlatform::closedPort()) + "/f?X-Signature=s3cr3t", 10,
      nullptr);
  std::vector<char> buffer(10);
  auto got = handle.readAt(buffer, 0);
  ASSERT_NE(got.err, nullptr);
  const std::string message = errors::message(got.err);
  // The connection fails before any answer exists, a different path to an error text than a bad
  // status, and the query must be left out here as well.
  EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
  EXPECT_EQ(message.rfind("Get \"http://127.0.0.1:", 0), 0u) << message;
}

}  // namespace
}  // namespace zv::tarnvale
