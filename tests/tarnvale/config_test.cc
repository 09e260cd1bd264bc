/*
 * Checks how a config is built and how one config is merged over another. Builds take a fake
 * environment made of a map and, where a file matters, a temporary home folder, so the expected
 * result follows from the case alone. The endpoint comes from the builder, else from a variable,
 * else from the credentials file in the home folder. The merge test needs no environment and
 * compares fields directly.
 */
#include "tarnvale/config.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace zv::tarnvale {
namespace {

using namespace testing;

TEST(ConfigBuildTest, EndpointSources) {
  struct Case {
    const char* name;
    std::string builderEndpoint;
    std::map<std::string, std::string> env;  // HOME is added
    std::optional<std::string> file;         // ~/.tarnvale/credentials
    std::string endpoint;                    // or
    std::string error;                       // <home> stands for the home folder
  };
  // An empty ZV_API_ENDPOINT counts as not set, so the third case goes on to the file. There
  // neither ZV_PROFILE nor ZV_SHARED_CREDENTIALS_FILE steers the endpoint: the answer is the one
  // under [default], not the one under [work]. A missing section and an empty value give the same
  // error, without a cause.
  const std::vector<Case> cases = {
      {"builder's", "https://given/v2/", {{"ZV_API_ENDPOINT", "https://env/v2/"}}, std::nullopt, "https://given/v2/", ""},
      {"environment", "", {{"ZV_API_ENDPOINT", "https://env/v2/"}}, std::nullopt, "https://env/v2/", ""},
      {"file, default section whatever the profile says", "",
       {{"ZV_API_ENDPOINT", ""}, {"ZV_PROFILE", "work"}, {"ZV_SHARED_CREDENTIALS_FILE", "/elsewhere"}},
       "[work]\napi_endpoint = https://work/v2/\n[default]\napi_endpoint = https://file/v2/\n", "https://file/v2/", ""},
      {"no file", "", {}, std::nullopt, "",
       "EndpointNotValid: Could not get endpoint\ncaused by: open <home>/.tarnvale/credentials: No such file or directory"},
      {"file that does not parse", "", {}, "[default]\nbroken\n", "",
       "EndpointNotValid: Could not get endpoint\ncaused by: <home>/.tarnvale/credentials: line 2: invalid INI syntax"},
      {"no default section", "", {}, "[Default]\napi_endpoint = https://x/v2/\n", "",
       "EndpointNotValid: Could not get endpoint"},
      {"empty value", "", {}, "[default]\napi_endpoint =\n", "", "EndpointNotValid: Could not get endpoint"},
  };
  for (const auto& c : cases) {
    TempDir home;
    if (c.file) home.write(".tarnvale/credentials", *c.file);
    auto env = c.env;
    env["HOME"] = home.path();
    auto config = NewConfigBuilder(fakeEnvironment(env)).WithEndpoint(c.builderEndpoint).Build();
    if (c.error.empty()) {
      ASSERT_TRUE(config.ok()) << c.name << ": " << errors::message(config.error());
      EXPECT_EQ((*config)->Endpoint, c.endpoint) << c.name;
    } else {
      ASSERT_FALSE(config.ok()) << c.name;
      std::string want = c.error;
      // The folder's path is known only at run time, so it is put in here; 6 is the length of
      // <home>.
      if (auto at = want.find("<home>"); at != std::string::npos) want.replace(at, 6, home.path());
      EXPECT_EQ(config.error()->message(), want) << c.name;
    }
  }

  // Without HOME the build fails at finding the home folder, before a file is opened, and so under
  // another code than EndpointNotValid.
  auto homeless = NewConfigBuilder(fakeEnvironment({})).Build();
  ASSERT_FALSE(homeless.ok());
  EXPECT_EQ(homeless.error()->message(), "UserHomeDirNotFound: user home directory not found.\ncaused by: $HOME is not defined");
}

TEST(ConfigBuildTest, DefaultCredentialsAreTheEnvironmentThenTheFile) {
  TempDir home;
  home.write(".tarnvale/credentials", "[default]\nauth_token = filed\n");
  // The endpoint is given because the file has none; without it Build would fail before the
  // credentials could be read.
  auto fromFile = NewConfigBuilder(fakeEnvironment({{"HOME", home.path()}})).WithEndpoint("https://e/").Build();
  ASSERT_TRUE(fromFile.ok());
  EXPECT_EQ((*fromFile)->Credentials->Get()->AuthToken, "filed");

  // The file still holds a token, so the provider's name shows that the environment is asked
  // first.
  auto fromEnv = NewConfigBuilder(fakeEnvironment({{"HOME", home.path()}, {"ZV_AUTH_TOKEN", "env"}}))
                     .WithEndpoint("https://e/")
                     .Build();
  ASSERT_TRUE(fromEnv.ok());
  EXPECT_EQ((*fromEnv)->Credentials->Get()->ProviderName, "EnvProvider");
}

TEST(ConfigTest, MergeTakesTheOthersSettings) {
  Config base;
  base.Credentials = credentials::NewStaticCredentials("base");
  base.Endpoint = "https://base/";
  base.MaxRetries = 3;
  base.AdvancedAccess = true;
  base.UserAgentApplicationName = "zv";
  base.Interceptors.push_back(NewSimpleInterceptor(nullptr, nullptr));

  Config other;  // nothing set: only the always-replaced fields change
  auto merged = base.Merge(&other);
  EXPECT_EQ(merged->Credentials, base.Credentials);
  EXPECT_EQ(merged->Endpoint, "");
  EXPECT_EQ(merged->MaxRetries, 0);
  EXPECT_FALSE(merged->AdvancedAccess);
  EXPECT_EQ(merged->UserAgentApplicationName, "zv");
  EXPECT_EQ(merged->Interceptors.size(), 1u);

  other.Credentials = credentials::NewStaticCredentials("other");
  other.HTTPClient = std::make_shared<http::Client>(nullptr);
  // Unlike the credentials, the application name stays the base's even when the other config sets
  // one.
  other.UserAgentApplicationName = "ignored";
  merged = base.Merge(&other);
  EXPECT_EQ(merged->Credentials, other.Credentials);
  EXPECT_EQ(merged->HTTPClient, other.HTTPClient);
  EXPECT_EQ(merged->UserAgentApplicationName, "zv");

  // Merging null changes no setting but still gives a new object, not the base itself.
  auto copy = base.Merge(nullptr);
  EXPECT_NE(copy.get(), &base);
  EXPECT_EQ(copy->Endpoint, "https://base/");
}

}  // namespace
}  // namespace zv::tarnvale
