// The request bodies the resources send, byte for byte as they were when each
// was built as a nlohmann tree and sent as its plain dump: markup and line
// separators as they are, control characters escaped, broken UTF-8 repaired,
// keys in the order they were set.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tarnvale/app.h"
#include "tarnvale/automation.h"
#include "tarnvale/automation_member.h"
#include "tarnvale/automation_package.h"
#include "tarnvale/automation_upload.h"
#include "tarnvale/error.h"
#include "tarnvale/file.h"
#include "tarnvale/member.h"
#include "tarnvale/multipart_upload.h"
#include "tarnvale/project.h"
#include "tarnvale/user.h"
#include "tarnvale/volume.h"

namespace zv::tarnvale {
namespace {

using Tree = nlohmann::ordered_json;

// Markup, a line separator, a quote, a backslash, control characters, a
// character of two bytes, and bytes that are no UTF-8.
const std::string kOdd = "<a href=\"x\">&amp;</a>\xE2\x80\xA8\\\t\x01\x7F caf\xC3\xA9 \xFF\xC3 end";

// The indent of -1 gives one line without spaces, and false for ensure_ascii leaves characters
// beyond ASCII as their UTF-8 bytes. The replace handler puts U+FFFD where a byte is no UTF-8;
// under the default strict handler, kOdd's \xFF would make dump throw instead.
std::string dumped(const Tree& tree) { return tree.dump(-1, ' ', false, Tree::error_handler_t::replace); }

// Every request's body as it would be sent; every request succeeds and
// leaves its answer's record as it was.
class RecordingEndpoint final : public apiServerEndpoint {
 public:
  // Parts are joined as they come, without escaping, so an ID such as "rf/p" becomes two path
  // segments. The address plays no part in the comparisons, which look at bodies alone.
  std::string buildRelativeURL(const std::vector<std::string>& parts) const override {
    std::string url = "https://api.example.com/v2";
    for (const auto& part : parts) url += "/" + part;
    return url;
  }
  // The parameters are dropped, since they would go into the address and not into the body.
  std::string buildRelativeURLWithParams(const std::map<std::string, std::string>&,
                                         const std::vector<std::string>& parts) const override {
    return buildRelativeURL(parts);
  }
  errors::Error del(const std::string&, const Payload& payload) override { return sent(payload); }
  // The empty string stands for an answer without a next page, so a caller that follows links
  // would stop after one request.
  errors::Result<std::string> get(const std::string&, const Payload& payload, const ResultRecord&) override {
    bodies.push_back(payload.encode());
    return std::string();
  }
  errors::Error patch(const std::string&, const Payload& payload, const ResultRecord&) override { return sent(payload); }
  errors::Error post(const std::string&, const Payload& payload, const ResultRecord&) override { return sent(payload); }
  errors::Error postNoResponse(const std::string&, const Payload& payload) override { return sent(payload); }
  errors::Error put(const std::string&, const Payload& payload, const ResultRecord&) override { return sent(payload); }

  // In the order sent. One endpoint serves the whole case table, so the loop empties this list
  // before it runs a case.
  std::vector<std::string> bodies;

 private:
  // The payload is encoded here, during the call, so a record changed afterwards can't alter what
  // was recorded. The null error means success.
  errors::Error sent(const Payload& payload) {
    bodies.push_back(payload.encode());
    return nullptr;
  }
};

// "read" is put in first although it sorts after the two names that begin with '<', so a body in
// name order can't come from the order of this list.
SharedPermissions oddPermissions() {
  return std::make_shared<PermissionMap>(PermissionMap{{"read", true}, {kOdd, false}, {"<w>", true}});
}

// The permissions as their body was built: null, or a key per name in name order.
Tree permissionsTree(const SharedPermissions& permissions) {
  // Absent permissions become a JSON null, which is also the whole body expected when a member
  // without permissions is updated.
  if (!permissions) return nullptr;
  // Starting from an object matters for an empty map: a default Tree is null and would dump as
  // "null" instead of "{}".
  Tree body = Tree::object();
  for (const auto& [name, granted] : *permissions) body[name] = granted;
  return body;
}

// The text fields share one odd value, so a body is told apart by its keys and their order. The
// settings are the caller's choice because a missing value, an unlocked one and a locked one give
// three different bodies on update.
projectInfo oddProject(std::optional<projectSettings> settings) {
  projectInfo info;
  info.ID = "rf/p";
  info.Name = kOdd;
  info.Description = kOdd;
  info.FundingSource = kOdd;
  info.Type = kOdd;
  info.Settings = settings;
  return info;
}

// Each row pairs a call on a resource with the exact text its body must have. The expected text is
// worked out while the table is built; the call itself runs later, in the loop at the end.
TEST(RequestBodiesTest, AsTheirTreesWereDumped) {
  auto api = std::make_shared<RecordingEndpoint>();
  // The map sorts by byte, so "<h>" (0x3C) comes before "ETag" (0x45) in the reported headers,
  // whatever the order written here.
  const auto headers = std::map<std::string, std::string>{{"ETag", kOdd}, {"<h>", "v"}};
  auto schema = RawJSON::parse(R"({"b":1.50,"a":"<x>"})");
  ASSERT_TRUE(schema.ok());
  uploadInfo anUpload;
  anUpload.UploadID = "u";
  struct Case {
    const char* name;
    std::function<void()> send;
    std::string was;
  };
  // The send steps hold references to the locals above (api, schema, anUpload, headers), so those
  // have to be declared before this table and outlive the loop that runs it.
  const std::vector<Case> cases = {
      {"a new locked project",
       [&] { restUser({}, api).CreateProject(restProject(oddProject(projectSettings{true}), api)); },
       [] {
         // An ordered_json keeps keys in the order they are first assigned, so the order of these
         // statements is the order the body must have. Moving one changes the expected bytes.
         Tree body = Tree::object();
         body["name"] = kOdd;
         body["description"] = kOdd;
         body["billing_group"] = kOdd;
         body["type"] = kOdd;
         body["settings"] = Tree::object();
         body["settings"]["locked"] = true;
         return dumped(body);
       }()},
      {"a new project of names alone",
       [&] {
         // Settings, description and type stay unset. The empty description and type are left out
         // of the body, while the empty billing group is still sent as "" and the missing settings
         // as an empty object.
         projectInfo info;
         info.Name = kOdd;
         restUser({}, api).CreateProject(restProject(info, api));
       },
       [] {
         Tree body = Tree::object();
         body["name"] = kOdd;
         body["billing_group"] = "";
         body["settings"] = Tree::object();
         return dumped(body);
       }()},
      {"a project's changes with its lock", [&] { restProject(oddProject(projectSettings{true}), api).Update(); },
       [] {
         // The project has a type here too, but an update doesn't send it; creation does.
         Tree body = Tree::object();
         body["name"] = kOdd;
         body["description"] = kOdd;
         body["billing_group"] = kOdd;
         body["settings"] = Tree::object();
         body["settings"]["locked"] = true;
         return dumped(body);
       }()},
      {"a project's changes, unlocked", [&] { restProject(oddProject(projectSettings{false}), api).Update(); },
       [] {
         // An unlocked project sends "settings":{} and not "locked":false: the flag is written
         // when true and otherwise left out, while the object around it stays.
         Tree body = Tree::object();
         body["name"] = kOdd;
         body["description"] = kOdd;
         body["billing_group"] = kOdd;
         body["settings"] = Tree::object();
         return dumped(body);
       }()},
      {"a project's changes without settings", [&] { restProject(oddProject(std::nullopt), api).Update(); },
       [] {
         // With no settings value at all the key itself is missing. This differs from creation,
         // where the same missing value gives an empty object.
         Tree body = Tree::object();
         body["name"] = kOdd;
         body["description"] = kOdd;
         body["billing_group"] = kOdd;
         return dumped(body);
       }()},
      {"a project's new member",
       [&] {
         // The member's own user name and permissions make up the body; nothing from the project
         // it is added to appears there.
         memberInfo member;
         member.Username = kOdd;
         member.Permissions = oddPermissions();
         restProject(oddProject(std::nullopt), api).AddMember(restMember(member, api));
       },
       [] {
         Tree body = Tree::object();
         body["username"] = kOdd;
         body["permissions"] = permissionsTree(oddPermissions());
         return dumped(body);
       }()},
      {"a project's new member without permissions",
       [&] {
         // Permissions that were not set are sent as an explicit null, and the key is kept.
         memberInfo member;
         member.Username = kOdd;
         restProject(oddProject(std::nullopt), api).AddMember(restMember(member, api));
       },
       [] {
         Tree body = Tree::object();
         body["username"] = kOdd;
         body["permissions"] = nullptr;
         return dumped(body);
       }()},
      {"a member's permissions",
       [&] {
         // For a project's member the permission map is the whole body, with no "permissions" key
         // around it. An automation's member, further down, wraps the same map.
         memberInfo member;
         member.Href = "https://api.example.com/v2/m";
         member.Permissions = oddPermissions();
         restMember(member, api).Update();
       },
       dumped(permissionsTree(oddPermissions()))},
      {"a member's missing permissions", [&] { restMember({}, api).Update(); }, "null"},
      {"a file's changes",
       [&] {
         fileSystemEntityInfo info;
         info.ID = "f";
         info.Name = kOdd;
         // A Tree would read 1.50 as a double and dump it as 1.5, so the expected body is spliced
         // together around the metadata's own text.
         info.Metadata = *schema;
         info.Tags = std::vector<std::string>{kOdd, "b"};
         restFile(info, api).Update();
       },
       // The metadata went as it came; the rest as dumped.
       "{\"name\":" + dumped(kOdd) + ",\"metadata\":" + schema->text() + ",\"tags\":" + dumped(Tree::array({kOdd, "b"})) +
           "}"},
      {"a file's copy into a project",
       [&] {
         // The target project is sent by its ID, "rf/p", after the new name.
         fileSystemEntityInfo info;
         info.ID = "f";
         restFile(info, api).CopyToFile(restProject(oddProject(std::nullopt), api), kOdd);
       },
       [] {
         Tree body = Tree::object();
         body["name"] = kOdd;
         body["project"] = "rf/p";
         return dumped(body);
       }()},
      {"a file's move into a folder",
       [&] {
         // The empty name passed to the move leaves "name" out, so the body holds just the
         // folder's ID as the parent.
         fileSystemEntityInfo file, folder;
         file.ID = "f";
         folder.ID = kOdd;
         restFile(file, api).MoveIntoFolder(restFolder(folder, api), "");
       },
       [] {
         Tree body = Tree::object();
         body["parent"] = kOdd;
         return dumped(body);
       }()},
      {"a new folder",
       [&] {
         // The folder the call is made on supplies the parent; the argument is the new folder's
         // name.
         fileSystemEntityInfo folder;
         folder.ID = kOdd;
         restFolder(folder, api).CreateFolder(kOdd);
       },
       [] {
         // A braced list whose elements are all pairs starting with a string is read by nlohmann
         // as an object, not as an array of arrays. The parent is then appended as the last key.
         Tree body = {{"name", kOdd}, {"type", "folder"}};
         body["parent"] = kOdd;
         return dumped(body);
       }()},
      {"an app's copy",
       [&] {
         appInfo app;
         app.ID = "rf/p/app";
         restApp(app, api).Copy(kOdd, kOdd);
       },
       [] {
         Tree body = {{"project", kOdd}};
         body["name"] = kOdd;
         return dumped(body);
       }()},
      {"an app's copy under its own name",
       [&] {
         // An empty name means that no "name" key is sent, leaving the project alone in the body.
         appInfo app;
         app.ID = "rf/p/app";
         restApp(app, api).Copy(kOdd, "");
       },
       dumped(Tree{{"project", kOdd}})},
      {"an import", [&] { restUser({}, api).StartImportJob(kOdd, kOdd, kOdd, kOdd, true); },
       [] {
         // Source and destination are nested objects with fixed key orders. The next case shows
         // what is left out: an empty name drops destination's "name", and a false flag drops
         // "overwrite" altogether.
         Tree body = Tree::object();
         body["source"] = Tree::object();
         body["source"]["volume"] = kOdd;
         body["source"]["location"] = kOdd;
         body["destination"] = Tree::object();
         body["destination"]["project"] = kOdd;
         body["destination"]["name"] = kOdd;
         body["overwrite"] = true;
         return dumped(body);
       }()},
      {"an import under the file's own name", [&] { restUser({}, api).StartImportJob("v", "l", "p", "", false); },
       R"({"source":{"volume":"v","location":"l"},"destination":{"project":"p"}})"},
      {"a volume's deactivation",
       [&] {
         // The argument true doesn't reach the body, which is the same fixed object that turns the
         // volume off.
         volumeInfo volume;
         volume.ID = "rf/vol";
         restVolume(volume, api).Deactivate(true);
       },
       R"({"active":false})"},
      {"a new upload",
       [&] {
         // The size is beyond 32 bits (4294967296 at most), so a narrowing anywhere on the way to
         // the body would show as another number.
         auto request = CreateUploadRequestBuilder()
                            .SetProjectID(kOdd)
                            .SetFileName(kOdd)
                            .SetSize(5000000000)
                            .SetPartSize(5)
                            .SetMD5(kOdd)
                            .SetOverwrite(true)
                            .Build();
         initUpload(api, *request);
       },
       [] {
         Tree body = Tree::object();
         body["project"] = kOdd;
         body["name"] = kOdd;
         body["size"] = std::int64_t{5000000000};
         body["part_size"] = std::int64_t{5};
         body["md5"] = kOdd;
         // The key has a capital O here, unlike the import's "overwrite", and it is written even
         // when false, as the next case shows. Size, part size and MD5 are left out there because
         // they were not set.
         body["Overwrite"] = true;
         return dumped(body);
       }()},
      {"a new upload of an empty file",
       [&] { initUpload(api, *CreateUploadRequestBuilder().SetProjectID("p").SetFileName("n").Build()); },
       R"({"project":"p","name":"n","Overwrite":false})"},
      {"an uploaded part", [&] { restUpload(anUpload, api).ReportUploadedPart(3, headers); },
       [&] {
         Tree body = Tree::object();
         body["part_number"] = std::int64_t{3};
         body["response"] = Tree::object();
         // nlohmann turns the string map into an object in the map's order. An empty map leaves
         // "headers" out, so the next case expects "response":{}.
         body["response"]["headers"] = headers;
         return dumped(body);
       }()},
      {"an uploaded part without headers", [&] { restUpload(anUpload, api).ReportUploadedPart(3, {}); },
       R"({"part_number":3,"response":{}})"},
      {"an automation's name",
       [&] {
         automationInfo automation;
         automation.ID = "a";
         automation.Name = kOdd;
         restAutomation(automation, api).Update();
       },
       [] {
         Tree body = Tree::object();
         body["name"] = kOdd;
         return dumped(body);
       }()},
      {"an automation's new member",
       [&] {
         // The member's ID and type come before its permissions; the automation's own ID is not in
         // the body.
         automationInfo automation;
         automation.ID = "a";
         automationMemberInfo member;
         member.ID = kOdd;
         member.Type = kOdd;
         member.Permissions = oddPermissions();
         restAutomation(automation, api).AddMember(restAutomationMember(member, api));
       },
       [] {
         Tree body = Tree::object();
         body["id"] = kOdd;
         body["type"] = kOdd;
         body["permissions"] = permissionsTree(oddPermissions());
         return dumped(body);
       }()},
      {"an automation member's permissions",
       [&] {
         // The permissions sit under a key here, so the body is {"permissions":{...}} and not the
         // bare map.
         automationMemberInfo member;
         member.Href = "https://api.example.com/v2/m";
         member.Permissions = oddPermissions();
         restAutomationMember(member, api).Update();
       },
       [] {
         Tree body = Tree::object();
         body["permissions"] = permissionsTree(oddPermissions());
         return dumped(body);
       }()},
      {"an automation's new package",
       [&] {
         // The limit of -1 is sent as it is, not taken for a missing one. The schema is spliced in
         // from its text for the same reason as the file's metadata: a Tree would lose the last
         // digit of 1.50.
         automationInfo automation;
         automation.ID = "a";
         restAutomation(automation, api).AddPackage(kOdd, kOdd, *schema, -1, kOdd);
       },
       // The schema went as the package held it.
       "{\"version\":" + dumped(kOdd) + ",\"location\":" + dumped(kOdd) + ",\"schema\":" + schema->text() +
           ",\"memory_limit\":-1,\"python\":" + dumped(kOdd) + "}"},
      {"an automation's new package without a schema",
       [&] {
         // Three kinds of missing value behave differently: the empty schema and the absent limit
         // are sent as null with their keys kept, while the empty Python version drops its key.
         automationInfo automation;
         automation.ID = "a";
         restAutomation(automation, api).AddPackage("1", "l", RawJSON(), std::nullopt, "");
       },
       R"({"version":"1","location":"l","schema":null,"memory_limit":null})"},
      {"a package's changes", [&] { updateAutomationPackage(api, "p", kOdd, 7); },
       [] {
         // Both keys are sent even when there is nothing to set: the next case has an empty
         // address as "" and an absent limit as null.
         Tree body = Tree::object();
         body["custom_url"] = kOdd;
         body["memory_limit"] = std::int64_t{7};
         return dumped(body);
       }()},
      {"a package's changes without a limit", [&] { updateAutomationPackage(api, "p", "", std::nullopt); },
       R"({"custom_url":"","memory_limit":null})"},
      {"a new package upload", [&] { initializeAutomationUpload(api, kOdd, kOdd, 5000000000, 5, kOdd); },
       [] {
         // Much like a project's upload, but keyed by automation and without an overwrite flag.
         Tree body = Tree::object();
         body["automation_id"] = kOdd;
         body["name"] = kOdd;
         body["size"] = std::int64_t{5000000000};
         body["part_size"] = std::int64_t{5};
         body["md5"] = kOdd;
         return dumped(body);
       }()},
      {"a package's uploaded part",
       [&] {
         automationUploadInfo upload;
         upload.UploadID = "u";
         restAutomationUpload(upload, api).ReportPart(2, &headers);
       },
       [&] {
         Tree body = Tree::object();
         body["part_number"] = 2;
         body["response"] = Tree::object();
         Tree reported = Tree::object();
         // Copying the headers one by one follows the map's order, so "<h>" is again expected
         // before "ETag".
         for (const auto& [name, value] : headers) reported[name] = value;
         body["response"]["headers"] = reported;
         return dumped(body);
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api->bodies.clear();
    c.send();
    // Exactly one body is required, which catches a call that sends nothing as well as one that
    // sends twice. The assertion also guards the index below; when it fails, the remaining cases
    // are not run.
    ASSERT_EQ(api->bodies.size(), 1u);
    EXPECT_EQ(api->bodies[0], c.was);
  }
}

// The fields are output: markup escaped as in all the program's JSON.
TEST(RequestBodiesTest, PlatformErrorFieldsAsTheirTreeWasDumped) {
  // The same odd text is used for the message and for the further information, so the escaping is
  // checked in both.
  const Error err("9f<1c>", 404, -6002, kOdd, kOdd);
  Tree fields = Tree::object();
  fields["RequestID"] = "9f<1c>";
  fields["status"] = 404;
  fields["code"] = -6002;
  fields["message"] = kOdd;
  fields["moreInfo"] = kOdd;
  std::string escaped;
  for (const char c : dumped(fields)) {
    if (c == '<' || c == '>' || c == '&') {
      escaped += fmt::format("\\u{:04x}", static_cast<int>(c));
    } else {
      escaped += c;
    }
  }
  // kOdd's line separator too.
  const std::string separator = "\xE2\x80\xA8";
  // The separator takes three bytes in UTF-8. Its replacement is plain ASCII and can't contain it,
  // so each round removes one and the loop ends, here after two: one in the message and one in the
  // further information.
  for (std::size_t at; (at = escaped.find(separator)) != std::string::npos;) escaped.replace(at, 3, "\\u2028");
  EXPECT_EQ(err.fields(), escaped);
}

}  // namespace
}  // namespace zv::tarnvale
