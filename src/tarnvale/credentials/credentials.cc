/*
 * Supplies the token and caches it. Credentials holds the last value and, under its lock, asks its
 * provider for a new one when forced or when the provider reports expiry. The providers for the
 * environment and the file count as expired until a Retrieve succeeds. The chain asks its
 * providers in turn, remembers the one that answered and from then on reports that one's expiry as
 * its own.
 */
#include "tarnvale/credentials/credentials.h"

#include <fmt/core.h>

#include "lib/ini/ini.h"
#include "tarnvale/zverr/zverr.h"

namespace zv::tarnvale::credentials {

namespace {

constexpr const char* kStaticProviderName = "StaticProvider";
constexpr const char* kEnvProviderName = "EnvProvider";
constexpr const char* kSharedProviderName = "SharedCredentialsProvider";

}  // namespace

Credentials::Credentials(std::shared_ptr<Provider> provider) : provider_(std::move(provider)) {}

errors::Result<Value> Credentials::Get() {
  std::lock_guard lock(mu_);
  // forceRefresh_ starts out true, so the provider is asked before the empty initial creds_ could
  // be returned.
  if (forceRefresh_ || provider_->IsExpired()) {
    auto value = provider_->Retrieve();
    if (!value) return value.error();
    creds_ = *value;
    // Cleared only after a success, so a forced refresh that failed is tried again by the next
    // Get.
    forceRefresh_ = false;
  }
  return creds_;
}

void Credentials::Expire() {
  std::lock_guard lock(mu_);
  forceRefresh_ = true;
}

bool Credentials::IsExpired() {
  std::lock_guard lock(mu_);
  return forceRefresh_ || provider_->IsExpired();
}

errors::Result<Value> StaticProvider::Retrieve() {
  if (value_.AuthToken.empty()) return zverr::New(zverr::kEmptyStaticCreds, "static credentials are empty.");
  return value_;
}

errors::Result<Value> EnvProvider::Retrieve() {
  // Reset first so that a failure leaves the provider expired, even when an earlier Retrieve had
  // succeeded.
  retrieved_ = false;
  std::string token = env_->get("ZV_AUTH_TOKEN");
  if (token.empty()) return zverr::New(zverr::kEnvTokenNotFound, "No credentials found in environment.");
  retrieved_ = true;
  return Value{std::move(token), kEnvProviderName};
}

errors::Result<std::string> SharedCredentialsProvider::filename() {
  if (!Filename.empty()) return Filename;
  // Stored in the public field, so a later change of the variable has no effect on this provider.
  Filename = env_->get("ZV_SHARED_CREDENTIALS_FILE");
  if (!Filename.empty()) return Filename;
  auto path = defaultCredentialsPath(*env_);
  if (!path) return path.error();
  Filename = *path;
  return Filename;
}

std::string SharedCredentialsProvider::profile() {
  if (Profile.empty()) Profile = env_->get("ZV_PROFILE");
  if (Profile.empty()) Profile = "default";
  return Profile;
}

errors::Result<Value> SharedCredentialsProvider::Retrieve() {
  retrieved_ = false;
  auto file = filename();
  if (!file) return file.error();
  const std::string name = profile();
  auto doc = ini::load(*file, ini::Options{.plain = true});
  if (!doc) return zverr::New(zverr::kSharedCredentialsLoadFailed, "failed to load shared credentials file.", doc.error());
  std::string token;
  if (const ini::Section* section = doc->find(name)) token = section->value("auth_token");
  // A profile that is not in the file and an empty token end alike here.
  if (token.empty()) {
    return zverr::New(zverr::kNoValidCredentials,
                      fmt::format("shared credentials {} in {} did not contain valid credentials", name, *file));
  }
  retrieved_ = true;
  return Value{std::move(token), kSharedProviderName};
}

bool ChainProvider::IsExpired() { return curr_ ? curr_->IsExpired() : true; }

// Starts at the first provider on each refresh, not at curr_. With the environment first and the
// file second, an unset variable adds one error to errs, then the file's token is returned and
// that error is dropped.
errors::Result<Value> ChainProvider::Retrieve() {
  std::vector<errors::Error> errs;
  for (const auto& provider : Providers) {
    auto value = provider->Retrieve();
    if (value) {
      curr_ = provider;
      return value;
    }
    errs.push_back(value.error());
  }
  // Forgets an earlier choice, so IsExpired is true until a provider answers.
  curr_ = nullptr;
  return zverr::NewBatchError(zverr::kNoValidChainProviders, "no valid providers in chain.", std::move(errs));
}

std::shared_ptr<Credentials> NewCredentials(std::shared_ptr<Provider> provider) {
  return std::make_shared<Credentials>(std::move(provider));
}

std::shared_ptr<Credentials> NewStaticCredentials(std::string token) {
  return NewCredentials(std::make_shared<StaticProvider>(Value{std::move(token), kStaticProviderName}));
}

std::shared_ptr<Credentials> NewChainCredentials(std::vector<std::shared_ptr<Provider>> providers) {
  return NewCredentials(std::make_shared<ChainProvider>(std::move(providers)));
}

}  // namespace zv::tarnvale::credentials
