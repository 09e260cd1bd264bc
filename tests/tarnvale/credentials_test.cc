/*
 * Checks the credentials cache and the providers it can draw on: a fixed token, the environment,
 * the shared file and a chain of providers. The cache asks its provider when it holds no value
 * yet, when it was told to expire or when the provider says its value has expired. The
 * environment, file and chain providers report themselves expired until a Retrieve has succeeded.
 * Fake environments and temporary home folders supply the input, and errors are compared by their
 * whole text, causes included.
 */
#include "tarnvale/credentials/credentials.h"

#include <gtest/gtest.h>

#include "tarnvale/zverr/zverr.h"
#include "fake_platform.h"

namespace zv::tarnvale::credentials {
namespace {

using tarnvale::testing::fakeEnvironment;
using tarnvale::testing::TempDir;

// Counts how often the cache asks it; fails while `fail` is set.
class CountingProvider final : public Provider {
 public:
  bool IsExpired() override { return expired; }
  errors::Result<Value> Retrieve() override {
    // Counted before the failure check, so a failed call uses up a number too and the next token
    // shows that it took place.
    ++calls;
    if (fail) return errors::New("provider down");
    return Value{"token-" + std::to_string(calls), "Counting"};
  }
  int calls = 0;
  bool fail = false;
  bool expired = false;
};

TEST(CredentialsTest, CacheAsksTheProviderOnlyWhenDue) {
  auto provider = std::make_shared<CountingProvider>();
  auto creds = NewCredentials(provider);
  EXPECT_EQ(creds->Get()->AuthToken, "token-1");
  // The same token and a count of 1 show that the second Get was answered from the cache.
  EXPECT_EQ(creds->Get()->AuthToken, "token-1");
  EXPECT_EQ(provider->calls, 1);

  // The provider still reports its value as current here, so Expire alone must force the refresh.
  creds->Expire();
  EXPECT_TRUE(creds->IsExpired());
  EXPECT_EQ(creds->Get()->AuthToken, "token-2");

  provider->expired = true;
  EXPECT_EQ(creds->Get()->AuthToken, "token-3");
  // Set back so that the next refresh can only come from Expire.
  provider->expired = false;

  // A failed refresh returns the provider's error and keeps the old value for later.
  creds->Expire();
  provider->fail = true;
  auto failed = creds->Get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error()->message(), "provider down");
  // A failed refresh leaves the cache expired, so the next Get asks the provider again instead of
  // serving token-3.
  EXPECT_TRUE(creds->IsExpired());
  provider->fail = false;
  // Calls 1 to 3 gave tokens, call 4 failed, so this one is the fifth.
  EXPECT_EQ(creds->Get()->AuthToken, "token-5");
}

TEST(CredentialsTest, StaticCredentials) {
  auto value = NewStaticCredentials("abc")->Get();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->AuthToken, "abc");
  EXPECT_EQ(value->ProviderName, "StaticProvider");

  // An empty token is refused by Get, not when the credentials are made.
  auto empty = NewStaticCredentials("")->Get();
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error()->message(), "EmptyStaticCreds: static credentials are empty.");
}

TEST(CredentialsTest, EnvProviderReadsTheTokenVariable) {
  EnvProvider set(fakeEnvironment({{"ZV_AUTH_TOKEN", "t0k"}}));
  // Expired before the first Retrieve, so that a cache in front of it knows it has to ask.
  EXPECT_TRUE(set.IsExpired());
  auto value = set.Retrieve();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->AuthToken, "t0k");
  EXPECT_EQ(value->ProviderName, "EnvProvider");
  EXPECT_FALSE(set.IsExpired());

  // A variable set to nothing is treated like one that is not set, and the failure leaves the
  // provider expired.
  for (auto env : {fakeEnvironment({}), fakeEnvironment({{"ZV_AUTH_TOKEN", ""}})}) {
    EnvProvider unset(env);
    auto missing = unset.Retrieve();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error()->message(), "EnvTokenNotFound: No credentials found in environment.");
    EXPECT_TRUE(unset.IsExpired());
  }
}

TEST(CredentialsTest, SharedFileProviderReadsTheProfile) {
  struct Case {
    const char* name;
    std::string file;  // ~/.tarnvale/credentials
    std::map<std::string, std::string> env;
    std::string token;  // expected, or
    std::string error;  // with <path> standing for the file
  };
  const std::vector<Case> cases = {
      {"default profile", "[default]\nauth_token = abc\n", {}, "abc", ""},
      {"ZV_PROFILE", "[default]\nauth_token = abc\n[work]\nauth_token=w\n", {{"ZV_PROFILE", "work"}}, "w", ""},
      {"later setting wins", "[default]\nauth_token = one\nauth_token = two\n", {}, "two", ""},
      {"section names are exact", "[Default]\nauth_token = abc\n", {},
       "", "NoValidCredentials: shared credentials default in <path> did not contain valid credentials"},
      {"missing profile", "[default]\nauth_token = abc\n", {{"ZV_PROFILE", "gone"}},
       "", "NoValidCredentials: shared credentials gone in <path> did not contain valid credentials"},
      {"empty token", "[default]\nauth_token =\n", {},
       "", "NoValidCredentials: shared credentials default in <path> did not contain valid credentials"},
      {"invalid line", "; mine\n[default]\nauth_token = a\n  not a setting  \n", {},
       "", "SharedCredentialsLoadFailed: failed to load shared credentials file.\n"
           "caused by: <path>: line 4: invalid INI syntax"},
  };
  for (const auto& c : cases) {
    TempDir home;
    const std::string path = home.write(".tarnvale/credentials", c.file);
    auto env = c.env;
    env["HOME"] = home.path();
    SharedCredentialsProvider provider(fakeEnvironment(env));
    auto value = provider.Retrieve();
    if (c.error.empty()) {
      ASSERT_TRUE(value.ok()) << c.name << ": " << errors::message(value.error());
      EXPECT_EQ(value->AuthToken, c.token) << c.name;
      EXPECT_EQ(value->ProviderName, "SharedCredentialsProvider") << c.name;
      EXPECT_FALSE(provider.IsExpired()) << c.name;
    } else {
      ASSERT_FALSE(value.ok()) << c.name;
      std::string want = c.error;
      if (auto at = want.find("<path>"); at != std::string::npos) want.replace(at, 6, path);
      EXPECT_EQ(value.error()->message(), want) << c.name;
      EXPECT_TRUE(provider.IsExpired()) << c.name;
    }
    // Retrieve fills in Filename with the path it settled on, in the failing cases too.
    EXPECT_EQ(provider.Filename, path) << c.name;
  }
}

TEST(CredentialsTest, SharedFileProviderFileChoice) {
  TempDir home;
  home.write(".tarnvale/credentials", "[default]\nauth_token = from-home\n");
  const std::string other = home.write("other.ini", "[p]\nauth_token = from-other\n");

  // The variable goes before the file in the home folder, which exists here and would answer with
  // from-home, if it had a profile p.
  SharedCredentialsProvider byVariable(fakeEnvironment({{"HOME", home.path()}, {"ZV_SHARED_CREDENTIALS_FILE", other}}));
  byVariable.Profile = "p";
  EXPECT_EQ(byVariable.Retrieve()->AuthToken, "from-other");

  // Filename set by the caller goes before the variable; /nowhere would fail if it were opened.
  SharedCredentialsProvider byField(fakeEnvironment({{"HOME", home.path()}, {"ZV_SHARED_CREDENTIALS_FILE", "/nowhere"}}));
  byField.Filename = other;
  byField.Profile = "p";
  EXPECT_EQ(byField.Retrieve()->AuthToken, "from-other");

  SharedCredentialsProvider homeless(fakeEnvironment({}));
  auto failed = homeless.Retrieve();
  ASSERT_FALSE(failed.ok());
  // The home folder's error comes back as it is, without the SharedCredentialsLoadFailed wrapping
  // that an unreadable file gets.
  EXPECT_EQ(failed.error()->message(), "$HOME is not defined");
}

TEST(CredentialsTest, ChainTakesTheFirstProviderThatAnswers) {
  TempDir home;
  auto env = fakeEnvironment({{"HOME", home.path()}});
  // The order of the list is the order of asking, and also the order of the causes in the error
  // below.
  auto chain = std::make_shared<ChainProvider>(std::vector<std::shared_ptr<Provider>>{
      std::make_shared<EnvProvider>(env), std::make_shared<SharedCredentialsProvider>(env)});
  auto failed = NewCredentials(chain)->Get();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error()->message(),
            "NoValidChainProviders: no valid providers in chain.\n"
            "caused by: EnvTokenNotFound: No credentials found in environment.\n"
            "SharedCredentialsLoadFailed: failed to load shared credentials file.\n"
            "caused by: open " + home.path() + "/.tarnvale/credentials: No such file or directory");
  EXPECT_TRUE(chain->IsExpired());

  // The chain is asked again after its failure: the environment still has no token, so the answer
  // must come from the file just written.
  home.write(".tarnvale/credentials", "[default]\nauth_token = filed\n");
  auto value = chain->Retrieve();
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->AuthToken, "filed");
  EXPECT_EQ(value->ProviderName, "SharedCredentialsProvider");
  EXPECT_FALSE(chain->IsExpired());
}

}  // namespace
}  // namespace zv::tarnvale::credentials
