// What a configured token or URL makes known as secrets, and their masked forms.
#include "cmd/kit/known_secrets.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/secrets/secrets.h"

namespace zv::cmd {
namespace {

std::map<std::string, std::string> knownNow() {
  std::map<std::string, std::string> out;
  for (const auto& s : secrets::known()) out[s.value] = s.masked;
  return out;
}

TEST(ConfiguredSecretsTest, WhatATokenOrAURLMakesKnown) {
  struct Case {
    const char* name;
    std::function<void()> add;
    std::map<std::string, std::string> known;
  };
  const std::vector<Case> cases = {
      {"a token, shown by its last four bytes", [] { addTokenSecret("5c0ffee5a11ce0b0b00000fa4e7e57ed"); },
       {{"5c0ffee5a11ce0b0b00000fa4e7e57ed", "****************57ed"}}},
      {"a session id", [] { addTokenSecret("0c8a3f5e-7b1d-4c2e-9f60-a1b2c3d48f90"); },
       {{"0c8a3f5e-7b1d-4c2e-9f60-a1b2c3d48f90", "****************8f90"}}},
      {"the starter file's placeholder is none", [] { addTokenSecret("YOUR-AUTH-TOKEN-HERE"); }, {}},
      {"a password as written and decoded, the user shown",
       [] { addURLSecrets("https://alice:pa%40ss%2Fw0rd@api.example/v2/"); },
       {{"pa%40ss%2Fw0rd", "*****"}, {"pa@ss/w0rd", "*****"}}},
      {"the user too where asked", [] { addURLSecrets("https://alice:s3cretpw@api.example/v2/", URLUser::Secret); },
       {{"alice", "*****"}, {"s3cretpw", "*****"}}},
      {"a proxy written without a scheme", [] { addURLSecrets("proxyuser:pr0xyPassw0rd@proxy:3128"); },
       {{"pr0xyPassw0rd", "*****"}}},
      {"password query values", [] { addURLSecrets("https://api.example/v2/?password=qu3ry%26pw&x=1"); },
       {{"qu3ry%26pw", "*****"}, {"qu3ry&pw", "*****"}}},
      {"a URL without secrets", [] { addURLSecrets("https://api.example/v2/?x=1"); }, {}},
  };
  for (const auto& c : cases) {
    secrets::clear();
    c.add();
    EXPECT_EQ(knownNow(), c.known) << c.name;
  }
  secrets::clear();
}

}  // namespace
}  // namespace zv::cmd
