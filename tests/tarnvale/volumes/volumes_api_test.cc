// The API client's volume operations where the commands do not show all they
// do: the contents iterator step by step (one request per page, the last page
// with the finished flag, nothing after it, a failing or unreadable page),
// the addresses of volumes and objects with awkward ids and keys, the bodies
// of the changes and what an answer does to the record.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/routes/routes.h"
#include "tarnvale/platform_client_fixture.h"
#include "tarnvale/volume.h"

namespace zv::tarnvale {
namespace {

using fakes::Answer;
using json = nlohmann::json;

// All objects share one modification time in milliseconds; the size differs from object to object
// and serves to tell them apart.
json object(const std::string& location, std::int64_t size) {
  return {{"location", location}, {"type", "s3"}, {"metadata", {{"size", size}, {"lastModified", 1700000000000}}}};
}

// Whether the target is head followed by one query value: no blank, "&" or
// "#" that would cut it. That the fake finds the entry shows the rest (a "+"
// or "%" of the key) arrived intact.
bool isOneQueryValue(const std::string& target, const std::string& head) {
  // The head may itself contain "&", as in "?fields=_all&prefix=", so it is matched as a whole and
  // the search for separators starts behind it.
  if (!target.starts_with(head)) return false;
  // An empty value is refused too: a target equal to the head would mean that the value was lost
  // on the way.
  return target.find_first_of(" &#", head.size()) == std::string::npos && target.size() > head.size();
}

// Holds two volumes, one with a plain id and one whose id needs escaping, and the objects of the
// first. Tests that count requests begin with raw(), which leaves the journal empty.
class VolumesAPITest : public testing::PlatformClientTest {
 protected:
  void SetUp() override {
    fake.start();
    // With two entries per page, the four entries of the top level fill exactly two pages, so the
    // finished flag is tested on a page that is full.
    fake.setPageSize(2);
    // The service's "max" does not fit a signed 64-bit integer, hence the "u" suffix; it must come
    // back unrounded when the volume is updated. The second volume's id has a blank and a "#",
    // which would break an address if left unescaped.
    fake.addCollection("storage/volumes",
                       {{{"id", "rfranklin/raw"},
                         {"name", "raw"},
                         {"description", "Raw reads"},
                         {"active", true},
                         {"access_mode", "RW"},
                         {"created_on", "2023-11-14T22:13:20Z"},
                         {"updated_on", "2024-01-02T08:00:00Z"},
                         {"service",
                          {{"type", "s3"}, {"bucket", "tv-raw"}, {"prefix", "runs/"}, {"max", 12345678901234567890u}}}},
                        {{"id", "rfranklin/my vol#1"}, {"name", "my vol#1"}, {"active", false}}});
    // The top level: three objects and the level "runs/"; below it one
    // object and the level "run 1&2 #3 +50%/" with its object.
    fake.addCollection("storage/volumes/rfranklin/raw/objects",
                       {object("a.txt", 1), object("b.txt", 2), object("c.txt", 3), object("runs/x.bam", 4),
                        object("runs/run 1&2 #3 +50%/y.bam", 5)});
    fakes::addVolumesRoutes(fake);
    connect();
  }

  // Fetches the volume and then forgets that request, so journals start at zero for the test. A
  // failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value; callers must therefore check the pointer for null before going on.
  std::shared_ptr<Volume> raw() {
    auto v = client->GetVolumeByID("rfranklin/raw");
    EXPECT_TRUE(v.ok()) << errors::message(v.error());
    fake.clearJournal();
    return v.ok() ? *v : nullptr;
  }

  // Flattens a page into one comparable list: objects first, then levels marked "PRE ". The two
  // lists stay apart in the page, so this order says nothing about how the entries were mixed in
  // the answer.
  static std::vector<std::string> locations(const VolumeContentsPage& page) {
    std::vector<std::string> out;
    for (const auto& i : page.items) out.push_back(i->GetLocation());
    for (const auto& p : page.prefixes) out.push_back("PRE " + p->GetPrefix());
    return out;
  }
};

// The time and size of an object are read from its metadata by its type, as
// it is decoded; the metadata itself is kept with its numbers as written.
TEST(VolumeItemDecodeTest, StatByTypeAndMetadataKept) {
  struct Case {
    std::string name, body;
    // Compared exactly. Every expected number in the table is one that a double can hold,
    // including the rounded ones.
    double modified, size;
    std::string metadata;
    bool fails = false;
  };
  // The type chooses where the time is read: for "gcs" it is updated.value, so 1500 wins over the
  // lastModified of 9 beside it. Of a key written twice the last one counts, in the numbers and in
  // the kept text. 9007199254740993 is 2^53 + 1, halfway between two doubles, and reads as
  // 9007199254740992, while the text keeps the original digits. Missing and null metadata are no
  // errors; an array is.
  const std::vector<Case> cases = {
      {"s3", R"({"type":"s3","metadata":{"size":12,"lastModified":1700000000000,"eTag":"\"x\""}})", 1700000000000, 12,
       R"({"eTag":"\"x\"","lastModified":1700000000000,"size":12})"},
      {"gcs reads updated.value", R"({"type":"gcs","metadata":{"updated":{"value":1500},"size":7,"lastModified":9}})", 1500,
       7, R"({"lastModified":9,"size":7,"updated":{"value":1500}})"},
      {"another type has neither", R"({"type":"azure","metadata":{"size":9,"lastModified":5}})", 0, 0,
       R"({"lastModified":5,"size":9})"},
      {"a key written twice counts last", R"({"type":"s3","metadata":{"size":1,"size":2e3}})", 0, 2000,
       R"({"size":2e3})"},
      {"integers past 2^53 and below 0 read as their nearest doubles, kept as written",
       R"({"type":"s3","metadata":{"size":9007199254740993,"lastModified":-18446744073709551617}})",
       -18446744073709551616.0, 9007199254740992.0, R"({"lastModified":-18446744073709551617,"size":9007199254740993})"},
      {"gcs: updated written twice", R"({"type":"gcs","metadata":{"updated":{"value":1},"updated":{"value":-5}}})", -5, 0,
       R"({"updated":{"value":-5}})"},
      {"a text is no number", R"({"type":"s3","metadata":{"size":"12","lastModified":null}})", 0, 0,
       R"({"lastModified":null,"size":"12"})"},
      {"no metadata", R"({"type":"s3"})", 0, 0, ""},
      {"null metadata", R"({"type":"s3","metadata":null})", 0, 0, ""},
      {"metadata of the wrong type", R"({"type":"s3","metadata":[1]})", 0, 0, "", true},
  };
  for (const auto& c : cases) {
    // A new item for each case, so zeros and empty text cannot be hidden by values from the case
    // before.
    volumesContentItem item;
    errors::Error err = decodeBody(c.body, item);
    EXPECT_EQ(err != nullptr, c.fails) << c.name;
    EXPECT_EQ(item.Stat.ModifiedMillis, c.modified) << c.name;
    EXPECT_EQ(item.Stat.Size, c.size) << c.name;
    // The kept text has its keys sorted, but numbers keep their spelling: "2e3" stays "2e3"
    // although the size reads as 2000.
    EXPECT_EQ(item.Metadata.text(), c.metadata) << c.name;
  }
}

TEST_F(VolumesAPITest, ContentsComeOnePagePerStepAndNothingAfterTheLast) {
  auto volume = raw();
  ASSERT_NE(volume, nullptr);
  // An empty prefix means the top level. It is left out of the query entirely, as the list of
  // targets at the end shows.
  auto it = volume->GetContentsIterator("");
  EXPECT_TRUE(fake.journal().empty()) << "an iterator is made without a request";

  auto first = it->Next();
  ASSERT_EQ(first.err, nullptr) << errors::message(first.err);
  EXPECT_EQ(locations(first), (std::vector<std::string>{"a.txt", "b.txt"}));
  // More pages follow. The flag is what tells a caller so, not the number of entries in the page.
  EXPECT_FALSE(first.finished);
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.items[0]->GetVolume(), "rfranklin/raw");
  EXPECT_EQ(first.items[0]->GetType(), "s3");
  EXPECT_EQ(first.items[1]->GetMetadata().text(), R"({"lastModified":1700000000000,"size":2})");
  EXPECT_EQ(first.items[1]->GetStat().Size, 2);
  EXPECT_EQ(first.items[1]->GetStat().ModifiedMillis, 1700000000000);

  // The last page arrives together with the flag.
  auto second = it->Next();
  ASSERT_EQ(second.err, nullptr) << errors::message(second.err);
  // "runs/" appears once although two stored objects lie below it: a level is listed by its name
  // and its contents are not.
  EXPECT_EQ(locations(second), (std::vector<std::string>{"c.txt", "PRE runs/"}));
  // The finished page carries entries of its own, so a loop has to handle them before it stops on
  // the flag.
  EXPECT_TRUE(second.finished);

  // A step after the end is allowed and harmless: no error, no entries, and the flag again.
  auto after = it->Next();
  EXPECT_EQ(after.err, nullptr);
  EXPECT_TRUE(after.finished);
  EXPECT_TRUE(after.items.empty() && after.prefixes.empty());
  // Two requests for three steps, so the third was answered without asking the platform.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "GET /v2/storage/volumes/rfranklin/raw/list?fields=_all",
                           "GET /v2/storage/volumes/rfranklin/raw/list?fields=_all&continuation_token=2",
                       }));
}

// A listing that leaves out the entries' addresses or the objects' metadata
// still reads their times and sizes, and fails on the same pages.
TEST_F(VolumesAPITest, FieldsLeftOutAreCheckedNotKept) {
  auto volume = raw();
  ASSERT_NE(volume, nullptr);
  struct Case {
    const char* name;
    VolumeContentsFields fields;
  };
  // Both switches default to true, so the empty braces ask for everything.
  for (const auto& c : {Case{"everything", {}}, Case{"no addresses", {.hrefs = false}},
                        Case{"no metadata", {.metadata = false}}, Case{"neither", {.hrefs = false, .metadata = false}}}) {
    SCOPED_TRACE(c.name);
    // The iterator is a temporary and is gone after this statement; the page returned by value is
    // used on its own.
    auto page = volume->GetContentsIterator("runs/", c.fields)->Next();
    ASSERT_EQ(page.err, nullptr) << errors::message(page.err);
    ASSERT_EQ(page.items.size(), 1u);
    ASSERT_EQ(page.prefixes.size(), 1u);
    const auto& item = *page.items[0];
    EXPECT_EQ(item.GetLocation(), "runs/x.bam");
    EXPECT_EQ(item.GetVolume(), "rfranklin/raw");
    EXPECT_EQ(item.GetType(), "s3");
    // Size and time are taken from the metadata while decoding, so they are there even when its
    // text is not kept.
    EXPECT_EQ(item.GetStat().Size, 4);
    EXPECT_EQ(item.GetStat().ModifiedMillis, 1700000000000);
    // Left out means empty text, the same as for an object that has no metadata.
    EXPECT_EQ(item.GetMetadata().text(), c.fields.metadata ? R"({"lastModified":1700000000000,"size":4})" : "");
    EXPECT_EQ(item.GetHref().empty(), !c.fields.hrefs);
    EXPECT_EQ(page.prefixes[0]->GetPrefix(), "runs/run 1&2 #3 +50%/");
    EXPECT_EQ(page.prefixes[0]->GetHref().empty(), !c.fields.hrefs);

    // Each body has one member of the wrong type. The expected error does not depend on the
    // switches: an href of 7 fails the page even when addresses are not wanted.
    const std::vector<std::pair<std::string, std::string>> wrongPages = {
        {R"({"items":[{"href":7,"location":"a"}]})", "json: cannot unmarshal number into field href of type string"},
        {R"({"prefixes":[{"href":[],"prefix":"p/"}]})", "json: cannot unmarshal array into field href of type string"},
        {R"({"items":[{"location":"a","metadata":[1]}]})",
         "json: cannot unmarshal array into field metadata of type map[string]interface {}"},
    };
    for (const auto& [body, error] : wrongPages) {
      // Covers one request only, so it is set again for each body. The status is 200, which leaves
      // the decoding as the only cause of failure.
      fake.failRequest(1, Answer::verbatim(200, body));
      auto failed = volume->GetContentsIterator("runs/", c.fields)->Next();
      EXPECT_EQ(errors::message(failed.err), error) << body;
      // A page that fails hands over none of its entries.
      EXPECT_TRUE(failed.items.empty() && failed.prefixes.empty()) << body;
    }
  }
}

// An object's metadata in a page keeps every number as written, keys in
// one order and strings escaped as the program's JSON output escapes them,
// however the page lays it out.
TEST_F(VolumesAPITest, MetadataOfAPageKeepsItsNumbersAsWritten) {
  auto volume = raw();
  ASSERT_NE(volume, nullptr);
  struct Case {
    // An empty "kept" is a shorthand for rows whose metadata is already in its final form.
    std::string name, metadata, kept;  // kept: empty when the metadata is kept as it came
  };
  const std::vector<Case> cases = {
      {"compact, in order", R"({"eTag":"\"x\"","size":12,"tags":[1,{"a":null}]})", ""},
      {"blanks", R"({ "size" : 12 ,"a":[ ] })", R"({"a":[],"size":12})"},
      {"keys out of order and twice", R"({"size":1,"eTag":"e","size":2})", R"({"eTag":"e","size":2})"},
      {"numbers as written", R"({"a":1.50,"b":-0,"c":1e3,"d":12345678901234567890123,"e":1E+12})", ""},
      {"escapes written anew", R"({"a":"\u0041\/","b":"<&>","c":"\u00e9\t"})",
       R"({"a":"A/","b":"\u003c\u0026\u003e","c":"é\t"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = c.kept.empty() ? c.metadata : c.kept;
    // The same metadata in two layouts: compact with the metadata last, and with a byte order
    // mark, blanks and the metadata ahead of the location. Both must give the same text, so the
    // result may not depend on where the metadata stands.
    for (const std::string& page :
         {R"({"items":[{"location":"a","type":"s3","metadata":)" + c.metadata + "}]}",
          "\xEF\xBB\xBF \n" + std::string(R"({"items": [ {"metadata": )") + c.metadata + R"(, "location": "a"} ]})"}) {
      fake.failRequest(1, Answer::verbatim(200, page));
      auto got = volume->GetContentsIterator("runs/")->Next();
      ASSERT_EQ(got.err, nullptr) << errors::message(got.err) << page;
      ASSERT_EQ(got.items.size(), 1u) << page;
      EXPECT_EQ(got.items[0]->GetMetadata().text(), expected) << page;
    }
  }
}

// The level's name has a blank, "&", "#", "+" and "%". Sent raw, the "&" alone would cut the
// prefix to "runs/run 1", and the fake would find no such level.
TEST_F(VolumesAPITest, APrefixWithSpecialCharactersReachesThePlatformIntact) {
  auto volume = raw();
  ASSERT_NE(volume, nullptr);
  auto page = volume->GetContentsIterator("runs/run 1&2 #3 +50%/")->Next();
  ASSERT_EQ(page.err, nullptr) << errors::message(page.err);
  EXPECT_EQ(locations(page), (std::vector<std::string>{"runs/run 1&2 #3 +50%/y.bam"}));
  EXPECT_TRUE(page.finished);
  ASSERT_EQ(fake.journal().size(), 1u);
  // The fake found the level, so the value arrived decoded as sent; nothing of it splits the query.
  EXPECT_TRUE(isOneQueryValue(fake.journal()[0].target, "/v2/storage/volumes/rfranklin/raw/list?fields=_all&prefix="))
      << fake.journal()[0].target;

  // One level down: an object and a level in one page, each in its own list.
  auto runs = volume->GetContentsIterator("runs/")->Next();
  ASSERT_EQ(runs.err, nullptr);
  EXPECT_EQ(locations(runs), (std::vector<std::string>{"runs/x.bam", "PRE runs/run 1&2 #3 +50%/"}));
}

// Each block fetches its own volume and makes its own iterator, so a failure in one does not carry
// over to the next.
TEST_F(VolumesAPITest, AFailedOrUnreadablePageEndsTheSteps) {
  {
    SCOPED_TRACE("a page that fails");
    auto volume = raw();
    ASSERT_NE(volume, nullptr);
    auto it = volume->GetContentsIterator("");
    // The first page has to succeed, so that the failure set below hits a step in the middle of
    // the listing.
    ASSERT_EQ(it->Next().err, nullptr);
    fake.failRequest(1, Answer::error(503, 503, "Busy."));
    auto failed = it->Next();
    ASSERT_NE(failed.err, nullptr);
    EXPECT_EQ(errors::message(failed.err), "Busy.");
    // A failed step does not set the flag. A caller has to look at the error first, or a loop that
    // waits for the flag would go on.
    EXPECT_FALSE(failed.finished);
    EXPECT_TRUE(failed.items.empty() && failed.prefixes.empty());
    // No link is left: a further step must not reach the platform.
    const std::size_t sent = fake.journal().size();
    auto again = it->Next();
    // Either outcome is accepted, a repeated error or a quiet end, as long as a loop can stop and
    // no entries appear.
    EXPECT_TRUE(again.err != nullptr || again.finished);
    EXPECT_TRUE(again.items.empty() && again.prefixes.empty());
    // Compared with the count taken after the failure, so the failed request itself is included.
    EXPECT_EQ(fake.journal().size(), sent);
  }
  {
    SCOPED_TRACE("a page that is not JSON fails as a failed page does, never a silent end");
    auto volume = raw();
    ASSERT_NE(volume, nullptr);
    // Here the very first page cannot be read, and it must give an error instead of looking like
    // an empty volume.
    fake.failRequest(1, Answer::notJson());
    auto page = volume->GetContentsIterator("")->Next();
    EXPECT_NE(page.err, nullptr);
    EXPECT_FALSE(page.finished);
  }
  {
    SCOPED_TRACE("an id that cannot be addressed fails the first step without a request");
    // The record's id comes from an answer; a dot segment cannot be addressed.
    fake.failRequest(1, Answer::json(200, {{"id", "rfranklin/.."}, {"name", ".."}}));
    auto answered = client->GetVolumeByID("rfranklin/raw");
    ASSERT_TRUE(answered.ok()) << errors::message(answered.error());
    ASSERT_EQ((*answered)->GetID(), "rfranklin/..");
    fake.clearJournal();
    // Making the iterator cannot report an error, so a refused id shows up in the page of the
    // first step.
    auto page = (*answered)->GetContentsIterator("")->Next();
    EXPECT_NE(page.err, nullptr);
    EXPECT_FALSE(page.finished);
    EXPECT_TRUE(fake.journal().empty());
  }
}

TEST_F(VolumesAPITest, VolumesAndObjectsAreAddressedBySegmentsAndQueryValues) {
  auto spaced = client->GetVolumeByID("rfranklin/my vol#1");
  ASSERT_TRUE(spaced.ok()) << errors::message(spaced.error());
  EXPECT_EQ((*spaced)->GetName(), "my vol#1");
  // The slash between owner and name stays a separator; within the name the blank becomes "%20"
  // and the "#" becomes "%23", which would otherwise start a fragment.
  EXPECT_EQ(fake.journal().back().target, "/v2/storage/volumes/rfranklin/my%20vol%231");

  auto refused = client->GetVolumeByID("rfranklin/..");
  EXPECT_FALSE(refused.ok());
  // The last entry is still that of the lookup before, which proves that the refusal happened in
  // the client.
  EXPECT_EQ(fake.journal().back().target, "/v2/storage/volumes/rfranklin/my%20vol%231") << "no request sent";

  auto volume = raw();
  ASSERT_NE(volume, nullptr);
  // An object's key may contain slashes and is sent as a single query value, not as part of the
  // path.
  auto item = volume->GetItemByID("runs/run 1&2 #3 +50%/y.bam");
  ASSERT_TRUE(item.ok()) << errors::message(item.error());
  EXPECT_EQ((*item)->GetLocation(), "runs/run 1&2 #3 +50%/y.bam");
  EXPECT_EQ((*item)->GetMetadata().text(), R"({"lastModified":1700000000000,"size":5})");
  EXPECT_EQ((*item)->GetStat().Size, 5);
  const std::string target = fake.journal().back().target;
  const std::string head = "/v2/storage/volumes/rfranklin/raw/object?location=";
  // Both ends are checked first, because the cut below assumes this exact ending.
  ASSERT_TRUE(target.starts_with(head) && target.ends_with("&fields=_all")) << target;
  // "&fields=_all" is 12 characters long. It is cut off because its "&" would otherwise count as a
  // split in the value.
  EXPECT_TRUE(isOneQueryValue(target.substr(0, target.size() - 12), head)) << target;

  // This key can be addressed, so the request is sent and the error is the platform's own message.
  auto missing = volume->GetItemByID("nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(errors::message(missing.error()), "Object not found.");
}

// The steps build on one another with a single volume object: the update, the switches, a refusal,
// a reload and the deletion. Their order matters, as each checks the state the previous one left.
TEST_F(VolumesAPITest, ChangesSendTheirBodiesAndAnswersReplaceTheRecord) {
  auto volume = raw();
  ASSERT_NE(volume, nullptr);

  // Update states the whole volume; the service travels exactly as held.
  volume->SetDescription("Reads, checked");
  ASSERT_EQ(volume->Update(), nullptr);
  auto sent = fake.journal().back();
  EXPECT_EQ(sent.method + " " + sent.target, "PATCH /v2/storage/volumes/rfranklin/raw");
  // The top-level keys come in a fixed order that is not alphabetical, whereas those inside the
  // service are sorted. "max" still has all its digits, and "active" is sent although it was not
  // changed.
  EXPECT_EQ(sent.body,
            R"({"access_mode":"RW","description":"Reads, checked",)"
            R"("service":{"bucket":"tv-raw","max":12345678901234567890,"prefix":"runs/","type":"s3"},"active":true})");

  struct Case {
    std::string name;
    std::function<errors::Error(Volume&)> act;
    std::string request;
    bool active;
  };
  // All three act on the same volume, so the order counts: it ends up inactive, which the refused
  // change further down depends on. "force=true" appears in the query only when asked for; a plain
  // deactivation has no query at all.
  const std::vector<Case> cases = {
      {"deactivate", [](Volume& v) { return v.Deactivate(false); },
       R"(PATCH /v2/storage/volumes/rfranklin/raw {"active":false})", false},
      {"reactivate", [](Volume& v) { return v.Reactivate(); },
       R"(PATCH /v2/storage/volumes/rfranklin/raw {"active":true})", true},
      {"deactivate by force", [](Volume& v) { return v.Deactivate(true); },
       R"(PATCH /v2/storage/volumes/rfranklin/raw?force=true {"active":false})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearJournal();
    ASSERT_EQ(c.act(*volume), nullptr);
    ASSERT_EQ(fake.journal().size(), 1u);
    const auto e = fake.journal()[0];
    EXPECT_EQ(e.method + " " + e.target + " " + e.body, c.request);
    EXPECT_EQ(volume->IsActive(), c.active);
    // The platform's answer, with its time of change, is the record now.
    EXPECT_EQ(volume->GetUpdateTime(), "2024-03-14T09:00:00Z");
  }

  // A refused change leaves the record as it was.
  fake.failRequest(1, Answer::error(409, 9102, "Volume has running imports or exports."));
  // Asks for the opposite of the present state. Had the object been switched before the answer
  // came, IsActive() would now be true.
  const errors::Error refused = volume->Reactivate();
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(errors::message(refused), "Volume has running imports or exports.");
  EXPECT_FALSE(volume->IsActive());

  // Reload brings what changed on the platform; a key the answer lacks empties its field.
  json changed = fake.records("storage/volumes")[0];
  changed["description"] = "Moved";
  changed.erase("created_on");
  ASSERT_TRUE(fake.replaceRecord("storage/volumes", "rfranklin/raw", changed));
  ASSERT_EQ(volume->Reload(), nullptr);
  EXPECT_EQ(volume->GetDescription(), "Moved");
  // Empty, not the old date: a reload replaces the record and does not merge the answer into it.
  EXPECT_EQ(volume->GetCreationTime(), "");

  ASSERT_EQ(volume->Delete(), nullptr);
  EXPECT_EQ(targets().back(), "DELETE /v2/storage/volumes/rfranklin/raw");
  // The deletion is confirmed by asking the platform again, not by the state of the object at
  // hand.
  EXPECT_FALSE(client->GetVolumeByID("rfranklin/raw").ok());
}

TEST_F(VolumesAPITest, CreationSendsOnlyTheKeysGiven) {
  // Given with "type" first; the bodies below show the service's keys sorted, in the nested object
  // as well.
  const RawJSON service = *RawJSON::parse(R"({"type":"gcs","bucket":"b","credentials":{"private_key":"k"}})");
  struct Case {
    std::string description, accessMode, body;
  };
  // Empty texts leave their keys out, so the platform does not receive "" as a description or an
  // access mode.
  const std::vector<Case> cases = {
      {"", "", R"({"name":"new","service":{"bucket":"b","credentials":{"private_key":"k"},"type":"gcs"}})"},
      {"D", "RO",
       R"({"name":"new","description":"D","access_mode":"RO",)"
       R"("service":{"bucket":"b","credentials":{"private_key":"k"},"type":"gcs"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Frees the name for this round, as the previous one has created it; in the first round there
    // is nothing to remove. The id is made of the current user's name and the volume's name.
    fake.removeRecord("storage/volumes", std::string(fake.currentUser().value("username", "")) + "/new");
    fake.clearJournal();
    auto made = client->CreateVolume("new", c.description, c.accessMode, service);
    ASSERT_TRUE(made.ok()) << errors::message(made.error());
    EXPECT_EQ((*made)->GetName(), "new");
    // The request does not mention "active", so this value is read from the answer.
    EXPECT_TRUE((*made)->IsActive());
    EXPECT_EQ(fake.journal().back().body, c.body);
  }
  // This time the record of the last round is left in place, so the same name is refused.
  auto again = client->CreateVolume("new", "", "", service);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(errors::message(again.error()), "Volume already exists.");
}

TEST_F(VolumesAPITest, TheListingFollowsEveryPage) {
  // Takes the place of the two volumes from the setup. Five records at two per page make pages of
  // two, two and one.
  fake.addCollection("storage/volumes", {{{"id", "a/1"}}, {{"id", "a/2"}}, {{"id", "a/3"}}, {{"id", "a/4"}}, {{"id", "a/5"}}});
  fake.clearJournal();
  std::vector<std::string> ids;
  errors::Error err = client->GetCurrentUser()->GetVolumes([&ids](const Volume& v) { ids.push_back(v.GetID()); });
  ASSERT_EQ(err, nullptr) << errors::message(err);
  EXPECT_EQ(ids, (std::vector<std::string>{"a/1", "a/2", "a/3", "a/4", "a/5"}));
  EXPECT_EQ(targets().front(), "GET /v2/storage/volumes");
  // A short last page ends the listing without a further request.
  EXPECT_EQ(targets().size(), 3u);

  // Fails the last page, the one with "a/5". Two good pages before it do not turn the result into
  // a success.
  fake.failPage("storage/volumes", 3, Answer::error(500, 500, "Down."));
  errors::Error failed = client->GetCurrentUser()->GetVolumes([](const Volume&) {});
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(errors::message(failed), "Down.");
}

}  // namespace
}  // namespace zv::tarnvale
