// The secrets the process knows of (auth tokens, session ids, the passwords
// of configured URLs and proxies) and their masking. Every writer of the
// program's output (the console, the log, the terminal view, the
// troubleshooting archive) masks through here, so that a secret a server
// repeats back is never shown, whatever text it came in.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::secrets {

struct Secret {
  std::string value;
  std::string masked;
};

// A secret of a few characters would mask ordinary words with it: shorter
// values are never masked.
inline constexpr std::size_t kMinLength = 4;

// Makes a secret known to the whole process; an empty, short or already
// known value is left out. Safe from any thread, while others write.
void add(std::string value, std::string masked);
// The secrets known so far, longest first.
std::vector<Secret> known();
// Forgets every secret (for tests).
void clear();

// The text with every occurrence of a secret replaced by its masked form:
// from the start, the first occurrence of any, the longest where several
// begin at one place.
std::string mask(std::string_view text, std::span<const Secret> list);
// The same with the known secrets: the text itself when it holds none (no
// copy is made), else `storage` filled with the masked text.
std::string_view masked(std::string_view text, std::string& storage);
// masked() in place.
void maskInPlace(std::string& text);

// Masks a text that comes in pieces cut at any byte: only the end of a piece
// that may begin a secret waits for the next one, the rest is written at
// once. With no secret known, each piece passes as it is.
class PieceMasker {
 public:
  using Write = std::function<void(std::string_view)>;
  explicit PieceMasker(Write write);
  void put(std::string_view piece);
  // Writes what waits; call once, after the last piece.
  void finish();

 private:
  std::size_t waiting(std::string_view text) const;

  Write write_;
  std::vector<Secret> list_;
  std::string pending_;
};

}  // namespace zv::secrets
