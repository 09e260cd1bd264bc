// Files and folders over the in-memory platform: the bodies and paths each
// operation sends, what a listing makes of its entries, the download handle's
// requests, and what the getters read from the record.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnvale/client_fixture.h"

namespace zv::tarnvale::testing {
namespace {

// A file's metadata as the listings show it here: null when it has none.
std::string metadataText(const File& f) { return f.GetMetadata().absent() ? "null" : f.GetMetadata().text(); }

// A record with every part the tests look at. The number 9007199254740993 is 2^53 + 1, which a
// double cannot hold: metadata passed through one would come back ending in 992. The .250 in
// modified_on lets a test see that trailing zeros of the fraction are dropped.
constexpr const char* kFileRecord =
    R"({"href":"https://api.example.com/v2/files/f1","id":"f1","name":"reads.fastq","project":"rfranklin/genomics",)"
    R"("created_on":"2021-07-20T10:00:00Z","modified_on":"2021-07-21T11:30:00.250Z","type":"file","parent":"root1",)"
    R"("size":1000,"metadata":{"a":"0","b":2,"big":9007199254740993,"nested":{"x":[1,true,null]}},)"
    R"("tags":["t1"],"origin":{"task":"T1"},"storage":{"type":"volume","location":"data/a.txt","volume":"rf/vol"}})";

// Gives path and query without scheme and host, the query as it was encoded. A URL that does not
// parse comes back whole, so that a failed comparison shows it.
std::string urlOf(const http::Request& r) {
  auto parsed = http::URL::parse(r.url);
  return parsed ? parsed->path + (parsed->rawQuery.empty() ? "" : "?" + parsed->rawQuery) : r.url;
}

// Sets up a route that answers requests by method and path. The route reads fileRecord and
// downloadInfoAnswer at the time of each request, so a test can change them between two calls to
// play a change on the server. Tests that need other answers replace the route as a whole.
class FileTest : public ClientFixture {
 protected:
  void SetUp() override {
    route = [this](const http::Request& r) -> errors::Result<http::Response> {
      const std::string path = pathOf(r.url);
      if (r.method == "GET" && path == "/v2/files/f1") return answer(200, fileRecord);
      if (r.method == "GET" && path == "/v2/projects/rfranklin/other") {
        return answer(200, R"({"id":"rfranklin/other","name":"Other","root_folder":"root2"})");
      }
      if (r.method == "GET" && path == "/v2/files/f1/download_info") return downloadInfoAnswer;
      // Whatever no line above matches, such as PATCH and POST, gets this record. Its id and name
      // appear in no other answer, so a test can tell whether a result was made from the answer or
      // kept from before.
      return answer(200, R"({"id":"new1","name":"answered"})");
    };
  }

  std::shared_ptr<File> fetch(std::shared_ptr<restClient>& c) {
    auto f = c->GetCurrentUser()->GetFileByID("f1");
    // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value. On
    // failure the result is null, which callers have to check before they use it.
    EXPECT_TRUE(f.ok()) << errors::message(f.error());
    return f ? *f : nullptr;
  }

  std::string fileRecord = kFileRecord;
  http::Response downloadInfoAnswer = answer(200, R"({"url":"https://storage.example.com/f1?sig=abc"})");
};

TEST_F(FileTest, UpdateSendsTheLocalNameMetadataAndTagsLeavingOutEmptyOnes) {
  struct Case {
    const char* name;
    std::string record;
    std::function<void(File&)> change;
    std::string body;
  };
  // A patch replaces only the keys it names: {"a":"1"} changes a, while b, big and nested go back
  // with their digits and order unchanged. SetMetadata drops the old keys altogether. Empty
  // metadata and an empty tag list are left out like absent ones, so a record with neither a name
  // nor these sends {}.
  const std::vector<Case> cases = {
      {"untouched values go back exactly", kFileRecord, [](File& f) { f.PatchMetadata(*RawJSON::parse(R"({"a":"1"})")); },
       R"({"name":"reads.fastq","metadata":{"a":"1","b":2,"big":9007199254740993,"nested":{"x":[1,true,null]}},"tags":["t1"]})"},
      {"replaced metadata and tags", kFileRecord,
       [](File& f) { f.SetMetadata(*RawJSON::parse(R"({"k":"v"})")).SetTags({"x", "y"}).SetName("renamed"); },
       R"({"name":"renamed","metadata":{"k":"v"},"tags":["x","y"]})"},
      {"empty metadata and tags are not sent", R"({"id":"f1","name":"n","metadata":{},"tags":[]})", [](File&) {},
       R"({"name":"n"})"},
      {"nothing to send", R"({"id":"f1"})", [](File&) {}, "{}"},
      {"metadata made by a patch", R"({"id":"f1"})", [](File& f) { f.PatchMetadata(*RawJSON::parse(R"({"n":"5"})")); },
       R"({"metadata":{"n":"5"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before fetch, which is when the file reads its record.
    fileRecord = c.record;
    auto conn = connect();
    ASSERT_NE(conn, nullptr);
    auto f = fetch(conn);
    ASSERT_NE(f, nullptr);
    c.change(*f);
    ASSERT_EQ(f->Update(), nullptr);
    EXPECT_EQ(later().back().method, "PATCH");
    EXPECT_EQ(pathOf(later().back().url), "/v2/files/f1");
    EXPECT_EQ(later().back().body, c.body);
    // The answer does not change the local record.
    EXPECT_NE(f->GetName(), "answered");
  }
}

TEST_F(FileTest, CopyAndMoveSendTheirTargets) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  auto f = fetch(conn);
  ASSERT_NE(f, nullptr);
  auto project = conn->GetCurrentUser()->GetProjectByID("rfranklin/other");
  ASSERT_TRUE(project.ok());
  // The route knows only the file path f1, so the folder is fetched under that id with a folder's
  // record put in its place. This has to come after f was fetched: f keeps its own record and the
  // paths below still say f1, while the folder's id is the dir1 of the record.
  fileRecord = R"({"id":"dir1","type":"folder","name":"dir"})";
  auto folder = getFolderByID(conn->transport(), "f1");
  ASSERT_TRUE(folder.ok());

  struct Case {
    const char* name;
    std::function<errors::Result<std::shared_ptr<File>>()> op;
    std::string path;
    std::string body;
  };
  // A body holds only what the operation sets. Without a name the target keeps none in the
  // request, as in Copy, and an empty name counts as none, as in MoveIntoFolder. Rename goes
  // through the move action with a name and no target.
  const std::vector<Case> cases = {
      {"Copy", [&] { return f->Copy(**project); }, "/v2/files/f1/actions/copy", R"({"project":"rfranklin/other"})"},
      {"CopyToFile", [&] { return f->CopyToFile(**project, "b"); }, "/v2/files/f1/actions/copy",
       R"({"name":"b","project":"rfranklin/other"})"},
      {"CopyIntoFolder", [&] { return f->CopyIntoFolder(**folder, "c"); }, "/v2/files/f1/actions/copy",
       R"({"name":"c","parent":"dir1"})"},
      {"Move", [&] { return f->Move(**project); }, "/v2/files/f1/actions/move", R"({"project":"rfranklin/other"})"},
      {"MoveToFile", [&] { return f->MoveToFile(**project, "d"); }, "/v2/files/f1/actions/move",
       R"({"name":"d","project":"rfranklin/other"})"},
      {"MoveIntoFolder", [&] { return f->MoveIntoFolder(**folder, ""); }, "/v2/files/f1/actions/move",
       R"({"parent":"dir1"})"},
      {"Rename", [&] { return f->Rename("e"); }, "/v2/files/f1/actions/move", R"({"name":"e"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = c.op();
    ASSERT_TRUE(made.ok());
    // The returned file is made from the answer, not from a copy of the local record.
    EXPECT_EQ((*made)->GetID(), "new1");
    EXPECT_EQ(later().back().method, "POST");
    EXPECT_EQ(pathOf(later().back().url), c.path);
    EXPECT_EQ(later().back().body, c.body);
  }
}

TEST_F(FileTest, ListingsMakeFoldersOnlyOfFolderEntriesAndFollowEveryPage) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (pathOf(r.url) == "/v2/files/dir1") return answer(200, R"({"id":"dir1","type":"folder"})");
    // The second page has to be recognised before the general answer below, which would otherwise
    // send the same link to the next page again and again.
    if (r.url.find("offset=2") != std::string::npos) return answer(200, R"({"items":[{"id":"e3","type":""}]})");
    return answer(200, R"({"items":[{"id":"e1","type":"folder"},{"id":"e2","type":"Folder"}]})",
                  {{"Link", "<https://api.example.com/v2/files/dir1/list/?offset=2>;rel=\"next\""}});
  };
  auto folder = getFolderByID(conn->transport(), "dir1");
  ASSERT_TRUE(folder.ok());
  auto entries = (*folder)->List();
  ASSERT_TRUE(entries.ok()) << errors::message(entries.error());
  ASSERT_EQ(entries->size(), 3u);
  // Only the exact type "folder" makes a Folder. "Folder" with a capital and an empty type both
  // give a File, and the third entry also shows that the linked page was read.
  EXPECT_NE(std::dynamic_pointer_cast<Folder>((*entries)[0]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<File>((*entries)[1]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<File>((*entries)[2]), nullptr);
  // Index 0 is the request for the folder itself, so index 1 is the first page of the listing. It
  // asks for named fields only; metadata, tags, origin and storage are not among them.
  EXPECT_EQ(urlOf(later()[1]), "/v2/files/dir1/list/?fields=href,id,name,project,created_on,modified_on,type,parent,size");
}

TEST_F(FileTest, ANewFolderIsMadeUnderThisFolder) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (r.method == "GET") return answer(200, R"({"id":"dir1","type":"folder","project":"rfranklin/genomics"})");
    return answer(201, R"({"id":"dir2","type":"folder","name":"new <dir>","parent":"dir1"})");
  };
  auto folder = getFolderByID(conn->transport(), "dir1");
  ASSERT_TRUE(folder.ok());
  auto made = (*folder)->CreateFolder("new <dir>");
  ASSERT_TRUE(made.ok()) << errors::message(made.error());
  EXPECT_EQ((*made)->GetID(), "dir2");
  EXPECT_EQ(later().back().method, "POST");
  EXPECT_EQ(pathOf(later().back().url), "/v2/files");
  EXPECT_EQ(later().back().body, R"({"name":"new <dir>","type":"folder","parent":"dir1"})");
}

TEST_F(FileTest, ProjectFileQueriesEncodeEveryValueAsAQueryValue) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (pathOf(r.url) == "/v2/projects/p/q") return answer(200, R"({"id":"p/q","root_folder":"r1"})");
    return answer(200, R"({"items":[]})");
  };
  auto project = conn->GetCurrentUser()->GetProjectByID("p/q");
  ASSERT_TRUE(project.ok());
  // The pages are empty, so this is not called; the test looks only at the URLs sent.
  const auto none = [](const FileSystemEntity&) {};
  ASSERT_EQ((*project)->GetFiles(none), nullptr);
  EXPECT_EQ(urlOf(later().back()), "/v2/files?project=p%2Fq");
  ASSERT_EQ((*project)->GetFilesMatching({{"name", {"a b/c"}}, {"tag", {"x,y", "z&w"}}}, none), nullptr);
  // A space becomes +, and a slash, comma or ampersand inside a value is percent-encoded, so "z&w"
  // cannot start a new parameter. Two values for tag give two tag parameters; the comma in "x,y"
  // does not separate values.
  EXPECT_EQ(urlOf(later().back()), "/v2/files?project=p%2Fq&name=a+b%2Fc&tag=x%2Cy&tag=z%26w");
  ASSERT_TRUE((*project)->GetFilesInFolder("r1").ok());
  EXPECT_EQ(urlOf(later().back()), "/v2/files?parent=r1");
  ASSERT_TRUE((*project)->GetRootFolder().ok());
  // r1 comes from root_folder of the project's record. The answer holds no file fields at all,
  // which is no error, since absent keys leave the record as it is.
  EXPECT_EQ(urlOf(later().back()), "/v2/files/r1");
}

// The streamed listing moves each record into one file or one folder object:
// nothing of an entry (metadata, tags, its download handle) may be left over
// in the next one.
TEST_F(FileTest, TheStreamedListingHandsOverEachEntryWhole) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  // The full record comes first, followed by a folder and a file that have almost nothing, so
  // anything left over from the first would show in the other two.
  const std::string page = std::string(R"({"items":[)") + kFileRecord +
                           R"(,{"id":"d1","name":"dir","type":"folder"},{"id":"f2","name":"plain","type":"file"}]})";
  route = [&](const http::Request& r) -> errors::Result<http::Response> {
    const std::string path = pathOf(r.url);
    if (path == "/v2/projects/p/q") return answer(200, R"({"id":"p/q","root_folder":"r1"})");
    if (path == "/v2/files/f1") return answer(200, kFileRecord);
    if (path == "/v2/files/f1/download_info") return downloadInfoAnswer;
    if (path == "/v2/files/f2") return answer(200, R"({"id":"f2","name":"plain","type":"file"})");
    if (path == "/v2/files/f2/download_info") return answer(200, R"({"url":"https://storage.example.com/f2?sig=def"})");
    return answer(200, page);
  };
  auto project = conn->GetCurrentUser()->GetProjectByID("p/q");
  ASSERT_TRUE(project.ok());
  std::vector<std::string> seen;
  errors::Error err = (*project)->GetFiles([&seen](const FileSystemEntity& e) {
    std::string line = e.GetID() + "|" + e.GetName() + "|" + e.GetParentID();
    // The callback gets a const entry, but asking for the download handle needs a File that is not
    // const.
    if (auto* f = dynamic_cast<File*>(const_cast<FileSystemEntity*>(&e))) {
      // 99 stands for tags that are absent, to tell them from an empty list, which would give 0.
      line += "|file|" + metadataText(*f) + "|" + std::to_string(f->GetTags() ? f->GetTags()->size() : 99) +
              "|" + f->GetFileOrigin().GetTask() + "|" + f->GetFileStorage().GetVolume();
      // A handle made for one file must not serve the next.
      if (e.GetID() == "f1") {
        EXPECT_TRUE(f->GetDownloadInfo().ok());
      } else {
        auto handle = f->GetDownloadInfo();
        // A failed ASSERT leaves only this call of the callback, not the test. The entry's line is
        // then missing from seen, and the comparison at the end fails as well.
        ASSERT_TRUE(handle.ok());
        EXPECT_EQ((*handle)->GetURL(), "https://storage.example.com/f2?sig=def");
      }
    } else {
      line += dynamic_cast<const Folder*>(&e) ? "|folder" : "|neither";
    }
    seen.push_back(line);
  });
  ASSERT_EQ(err, nullptr) << errors::message(err);
  // In the last line null is the absent metadata, 99 the absent tags, and the two empty ends are
  // the task and the volume. Leftovers of f1 would show there as T1 and rf/vol.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(f1|reads.fastq|root1|file|{"a":"0","b":2,"big":9007199254740993,"nested":{"x":[1,true,null]}}|1|T1|rf/vol)",
                      "d1|dir||folder",
                      "f2|plain||file|null|99||",
                  }));
}

// A listing reads every entry into one record, cleared in between: what a
// cleared record keeps of an entry would show in the next one.
TEST(ClearedFileRecordTest, IsAFreshRecord) {
  fileSystemEntityInfo record;
  ASSERT_EQ(decodeBody(kFileRecord, record), nullptr);
  // Makes sure that decoding filled something in; otherwise the comparison after clearing would
  // hold even if clearing did nothing.
  ASSERT_NE(record, fileSystemEntityInfo{});
  clearRecord(record);
  EXPECT_EQ(record, fileSystemEntityInfo{});
}

// An entry that does not decode fails the listing with the decoding's
// failure; the entries before it on its page have been handed over.
TEST_F(FileTest, AnEntryThatDoesNotDecodeFailsTheListing) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  route = [](const http::Request& r) -> errors::Result<http::Response> {
    if (pathOf(r.url) == "/v2/projects/p/q") return answer(200, R"({"id":"p/q","root_folder":"r1"})");
    // The wrong entry stands in the middle: f1 before it must arrive, while f3, which is valid,
    // must not, as the listing stops at the failure. The id of d1 is fine, yet the entry is not
    // handed over in part.
    return answer(200, R"({"items":[{"id":"f1","type":"file"},{"id":"d1","type":"folder","size":"big"},{"id":"f3"}]})");
  };
  auto project = conn->GetCurrentUser()->GetProjectByID("p/q");
  ASSERT_TRUE(project.ok());
  std::vector<std::string> seen;
  errors::Error err = (*project)->GetFiles([&seen](const FileSystemEntity& e) { seen.push_back(e.GetID()); });
  EXPECT_EQ(errors::message(err), "json: cannot unmarshal string into field size of type int");
  EXPECT_EQ(seen, (std::vector<std::string>{"f1"}));
}

// A listing without details hands over an entry's id, name, project and
// type only; what it leaves out still fails the listing when its type is
// wrong, with the message of a listing that reads it.
TEST_F(FileTest, AListingWithoutDetailsChecksWhatItLeavesOut) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  std::string items;
  // Takes items by reference and builds the page at each request, so that the loop below can
  // change the entry without a new route.
  route = [&items](const http::Request& r) -> errors::Result<http::Response> {
    if (pathOf(r.url) == "/v2/projects/p/q") return answer(200, R"({"id":"p/q","root_folder":"r1"})");
    return answer(200, R"({"items":[)" + items + "]}");
  };
  auto project = conn->GetCurrentUser()->GetProjectByID("p/q");
  ASSERT_TRUE(project.ok());
  FileListFields bare;
  bare.details = false;

  items = std::string(kFileRecord) + R"(,{"id":"d1","name":"dir","project":"p/q","type":"folder","parent":"f1"})";
  std::vector<std::string> seen;
  errors::Error err = (*project)->GetFiles(
      [&seen](const FileSystemEntity& e) {
        std::string line = e.GetID() + "|" + e.GetName() + "|" + e.GetProjectID() + "|" + e.GetType() + "|" +
                           e.GetHref() + "|" + e.GetParentID();
        if (const auto* f = dynamic_cast<const File*>(&e)) {
          line += "|" + std::to_string(f->GetSize()) + "|" + metadataText(*f) + "|" +
                  std::to_string(f->GetTags() ? 1 : 0) + "|" + f->GetFileOrigin().GetTask() + "|" +
                  f->GetFileStorage().GetVolume();
        }
        seen.push_back(line);
      },
      bare);
  ASSERT_EQ(err, nullptr) << errors::message(err);
  // After the type come href and parent, both empty although the entries have them. For the file
  // there follow size 0 instead of 1000, null metadata, 0 for absent tags, and an empty task and
  // volume.
  EXPECT_EQ(seen, (std::vector<std::string>{"f1|reads.fastq|rfranklin/genomics|file|||0|null|0||", "d1|dir|p/q|folder||"}));

  // One wrong value for each field that is left out, and also wrong types further in, such as a
  // number among the tags or as the origin's task. A size of 1.5 is a number but not an integer,
  // so it has to fail too.
  for (const char* wrong : {R"("href":1)", R"("created_on":[])", R"("modified_on":{})", R"("parent":true)",
                            R"("size":"big")", R"("size":1.5)", R"("metadata":[1])", R"("tags":"t")", R"("tags":[1])",
                            R"("origin":{"task":3})", R"("storage":"s")"}) {
    items = std::string(R"({"id":"f1","type":"file",)") + wrong + "}";
    // The same entry is listed with and without details. Both must fail and with the same text, so
    // a caller gets the same error whichever listing it picks.
    errors::Error whole = (*project)->GetFiles([](const FileSystemEntity&) {});
    errors::Error left = (*project)->GetFiles([](const FileSystemEntity&) {}, bare);
    ASSERT_NE(whole, nullptr) << wrong;
    ASSERT_NE(left, nullptr) << wrong;
    EXPECT_EQ(errors::message(left), errors::message(whole)) << wrong;
  }
}

TEST_F(FileTest, TheDownloadHandleIsMadeOnceFromAReloadAndTheDownloadInformation) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  auto f = fetch(conn);
  ASSERT_NE(f, nullptr);
  // The first call fails on purpose: a failure must not be remembered, so the next call has to
  // send its requests again.
  downloadInfoAnswer = answer(403, R"({"status":403,"code":403,"message":"no copy permission"})");
  auto failed = f->GetDownloadInfo();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(errors::message(failed.error()), "no copy permission");

  downloadInfoAnswer = answer(200, R"({"url":"https://storage.example.com/f1?sig=abc"})");
  const std::size_t before = later().size();
  auto handle = f->GetDownloadInfo();
  ASSERT_TRUE(handle.ok()) << errors::message(handle.error());
  EXPECT_EQ((*handle)->GetURL(), "https://storage.example.com/f1?sig=abc");
  EXPECT_EQ((*handle)->GetHref(), "https://api.example.com/v2/files/f1/download_info");
  // The size comes from the file's record, as the download information here has only a URL.
  EXPECT_EQ((*handle)->GetSize(), 1000);
  // Two requests make the handle: the file's record is reloaded first, then the download
  // information is read. The call after that adds none, because the handle is kept with the file.
  ASSERT_EQ(later().size(), before + 2);
  EXPECT_EQ(pathOf(later()[before].url), "/v2/files/f1");
  EXPECT_EQ(pathOf(later()[before + 1].url), "/v2/files/f1/download_info");
  EXPECT_TRUE(f->GetDownloadInfo().ok());
  EXPECT_EQ(later().size(), before + 2);

  // Reload renews the URL; a failing one keeps it.
  downloadInfoAnswer = answer(200, R"({"url":"https://storage.example.com/f1?sig=new"})");
  ASSERT_EQ((*handle)->Reload(), nullptr);
  EXPECT_EQ((*handle)->GetURL(), "https://storage.example.com/f1?sig=new");
  downloadInfoAnswer = answer(500, R"({"message":"down"})");
  EXPECT_NE((*handle)->Reload(), nullptr);
  EXPECT_EQ((*handle)->GetURL(), "https://storage.example.com/f1?sig=new");
}

TEST_F(FileTest, GettersReadTheRecordAndReloadReplacesIt) {
  auto conn = connect();
  ASSERT_NE(conn, nullptr);
  auto f = fetch(conn);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(utctime::text(f->GetCreationTime()), "2021-07-20 10:00:00 +0000 UTC");
  EXPECT_EQ(utctime::rfc3339(f->GetModificationTime()), "2021-07-21T11:30:00.25Z");
  EXPECT_EQ(f->GetFileOrigin().GetTask(), "T1");
  // Held across the reload below, to check that it reads the file's current record and not values
  // copied when it was fetched.
  const FileStorage& storage = f->GetFileStorage();
  EXPECT_EQ(storage.GetType(), StorageType::VOLUME);
  EXPECT_EQ(storage.GetLocation(), "data/a.txt");
  EXPECT_NE(f->GetMetadata().text().find(R"("big":9007199254740993)"), std::string::npos) << f->GetMetadata().text();

  // Leaves out created_on, metadata and tags: a reload replaces the whole record, so these must
  // become the zero time and absent instead of keeping their old values. The storage type "Other"
  // is not known and reads as PLATFORM.
  fileRecord = R"({"id":"f1","modified_on":"2021-07-21T11:30:00Z","storage":{"type":"Other"}})";
  ASSERT_EQ(f->Reload(), nullptr);
  EXPECT_TRUE(f->GetCreationTime().isZero());
  EXPECT_EQ(utctime::rfc3339(f->GetModificationTime()), "2021-07-21T11:30:00Z");
  EXPECT_TRUE(f->GetMetadata().absent());
  EXPECT_FALSE(f->GetTags().has_value());
  // The views see the reloaded record.
  EXPECT_EQ(storage.GetType(), StorageType::PLATFORM);
  EXPECT_EQ(f->GetFileOrigin().GetTask(), "");
}

TEST(UTCTime, TextsThatDoNotParseGiveTheZeroTime) {
  struct Case {
    const char* in;
    const char* text;
  };
  // The time 1969-12-31T00:00:00.5 lies 86399.5 seconds before 1970, so a negative count with a
  // fraction must still give the right second. Rejected are a day that does not exist (29 February
  // 2021, while 2024 has one), a space in place of T, an offset instead of Z, and a point without
  // digits. The zero time is the start of year 1, not 1970.
  const std::vector<Case> cases = {
      {"2021-07-20T10:00:00Z", "2021-07-20 10:00:00 +0000 UTC"},
      {"2024-02-29T23:59:59.123456789Z", "2024-02-29 23:59:59.123456789 +0000 UTC"},
      {"1969-12-31T00:00:00.500Z", "1969-12-31 00:00:00.5 +0000 UTC"},
      {"", "0001-01-01 00:00:00 +0000 UTC"},
      {"2021-02-29T10:00:00Z", "0001-01-01 00:00:00 +0000 UTC"},
      {"2021-07-20 10:00:00Z", "0001-01-01 00:00:00 +0000 UTC"},
      {"2021-07-20T10:00:00+01:00", "0001-01-01 00:00:00 +0000 UTC"},
      {"2021-07-20T10:00:00.Z", "0001-01-01 00:00:00 +0000 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(utctime::text(utctime::parse(c.in)), c.text) << c.in;
  // A default-made time is the same zero time that a failed parse gives.
  EXPECT_EQ(utctime::rfc3339(utctime::Time{}), "0001-01-01T00:00:00Z");
}

TEST(StorageTypeText, UnknownValuesHaveTheirOwnText) {
  EXPECT_EQ(toString(StorageType::PLATFORM), "PLATFORM");
  EXPECT_EQ(toString(StorageType::VOLUME), "VOLUME");
  // 7 matches none of the named values; the text function answers such a value with a fixed text
  // of its own.
  EXPECT_EQ(toString(static_cast<StorageType>(7)), "Unknown storage type.");
}

}  // namespace
}  // namespace zv::tarnvale::testing
