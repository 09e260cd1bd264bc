// libcrypto opened at run time: the program is not linked against it, so a
// command that computes no digest never loads it.
#pragma once

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "lib/errors/errors.h"

namespace zv::md5::crypto {

// The libcrypto functions the digests call.
struct Api {
  decltype(&EVP_MD_CTX_new) ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) ctx_free = nullptr;
  decltype(&EVP_md5) md5 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
};

// Opens the first of the libraries that loads and resolves the functions;
// nothing is cached.
errors::Result<Api> openLibrary(const std::vector<std::string>& names);

// The first of the known names of libcrypto that loads, opened on the first
// call; every later call gives the same table or the same error.
errors::Result<const Api*> load();

}  // namespace zv::md5::crypto
