// Where a client's token comes from: a thread-safe cache in front of a
// provider, and the providers for a fixed token, the environment, the
// credentials file and a chain of providers.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/credentials/environment.h"

namespace zv::tarnvale::credentials {

struct Value {
  std::string AuthToken;
  std::string ProviderName;  // the provider that produced the value
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual bool IsExpired() = 0;
  virtual errors::Result<Value> Retrieve() = 0;
};

// Asks its provider on the first Get, after Expire and whenever the
// provider reports expiry. Providers are only called under the lock.
class Credentials {
 public:
  explicit Credentials(std::shared_ptr<Provider> provider);

  // The cached value, refreshed first when due. A failed refresh keeps the
  // cached value for later and returns the provider's error.
  errors::Result<Value> Get();
  void Expire();
  bool IsExpired();

 private:
  Value creds_;
  bool forceRefresh_ = true;
  std::mutex mu_;
  std::shared_ptr<Provider> provider_;
};

// A fixed token.
class StaticProvider final : public Provider {
 public:
  explicit StaticProvider(Value value) : value_(std::move(value)) {}
  bool IsExpired() override { return false; }
  errors::Result<Value> Retrieve() override;

 private:
  Value value_;
};

// The variable ZV_AUTH_TOKEN.
class EnvProvider final : public Provider {
 public:
  explicit EnvProvider(std::shared_ptr<const Environment> env = processEnvironment()) : env_(std::move(env)) {}
  bool IsExpired() override { return !retrieved_; }
  errors::Result<Value> Retrieve() override;

 private:
  std::shared_ptr<const Environment> env_;
  bool retrieved_ = false;
};

// The auth_token of a profile of the credentials file. Without a Filename:
// ZV_SHARED_CREDENTIALS_FILE, else ~/.tarnvale/credentials. Without a
// Profile: ZV_PROFILE, else "default". Both are stored once resolved.
class SharedCredentialsProvider final : public Provider {
 public:
  explicit SharedCredentialsProvider(std::shared_ptr<const Environment> env = processEnvironment())
      : env_(std::move(env)) {}
  bool IsExpired() override { return !retrieved_; }
  errors::Result<Value> Retrieve() override;

  std::string Filename;
  std::string Profile;

 private:
  errors::Result<std::string> filename();
  std::string profile();

  std::shared_ptr<const Environment> env_;
  bool retrieved_ = false;
};

// The first provider of the list that gives a value.
class ChainProvider final : public Provider {
 public:
  explicit ChainProvider(std::vector<std::shared_ptr<Provider>> providers) : Providers(std::move(providers)) {}
  bool IsExpired() override;
  errors::Result<Value> Retrieve() override;

  std::vector<std::shared_ptr<Provider>> Providers;

 private:
  std::shared_ptr<Provider> curr_;
};

std::shared_ptr<Credentials> NewCredentials(std::shared_ptr<Provider> provider);
std::shared_ptr<Credentials> NewStaticCredentials(std::string token);
std::shared_ptr<Credentials> NewChainCredentials(std::vector<std::shared_ptr<Provider>> providers);

}  // namespace zv::tarnvale::credentials
