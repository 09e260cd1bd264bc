/*
 * Puts the MD5 library behind the Hash interface, so that the part driver can hash a part piece by
 * piece.
 */
#include <memory>

#include "lib/md5/md5.h"
#include "zvuploader/upload/upload.h"

namespace zv::zvuploader::upload {

namespace {

class Md5 final : public Hash {
 public:
  explicit Md5(md5::Hasher hasher) : hasher_(std::move(hasher)) {}
  void Write(std::string_view bytes) override { hasher_.update(bytes); }
  // Gives the raw digest; the driver passes it through hexOf before reserving the part.
  std::string Sum() override { return hasher_.digest(); }

 private:
  md5::Hasher hasher_;
};

}  // namespace

// Making the hasher can fail, hence the Result.
errors::Result<std::unique_ptr<Hash>> NewMD5() {
  auto hasher = md5::Hasher::make();
  if (!hasher) return hasher.error();
  return std::unique_ptr<Hash>(std::make_unique<Md5>(std::move(*hasher)));
}

std::string hexOf(std::string_view raw) { return md5::hex(raw); }

}  // namespace zv::zvuploader::upload
