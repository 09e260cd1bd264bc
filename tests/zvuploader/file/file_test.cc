/*
 * Runs whole uploads of in-memory content against a fake upload service and its storage, then
 * checks what was stored, which attempts failed and how long the retries waited. FileTest owns the
 * service, a client for it, and the clock, metrics, progress sink and log that record what
 * happens; make wires these into a File, and a test calls Upload and reads the records back.
 * Faults are set before Upload, and a test that needs another client swaps it in before make.
 * Retry waits are read from the clock, not measured in real time. The uploaded-size count and the
 * storage error parser are tested by tables, without the fixture.
 */
#include "zvuploader/file/file.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "fakes/upload_service.h"
#include "lib/cancel/cancel.h"
#include "lib/fsutil/fsutil.h"
#include "zvuploader/file/internal.h"
#include "zvuploader/testutil/clocks.h"

namespace zv::zvuploader::file {
namespace {

using namespace std::chrono_literals;
namespace drovan = client::drovan;

constexpr char kJob[] = "job-7";
constexpr char kProject[] = "rfranklin/demo";

// A failed digest comes back as readable text instead of ending the test, so a comparison against
// it fails with the reason in its output.
std::string tagOf(std::string_view name) {
  auto tag = md5Hex(name);
  return tag ? *tag : "no digest: " + errors::message(tag.error());
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  // The i / 251 term keeps parts apart. i * 31 alone repeats every 256 bytes, so with parts of
  // 4096 bytes each part would start the same and a swapped part would go unseen. With it, byte 0
  // is 0, byte 4096 is 16 and byte 8192 is 32.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
  return s;
}

// Content held in a string that no method changes after construction, so parts read in parallel
// need no lock.
class MemContent : public Content {
 public:
  explicit MemContent(std::string bytes) : bytes_(std::move(bytes)) {}
  upload::ReadResult ReadAt(char* buffer, std::size_t n, std::int64_t offset) override {
    const auto off = static_cast<std::size_t>(offset);
    if (off >= bytes_.size()) return {0, fsutil::ErrEndOfInput};
    const std::size_t count = std::min(n, bytes_.size() - off);
    std::copy_n(bytes_.data() + off, count, buffer);
    // The end is reported together with the last bytes, not on a later empty read. Of 10000 bytes,
    // a read of 4096 at offset 8192 gives 1808 and ErrEndOfInput. A read that starts at or past
    // the end gives 0 and the same error.
    return {count, off + count == bytes_.size() ? fsutil::ErrEndOfInput : nullptr};
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Keeps one line per call, in order of arrival, and drops the first argument. The lock is needed
// because parts may report from several worker threads; calls() returns a copy, so a test can sort
// it freely.
class RecordingMetrics : public Metrics {
 public:
  void PartFailed(const std::string&, std::int64_t part) override { add("failed " + std::to_string(part)); }
  void PartRetried(const std::string&, std::int64_t part) override { add("retried " + std::to_string(part)); }
  void PartSuccess(const std::string&, std::int64_t part) override { add("success " + std::to_string(part)); }
  std::vector<std::string> calls() {
    std::lock_guard lock(mx_);
    return calls_;
  }

 private:
  void add(std::string s) {
    std::lock_guard lock(mx_);
    calls_.push_back(std::move(s));
  }
  std::mutex mx_;
  std::vector<std::string> calls_;
};

// Adds up the byte counts the tracker reports and never refuses one. The totals are atomic because
// uploads with a work pool can report from several threads.
class SinkJob : public progress::Job {
 public:
  errors::Error BytesProcessed(std::int64_t n) override {
    processed += n;
    return nullptr;
  }
  errors::Error BytesUploaded(std::int64_t n) override {
    uploaded += n;
    return nullptr;
  }
  std::atomic<std::int64_t> processed{0}, uploaded{0};
};

// Each test gets a fresh service, clock, metrics, tracker and log. The clock is a member handed to
// the File as an option, so the File a test makes must not be used after the fixture is gone.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service.addProject(kProject);
    service.start();
    // The client is built from the service's base URL, so the service is started first. The 20s
    // limit is real time; tests that wait for a timeout replace this client with a quicker one.
    client = makeClient(20s);
    SetLogger([this](logging::Level, std::string_view line) {
      // Log lines can come from worker threads while a test is reading them, so both sides take
      // logMx.
      std::lock_guard lock(logMx);
      logLines.emplace_back(line);
    });
  }
  // The package's logger is process-wide: it must not outlive the fixture.
  void TearDown() override { SetLogger([](logging::Level, std::string_view) {}); }
  std::shared_ptr<drovan::Client> makeClient(std::chrono::milliseconds timeout) {
    return drovan::Client::NewWithTimeout(service.baseUrl() + "/v1", timeout,
                                          {drovan::WithAuthToken(std::string(fakes::kDefaultToken))});
  }
  bool logged(const std::string& part) {
    std::lock_guard lock(logMx);
    for (const auto& l : logLines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Builds a File with the fixture's recorders, then appends the test's own options after them. It
  // takes UploadService from the current client, so a test that replaces client must do so before
  // this call.
  std::unique_ptr<File> make(std::shared_ptr<MemContent> content, std::vector<Option> extra = {},
                             const std::string& name = "reads.fastq") {
    std::vector<Option> options{WithClock(clock), WithMetrics(metrics), WithProgressTracker(trackerOf(tracker))};
    for (auto& o : extra) options.push_back(std::move(o));
    auto f = File::New(std::move(content), *client->UploadService, name, kJob, kProject, std::move(options));
    // This is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns one. On failure the caller gets null.
    EXPECT_TRUE(f) << errors::message(f.error());
    return f ? std::move(*f) : nullptr;
  }
  // Cuts each recorded wait down to whole seconds, so 1.9s would read as 1s; the speed limit tests
  // use the clock's total instead.
  std::vector<std::chrono::seconds> waits() {
    std::vector<std::chrono::seconds> out;
    for (auto w : clock.waits()) out.push_back(std::chrono::duration_cast<std::chrono::seconds>(w));
    return out;
  }
  // The waits after the first n.
  std::vector<std::chrono::seconds> waitsSince(std::size_t n) {
    auto all = waits();
    // Capping n at the number of waits keeps the range valid when fewer were recorded; the result
    // is then empty.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
  }

  fakes::FakeUploadService service;
  std::shared_ptr<drovan::Client> client;
  testutil::JumpClock clock;
  std::shared_ptr<RecordingMetrics> metrics = std::make_shared<RecordingMetrics>();
  std::shared_ptr<SinkJob> sink = std::make_shared<SinkJob>();
  std::shared_ptr<progress::Tracker> tracker = progress::Tracker::New(sink, 0, 1 << 30);
  std::mutex logMx;
  std::vector<std::string> logLines;
};

// The spy option shows the order: if options ran before the checks, ran would be true although
// both calls are refused.
TEST_F(FileTest, NewChecksItsIdsBeforeAnyOption) {
  auto content = std::make_shared<MemContent>("x");
  bool ran = false;
  Option spy = [&](File&) { ran = true; };
  auto noJob = File::New(content, *client->UploadService, "a", "", kProject, {spy});
  EXPECT_EQ(errors::message(noJob.error()), "upload job name cannot be empty");
  auto noProject = File::New(content, *client->UploadService, "a", kJob, "", {spy});
  EXPECT_EQ(errors::message(noProject.error()), "project id cannot be empty");
  EXPECT_FALSE(ran);
}

TEST_F(FileTest, NewFillsInTheDefaults) {
  auto f = File::New(std::make_shared<MemContent>("x"), *client->UploadService, "reads.fastq", kJob, kProject);
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)->conflictResolution(), "skip");
  // 64 MiB, that is 64 * 1048576 bytes.
  EXPECT_EQ((*f)->desiredPartSize(), 67108864);
  EXPECT_EQ((*f)->partWorkers(), 1);
  EXPECT_EQ((*f)->fileTag(), tagOf("reads.fastq"));
  // An MD5 in hex has 32 digits. Without this check, a digest that fails could pass the line
  // above, as both sides might then hold the same error text.
  EXPECT_EQ(tagOf("reads.fastq").size(), 32u);
}

TEST(CalculateUploadedSize, CountsThePartsNotListed) {
  constexpr std::int64_t MiB = 1 << 20;
  struct Case {
    std::int64_t size, partSize;
    std::vector<std::int64_t> parts;
    std::int64_t uploaded;
  };
  // The listed parts are those still to be sent, and the last part is only as long as what
  // remains. For 150 MiB in 64 MiB parts, part 3 has 22 MiB, so with {2, 3} listed 150 - 64 - 22 =
  // 64 MiB are uploaded. When the size divides evenly, as with 128 / 64, the last part is a full
  // one.
  const std::vector<Case> cases = {
      {150 * MiB, 64 * MiB, {2, 3}, 64 * MiB},
      {150 * MiB, 64 * MiB, {1, 2, 3}, 0},
      {150 * MiB, 64 * MiB, {}, 150 * MiB},
      {128 * MiB, 64 * MiB, {2}, 64 * MiB},
      {100, 10, {10}, 90},
      {100, 30, {4}, 90},
      {100, 30, {4, 4}, 80},  // listed twice, counted twice
      {0, 64 * MiB, {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calculateUploadedSize(c.size, c.partSize, c.parts), c.uploaded) << c.size << "/" << c.partSize;
  }
}

TEST_F(FileTest, UploadsTheFileInPartsEndToEnd) {
  // 10000 bytes in parts of 4096 make three parts: 4096, 4096 and 1808 bytes. The last length
  // turns up again in the log line checked at the end.
  service.setPartSize(4096);
  auto content = std::make_shared<MemContent>(pattern(10000));
  std::string uploadID;
  auto f = make(content, {WithDestinationFolder("runs/2021"), WithConflictResolution("overwrite"),
                          WithMetadata({{"sample", "S1"}}), WithWorkPool(workpool::WorkPool::New(3)),
                          WithProcessUploadID([&](const std::string& id) -> errors::Error {
                            uploadID = id;
                            return nullptr;
                          })});
  ASSERT_EQ(f->Upload({}), nullptr);
  auto stored = service.file(kProject, "runs/2021/reads.fastq");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->bytes, content->bytes());
  EXPECT_EQ(stored->fileTag, tagOf("reads.fastq"));
  EXPECT_EQ(stored->uploadJobId, kJob);
  EXPECT_FALSE(uploadID.empty());
  auto calls = metrics->calls();
  // Three workers may finish the parts in any order, so the calls are sorted before they are
  // compared.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"success 1", "success 2", "success 3"}));
  EXPECT_EQ(sink->processed, 10000);
  EXPECT_EQ(sink->uploaded, 10000);
  // Each part went to storage with its MD5, streamed with a length.
  for (const auto& put : service.storage().journal()) {
    EXPECT_EQ(put.status, 200);
    bool hasMd5 = false;
    // Either spelling of the header counts, since header names do not depend on case.
    for (const auto& h : put.headers) hasMd5 = hasMd5 || h.name == "Content-Md5" || h.name == "Content-MD5";
    EXPECT_TRUE(hasMd5);
  }
  EXPECT_TRUE(logged("File reads.fastq(" + tagOf("reads.fastq") + "): part 3(1808 bytes) uploaded"));
}

// A file of the same name is already stored, so the service picks another. The File must take over
// that name, as name() and the later lookup both go by it.
TEST_F(FileTest, TheServicesNameIsTaken) {
  service.addFile({.project = kProject, .name = "reads.fastq", .bytes = "old"});
  auto f = make(std::make_shared<MemContent>("new bytes"), {WithConflictResolution("autorename")});
  ASSERT_EQ(f->Upload({}), nullptr);
  EXPECT_EQ(f->name(), "reads (1).fastq");
  ASSERT_TRUE(service.file(kProject, "reads (1).fastq"));
  EXPECT_EQ(service.file(kProject, "reads (1).fastq")->bytes, "new bytes");
}

// The stored file has the same job and tag as the new one, which makes the service answer that it
// is already uploaded. That answer ends the upload without a retry, yet the progress has to end up
// complete, so the later Done must find nothing left to add.
TEST_F(FileTest, AFileAlreadyUploadedCountsInFull) {
  service.addFile({.project = kProject, .name = "reads.fastq", .uploadJobId = kJob,
                   .fileTag = tagOf("reads.fastq"), .bytes = "12345"});
  auto f = make(std::make_shared<MemContent>("12345"));
  errors::Error err = f->Upload({});
  ASSERT_TRUE(err);
  EXPECT_TRUE(errors::message(err).starts_with("init upload failed: ")) << errors::message(err);
  const auto* typed = drovan::asError(err);
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->Type, drovan::ErrorType::ErrorFileAlreadyUploaded);
  EXPECT_TRUE(clock.waits().empty()) << "not retried";
  const auto before = tracker->Get().first;
  EXPECT_EQ(tracker->Done(tagOf("reads.fastq")), nullptr);
  EXPECT_EQ(tracker->Get().first, before) << "Done adds nothing: the file is done in full";
}

TEST_F(FileTest, APartRefusedSixTimesGivesTheFileUp) {
  service.setPartSize(4096);
  fakes::Answer refused = fakes::storageError(403, "AccessDenied", "Request has expired");
  refused.headers.push_back({"Server", "AmazonS3"});
  // Six refusals use up the first attempt and the five retries after it. The wait doubles from 1s
  // to 16s before each retry, and the sixth failure is reported as failed, with no wait after it.
  service.storage().addFault(1, fakes::Fault::with(refused), 6);
  auto f = make(std::make_shared<MemContent>(pattern(3000)));
  errors::Error err = f->Upload({});
  ASSERT_TRUE(errors::Is(err, upload::ErrUploadAborted)) << errors::message(err);
  EXPECT_EQ(errors::message(err), "0 out of 1 parts uploaded: upload aborted");
  EXPECT_EQ(waits(), (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s}));
  EXPECT_EQ(metrics->calls(), (std::vector<std::string>{"retried 1", "retried 1", "retried 1", "retried 1",
                                                        "retried 1", "failed 1"}));
  EXPECT_TRUE(logged("failed: status code: 403, message: Request has expired"));
  EXPECT_TRUE(logged("part 1 failed to upload: http request failed: unexpected status code: 403"));
  EXPECT_FALSE(service.file(kProject, "reads.fastq"));
}

// Part numbers the file cannot have fail it at once, before the progress
// counts them and before any part is reserved; the upload id is handed on,
// so that the file's failure cancels the upload.
TEST_F(FileTest, PartNumbersTheFileCannotHaveFailItAtOnce) {
  service.setPartSize(4096);
  // 3000 bytes in parts of 4096 are a single part, so 1 is valid and 5 is not. One bad number is
  // enough to refuse the whole answer.
  service.addFault("InitUpload", 1, fakes::Fault::partNumbers({1, 5}));
  std::string uploadID;
  auto f = make(std::make_shared<MemContent>(pattern(3000)), {WithProcessUploadID([&](const std::string& id) -> errors::Error {
                  uploadID = id;
                  return nullptr;
                })});
  errors::Error err = f->Upload({});
  EXPECT_EQ(errors::message(err),
            "init upload failed: invalid part number 5 in the upload service's answer: the file has 1 part");
  EXPECT_FALSE(uploadID.empty());
  EXPECT_TRUE(clock.waits().empty()) << "not retried";
  EXPECT_TRUE(metrics->calls().empty());
  for (const auto& e : service.journal()) EXPECT_NE(e.method, "GET") << e.target;
  // Done is called here to settle the file's progress. Had the refused answer already been
  // counted, the total below would differ from 3000.
  EXPECT_EQ(tracker->Done(tagOf("reads.fastq")), nullptr);
  EXPECT_EQ(sink->processed, 3000) << "the file counts as processed once, as a failed file does";
}

TEST_F(FileTest, ARetriedPartSucceeds) {
  service.setPartSize(4096);
  service.storage().addFault(1, fakes::Fault::reset(), 2);
  auto f = make(std::make_shared<MemContent>(pattern(3000)));
  ASSERT_EQ(f->Upload({}), nullptr);
  // Two resets cost two waits, and the third attempt succeeds. The retries are counted before the
  // success, and no failure is recorded for a part that gets through in the end.
  EXPECT_EQ(waits(), (std::vector<std::chrono::seconds>{1s, 2s}));
  EXPECT_EQ(metrics->calls(), (std::vector<std::string>{"retried 1", "retried 1", "success 1"}));
  EXPECT_EQ(service.file(kProject, "reads.fastq")->bytes, pattern(3000));
  // A failed attempt is logged by the URL without its query, which holds the signature.
  EXPECT_TRUE(logged("PUT " + service.storage().baseUrl() + "/")) << ::testing::PrintToString(logLines);
  EXPECT_FALSE(logged("X-Signature")) << ::testing::PrintToString(logLines);
}

// A storage answer that redirects is a failed attempt of the part: the
// service's headers (a signature) never go to the other host, and a PUT
// never turns into a GET whose answer passes for the part's.
TEST_F(FileTest, AStorageRedirectIsAFailedAttempt) {
  service.setPartSize(4096);
  std::mutex seenMx;
  std::vector<fakes::RawRequest> seen;
  // Declared after seen and its mutex, so it is destroyed before the things its handler uses.
  fakes::RawServer elsewhere;
  elsewhere.start([&](fakes::Exchange& ex) {
    {
      std::lock_guard lock(seenMx);
      seen.push_back(ex.request());
    }
    ex.reply(fakes::Answer::verbatim(200, ""));
  });
  // The statuses share one fixture, so the clock and log carry over from round to round.
  // waitsSince skips the earlier waits, and the status in the file name and in the log text keeps
  // one round from passing on another's result.
  for (int status : {301, 302, 303, 307}) {
    SCOPED_TRACE(status);
    const std::size_t waited = waits().size();
    fakes::Answer moved = fakes::Answer::empty(status);
    moved.headers.push_back({"Location", elsewhere.baseUrl() + "/bucket/taken"});
    service.storage().addFault(1, fakes::Fault::with(moved));
    const std::string name = "moved-" + std::to_string(status) + ".fastq";
    auto f = make(std::make_shared<MemContent>(pattern(3000)), {}, name);
    ASSERT_EQ(f->Upload({}), nullptr);
    EXPECT_EQ(waitsSince(waited), (std::vector<std::chrono::seconds>{1s}));
    EXPECT_TRUE(logged("part 1 failed to upload: http request failed: unexpected status code: " + std::to_string(status)));
    ASSERT_TRUE(service.file(kProject, name));
    EXPECT_EQ(service.file(kProject, name)->bytes, pattern(3000));
  }
  std::lock_guard lock(seenMx);
  // No request may have reached the other host in any of the four rounds, though each upload still
  // succeeded on its second attempt.
  EXPECT_TRUE(seen.empty());
}

// A storage answer that trickles in under the stall rate is a failed attempt,
// retried as any other; the stall window is the storage client's.
TEST_F(FileTest, AStalledStoragePartIsRetried) {
  service.setPartSize(4096);
  service.storage().addFault(1, fakes::Fault::trickle(100ms));
  auto storage = std::make_shared<http::Client>(
      http::newCurlTransport(http::TransportOptions{.stallTimeout = 500ms, .stallBytesPerSecond = 20}));
  auto f = make(std::make_shared<MemContent>(pattern(3000)), {WithHTTPClient(storage)});
  ASSERT_EQ(f->Upload({}), nullptr);
  EXPECT_EQ(waits(), (std::vector<std::chrono::seconds>{1s}));
  EXPECT_EQ(metrics->calls(), (std::vector<std::string>{"retried 1", "success 1"}));
  EXPECT_TRUE(logged("stalled: under 20 bytes a second from 127.0.0.1:"));
  EXPECT_EQ(service.file(kProject, "reads.fastq")->bytes, pattern(3000));
}

// A refused certificate is the same on every try: neither the part tactic
// nor the service calls' retry waits for it.
TEST_F(FileTest, AFailureNoRetryMendsEndsTheFileAtOnce) {
  // Stands in for a transport whose peer has a bad certificate. NewPermanent is what marks the
  // error as one that retries cannot mend.
  auto untrusted = std::make_shared<http::RoundTripFunc>([](const http::Request&) -> errors::Result<http::Response> {
    return errors::NewPermanent("SSL certificate problem: self-signed certificate");
  });
  struct Case {
    const char* name;
    std::function<std::vector<Option>()> arrange;
  };
  const std::vector<Case> cases = {
      {"storage's certificate", [&] { return std::vector<Option>{WithHTTPClient(std::make_shared<http::Client>(untrusted))}; }},
      {"the service's certificate",
       [&] {
         // This replaces the fixture's client for good, so the case has to stay last: a case after
         // it would reach the service through the failing transport.
         client = drovan::Client::NewWithTimeout(service.baseUrl() + "/v1", 20s, {drovan::WithTransport(untrusted)});
         return std::vector<Option>{};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // arrange() runs while the arguments are built, before make's body reads client, so the client
    // it puts in place is the one used.
    auto f = make(std::make_shared<MemContent>(pattern(3000)), c.arrange());
    errors::Error err = f->Upload({});
    ASSERT_NE(err, nullptr);
    // The cause is the file's failure or the part's logged one.
    const std::string cause = "SSL certificate problem: self-signed certificate";
    EXPECT_TRUE(errors::message(err).find(cause) != std::string::npos || logged(cause)) << errors::message(err);
    EXPECT_TRUE(waits().empty());
  }
  // Only the first case gets as far as a part. The second fails on its first service call, so it
  // adds no entry.
  EXPECT_EQ(metrics->calls(), (std::vector<std::string>{"failed 1"}));
}

TEST_F(FileTest, ServiceCallsAreRetriedFiveTimes) {
  // Five faults match the five attempts, the first call included, so there are four waits between
  // them. A sixth call would be answered normally and the upload would go on.
  service.addFault("InitUpload", 1, fakes::Fault::with(fakes::serviceError(404, "NotFound", "no such project")), 5);
  auto f = make(std::make_shared<MemContent>("abc"));
  errors::Error err = f->Upload({});
  EXPECT_EQ(waits(), (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s}));
  EXPECT_TRUE(logged("InitUpload: drovan error: 'unexpected status code 404: no such project' retrying in 4s"));
  EXPECT_EQ(errors::message(err), "init upload failed: unexpected status code 404: no such project");
}

TEST_F(FileTest, BusyAnswersAreRetriedLongerButNotForever) {
  // 20 faults are meant to outlast the calls made, so that the limit on retries ends the series
  // and not a good answer.
  service.addFault("ReservePart", 1, fakes::Fault::with(fakes::serviceError(503, "Unavailable", "busy")), 20);
  auto f = make(std::make_shared<MemContent>("abc"), {WithMaxRetriesPerPart(1)});
  errors::Error err = f->Upload({});
  EXPECT_TRUE(errors::Is(err, upload::ErrUploadAborted)) << errors::message(err);
  // Two attempts of the part, each a bounded series of calls.
  const auto w = waits();
  // Seven waits within each of the two attempts and one between them make 15. An ordinary refusal
  // gives up after four waits, so a busy service gets more time.
  EXPECT_EQ(w.size(), 2u * 7u + 1u);
  for (auto s : w) EXPECT_LE(s, 30s);
}

TEST_F(FileTest, ACompletionWhoseAnswerGotLostIsRecognised) {
  // The stalled answer is cut off by the client's timeout, which runs in real time; 500ms replaces
  // the usual 20s to keep the test short.
  client = makeClient(500ms);
  service.addFault("CompleteUpload", 1, fakes::Fault::stall());
  auto f = make(std::make_shared<MemContent>("complete me"));
  // The caller sees success although the completion call failed, because the file is found to be
  // stored. The failure shows only in the log.
  EXPECT_EQ(f->Upload({}), nullptr);
  EXPECT_TRUE(logged("Complete failed with error"));
  EXPECT_EQ(service.file(kProject, "reads.fastq")->bytes, "complete me");
}

// The content has 5 bytes and the service reports 6. Stored bytes are not taken on trust: the size
// it reports is compared before the upload counts as done.
TEST_F(FileTest, AStoredSizeThatDiffersFailsTheUpload) {
  service.addFault("GetFile", 1, fakes::Fault::sizeMismatch());
  auto f = make(std::make_shared<MemContent>("12345"));
  EXPECT_EQ(errors::message(f->Upload({})), "upload completion failed: uploaded file size doesn't match: expected 5, got 6");
}

// The source check's error stops the upload before the service completes it, so no file appears in
// the project under this name.
TEST_F(FileTest, AFailedSourceCheckKeepsTheUploadOpen) {
  auto f = make(std::make_shared<MemContent>("12345"),
                {WithSourceCheck([] { return errors::New("'/data/a' changed during its upload"); })});
  EXPECT_EQ(errors::message(f->Upload({})), "upload completion failed: '/data/a' changed during its upload");
  EXPECT_FALSE(service.file(kProject, "reads.fastq"));
}

TEST_F(FileTest, CancellationEndsARetryWaitAtOnce) {
  clock::ManualClock still;  // never moves: only the cancellation can end a wait
  // 100 failures are far more than the retries allowed, so the upload cannot get past this call
  // and finish before the stop arrives.
  service.addFault("InitUpload", 1, fakes::Fault::with(fakes::serviceError(404, "NotFound", "gone")), 100);
  auto f = File::New(std::make_shared<MemContent>("abc"), *client->UploadService, "a", kJob, kProject,
                     {WithClock(still)});
  ASSERT_TRUE(f);
  std::stop_source stop;
  auto done = std::async(std::launch::async, [&] { return (*f)->Upload(stop.get_token()); });
  // Waits until the upload is asleep between two tries. Stopping earlier could end it before any
  // wait began, and the test would prove nothing about waking one.
  still.waitForSleepers(1);
  stop.request_stop();
  // The 10s are real time and only bound how long a broken cancellation goes unnoticed.
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(cancel::isCanceled(done.get()));
}

TEST_F(FileTest, TheSpeedLimitHoldsForEachPart) {
  service.setPartSize(1000000);
  auto f = make(std::make_shared<MemContent>(pattern(1000000)), {WithSpeedLimit(100000)});
  ASSERT_EQ(f->Upload({}), nullptr);
  // The first second's worth passes at once, the rest at the bucket's rate.
  const double seconds = std::chrono::duration<double>(clock.total()).count();
  // 1000000 bytes at 100000 a second: the first 100000 pass at once and the other 900000 take 9
  // seconds.
  EXPECT_NEAR(seconds, 9.0, 0.2);
}

TEST_F(FileTest, OneBucketLimitsEveryPartTogether) {
  // Each of the ten parts is exactly as large as the bucket. With a bucket of its own each part
  // would pass without waiting and the sum would be near 0, so 9 seconds can only come from
  // sharing one.
  service.setPartSize(100000);
  auto bucket = std::make_shared<ratelimit::TokenBucket>(100000, 100000, clock);
  auto f = make(std::make_shared<MemContent>(pattern(1000000)),
                {WithSpeedLimiter(bucket), WithWorkPool(workpool::WorkPool::New(8))});
  ASSERT_EQ(f->Upload({}), nullptr);
  const double seconds = std::chrono::duration<double>(clock.total()).count();
  // Eight parts in flight share the bucket: the sum of their waits is at
  // least the limit's 9 seconds (waits of parallel senders overlap, so
  // their sum is not the elapsed time).
  EXPECT_GE(seconds, 9.0 - 0.2);
}

// The Server header chooses how the body is read: as XML for the two object stores named, as JSON
// for UploadServer. With another server, or none, the body is the message as it stands, even if it
// is well-formed XML. A body that does not parse is also given whole, so the reason for a refusal
// is not lost.
TEST(ParseStorageError, ReadsTheMessageByServer) {
  struct Case {
    const char* server;
    std::string body;
    std::string message;
  };
  const std::string xml = "<?xml version=\"1.0\"?><Error><Code>X</Code><Message>Denied here</Message></Error>";
  const std::vector<Case> cases = {
      {"AmazonS3", xml, "status code: 403, message: Denied here"},
      {"AliyunOSS", xml, "status code: 403, message: Denied here"},
      {"AmazonS3", "not xml <", "status code: 403, message: not xml <"},
      {"UploadServer", R"({"message":"too big"})", "status code: 403, message: too big"},
      {"UploadServer", "{broken", "status code: 403, message: {broken"},
      // Only a string under the key as written is the message, of a key
      // written twice the last; else the body.
      {"UploadServer", R"({"message":7})", R"(status code: 403, message: {"message":7})"},
      {"UploadServer", R"({"Message":"too big"})", R"(status code: 403, message: {"Message":"too big"})"},
      {"UploadServer", R"("too big")", R"(status code: 403, message: "too big")"},
      {"UploadServer", R"(["too big"])", R"(status code: 403, message: ["too big"])"},
      {"UploadServer", R"({"message":"a","message":"b\u00e9"})", "status code: 403, message: b\xc3\xa9"},
      {"UploadServer", R"({"message":"a","message":null})",
       R"(status code: 403, message: {"message":"a","message":null})"},
      {"nginx", xml, "status code: 403, message: " + xml},
      {"", "plain", "status code: 403, message: plain"},
  };
  for (const auto& c : cases) {
    http::Response r;
    r.status = 403;
    r.body = c.body;
    // An empty name leaves the header out, so the last case tests an answer without a Server
    // header rather than one with an empty value.
    if (*c.server) r.headers.set("Server", c.server);
    EXPECT_EQ(parseStorageError(r), c.message) << c.server;
  }
}

}  // namespace
}  // namespace zv::zvuploader::file
