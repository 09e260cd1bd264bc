// A fake platform per test and the built zv pointed at it through the
// environment, so that no credentials file is needed.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cmd/kit/blackbox/blackbox.h"
#include "fakes/fake_platform.h"

namespace zv::cmd::blackbox {

using fakes::FakePlatform;
using fakes::JournalEntry;
using fakes::kDefaultToken;

inline constexpr const char* kUserAgent = "zv/0.25.2 tarnvale-sdk/0.0.1 (linux; amd64)";
inline constexpr const char* kDefaultUserText = "Username: rfranklin\nEmail:    rosalind.franklin@example.com\n";
inline constexpr const char* kDefaultUserJson =
    R"({"username":"rfranklin","email":"rosalind.franklin@example.com","first_name":"Rosalind",)"
    R"("last_name":"Franklin","affiliation":"King's College London","phone":"+44 20 7836 5454",)"
    R"("address":"Strand","city":"London","state":"Greater London","country":"United Kingdom",)"
    R"("zip_code":"WC2R 2LS"})";

class WhoamiTest : public BlackBoxTest {
 protected:
  FakePlatform fake;

  void SetUp() override {
    fake.start();
    sandbox.setEnv("ZV_API_ENDPOINT", fake.endpoint());
    sandbox.setEnv("ZV_AUTH_TOKEN", std::string(kDefaultToken));
  }

  RunResult whoami(const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args{"whoami"};
    args.insert(args.end(), flags.begin(), flags.end());
    return run(args);
  }
  RunResult whoamiInTerminal(int columns, const std::vector<std::string>& flags = {}) {
    std::vector<std::string> args{"whoami"};
    args.insert(args.end(), flags.begin(), flags.end());
    TerminalOptions terminal;
    terminal.columns = columns;
    return runZvInTerminal(sandbox, args, terminal);
  }
};

// The text without its SGR colour sequences.
inline std::string withoutColour(const std::string& text) {
  static const std::regex sgr("\x1b\\[[0-9;]*m");
  return std::regex_replace(text, sgr, "");
}

// A compact JSON text as zv writes it: "<", ">" and "&" as \u escapes.
inline std::string markupEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zv::cmd::blackbox
