#include "lib/json/refusal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "lib/text/text.h"

namespace zv::json {

namespace {

enum class Token {
  None,  // as the token expected: nothing is named
  True,
  False,
  Null,
  String,
  Number,
  BeginArray,
  BeginObject,
  EndArray,
  EndObject,
  NameSeparator,
  ValueSeparator,
  Error,  // the lexer's own failure, in its words
  End,
  AnyValue,  // as the token expected: a value of any kind
};

const char* nameOf(Token token) {
  switch (token) {
    case Token::None: return "<uninitialized>";
    case Token::True: return "true literal";
    case Token::False: return "false literal";
    case Token::Null: return "null literal";
    case Token::String: return "string literal";
    case Token::Number: return "number literal";
    case Token::BeginArray: return "'['";
    case Token::BeginObject: return "'{'";
    case Token::EndArray: return "']'";
    case Token::EndObject: return "'}'";
    case Token::NameSeparator: return "':'";
    case Token::ValueSeparator: return "','";
    case Token::Error: return "<parse error>";
    case Token::End: return "end of input";
    case Token::AnyValue: return "'[', '{', or a literal";
  }
  return "unknown token";
}

constexpr int kEnd = -1;

// The byte read, or kEnd, which is neither.
bool isDigit(int c) { return c != kEnd && text::isDigit(static_cast<char>(c)); }
int hexValue(int c) { return c == kEnd ? -1 : text::hexValue(static_cast<char>(c)); }

const char kHexDigits[] = "0123456789ABCDEF";

std::string hex4(int c) {
  return {kHexDigits[(c >> 12) & 15], kHexDigits[(c >> 8) & 15], kHexDigits[(c >> 4) & 15], kHexDigits[c & 15]};
}

std::string controlCharacterError(int c) {
  static const char* const names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
                                      "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                      "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  std::string text = "invalid string: control character U+" + hex4(c) + " (" + names[c] + ") must be escaped to \\u" +
                     hex4(c);
  switch (c) {
    case '\b': text += " or \\b"; break;
    case '\t': text += " or \\t"; break;
    case '\n': text += " or \\n"; break;
    case '\f': text += " or \\f"; break;
    case '\r': text += " or \\r"; break;
    default: break;
  }
  return text;
}

// nlohmann's lexer, without the values: the same reads of the same bytes,
// so that its position, the bytes it last read and its reason come out as
// its own. Its oddities are kept on purpose: the bytes last read run on from
// the last string or number, or the start, over every token after it.
class refusalLexer {
 public:
  explicit refusalLexer(std::string_view text) : text_(text) {}

  Token scan() {
    if (read_ == 0 && !skipByteOrderMark()) return fail("invalid BOM; must be 0xEF 0xBB 0xBF if given");
    do {
      get();
    } while (current_ == ' ' || current_ == '\t' || current_ == '\n' || current_ == '\r');
    switch (current_) {
      case '[': return Token::BeginArray;
      case ']': return Token::EndArray;
      case '{': return Token::BeginObject;
      case '}': return Token::EndObject;
      case ':': return Token::NameSeparator;
      case ',': return Token::ValueSeparator;
      case 't': return literal("true", Token::True);
      case 'f': return literal("false", Token::False);
      case 'n': return literal("null", Token::Null);
      case '"': return string();
      case '-': return number();
      // A NUL ends the text for nlohmann, as for a C string.
      case '\0':
      case kEnd: return Token::End;
      default:
        if (isDigit(current_)) return number();
        return fail("invalid literal");
    }
  }

  // Whether the number just scanned is beyond a double's range.
  bool overflows() const {
    double value;
    const auto [end, ec] = std::from_chars(token_.data(), token_.data() + token_.size(), value);
    if (ec == std::errc()) return false;
    return !std::isfinite(std::strtod(token_.c_str(), nullptr));
  }

  // The bytes last read, control characters as <U+001F>.
  std::string lastRead() const {
    std::string text;
    for (const char c : token_) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte <= 0x1F) {
        text += "<U+" + hex4(byte) + ">";
      } else {
        text += c;
      }
    }
    return text;
  }

  // The text for a parser that met `last` where it wanted `expected`.
  std::string syntaxError(Token last, Token expected, const char* context) const {
    std::string text = "parse error at line " + std::to_string(lines_ + 1) + ", column " + std::to_string(column_) +
                       ": syntax error while parsing " + context + " - ";
    if (last == Token::Error) {
      text += error_ + "; last read: '" + lastRead() + "'";
    } else {
      text += std::string("unexpected ") + nameOf(last);
    }
    if (expected != Token::None) text += std::string("; expected ") + nameOf(expected);
    return text;
  }

 private:
  int get() {
    ++read_;
    ++column_;
    if (again_) {
      again_ = false;
    } else {
      current_ = next_ < text_.size() ? static_cast<unsigned char>(text_[next_++]) : kEnd;
    }
    if (current_ != kEnd) token_ += static_cast<char>(current_);
    if (current_ == '\n') {
      ++lines_;
      column_ = 0;
    }
    return current_;
  }

  // The byte just read is read again by the next get().
  void unget() {
    again_ = true;
    --read_;
    if (column_ == 0) {
      if (lines_ > 0) --lines_;
    } else {
      --column_;
    }
    if (current_ != kEnd) token_.pop_back();
  }

  // A string or a number starts at the byte just read.
  void startToken() { token_.assign(1, static_cast<char>(current_)); }

  Token fail(std::string reason) {
    error_ = std::move(reason);
    return Token::Error;
  }

  bool skipByteOrderMark() {
    if (get() == 0xEF) return get() == 0xBB && get() == 0xBF;
    unget();
    return true;
  }

  Token literal(std::string_view word, Token token) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (get() != word[i]) return fail("invalid literal");
    }
    return token;
  }

  Token number() {
    startToken();
    int c = current_;
    if (c == '-' && !isDigit(c = get())) return fail("invalid number; expected digit after '-'");
    const bool zero = c == '0';
    c = get();
    if (!zero) {
      while (isDigit(c)) c = get();
    }
    if (c == '.') {
      if (!isDigit(get())) return fail("invalid number; expected digit after '.'");
      do {
        c = get();
      } while (isDigit(c));
    }
    if (c == 'e' || c == 'E') {
      c = get();
      if (c == '+' || c == '-') {
        if (!isDigit(get())) return fail("invalid number; expected digit after exponent sign");
      } else if (!isDigit(c)) {
        return fail("invalid number; expected '+', '-', or digit after exponent");
      }
      do {
        c = get();
      } while (isDigit(c));
    }
    unget();
    return Token::Number;
  }

  Token string() {
    startToken();
    for (;;) {
      const int c = get();
      if (c == kEnd) return fail("invalid string: missing closing quote");
      if (c == '"') return Token::String;
      if (c == '\\') {
        if (const char* reason = escapeError()) return fail(reason);
      } else if (c < 0x20) {
        return fail(controlCharacterError(c));
      } else if (c >= 0x80 && !multiByteCharacter(c)) {
        return fail("invalid string: ill-formed UTF-8 byte");
      }
    }
  }

  // The escape after a backslash: the reason it is none, else null.
  const char* escapeError() {
    const char* const notHex = "invalid string: '\\u' must be followed by 4 hex digits";
    const char* const noLow = "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
    const char* const noHigh = "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF";
    switch (get()) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return nullptr;
      case 'u': {
        const int code = codeUnit();
        if (code < 0) return notHex;
        if (code >= 0xDC00 && code <= 0xDFFF) return noHigh;
        if (code < 0xD800 || code > 0xDBFF) return nullptr;
        if (get() != '\\' || get() != 'u') return noLow;
        const int low = codeUnit();
        if (low < 0) return notHex;
        if (low < 0xDC00 || low > 0xDFFF) return noLow;
        return nullptr;
      }
      default:
        return "invalid string: forbidden character after backslash";
    }
  }

  // The four hex digits after \u, -1 at the first byte that is none.
  int codeUnit() {
    int code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(get());
      if (digit < 0) return -1;
      code = code << 4 | digit;
    }
    return code;
  }

  // The rest of the character that `lead` begins, read up to its first
  // wrong byte.
  bool multiByteCharacter(int lead) {
    int length = 0, low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) return false;
    for (int k = 1; k < length; ++k) {
      const int c = get();
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t next_ = 0;  // the next byte of text_ to read
  int current_ = kEnd;    // the byte last read
  bool again_ = false;    // current_ is read again
  std::size_t read_ = 0, column_ = 0, lines_ = 0;
  std::string token_;  // the bytes last read
  std::string error_;
};

}  // namespace

// nlohmann's parser over the tokens, without building a value.
std::string refusalText(std::string_view text) {
  refusalLexer lexer(text);
  std::vector<bool> open;  // the containers open, true for an array
  Token last = lexer.scan();
  const auto refuse = [&](Token expected, const char* context) { return lexer.syntaxError(last, expected, context); };
  bool closed = false;  // a container was closed, and stands as the value read
  for (;;) {
    if (!closed) {
      switch (last) {
        case Token::BeginObject:
          if ((last = lexer.scan()) == Token::EndObject) break;
          if (last != Token::String) return refuse(Token::String, "object key");
          if ((last = lexer.scan()) != Token::NameSeparator) return refuse(Token::NameSeparator, "object separator");
          open.push_back(false);
          last = lexer.scan();
          continue;
        case Token::BeginArray:
          if ((last = lexer.scan()) == Token::EndArray) break;
          open.push_back(true);
          continue;
        case Token::Number:
          if (lexer.overflows()) return "number overflow parsing '" + lexer.lastRead() + "'";
          break;
        case Token::True:
        case Token::False:
        case Token::Null:
        case Token::String:
          break;
        case Token::Error:
          return refuse(Token::None, "value");
        default:
          return refuse(Token::AnyValue, "value");
      }
    }
    closed = false;
    // After a value.
    if (open.empty()) {
      if ((last = lexer.scan()) != Token::End) return refuse(Token::End, "value");
      return {};
    }
    last = lexer.scan();
    if (open.back()) {
      if (last == Token::ValueSeparator) {
        last = lexer.scan();
        continue;
      }
      if (last != Token::EndArray) return refuse(Token::EndArray, "array");
    } else {
      if (last == Token::ValueSeparator) {
        if ((last = lexer.scan()) != Token::String) return refuse(Token::String, "object key");
        if ((last = lexer.scan()) != Token::NameSeparator) return refuse(Token::NameSeparator, "object separator");
        last = lexer.scan();
        continue;
      }
      if (last != Token::EndObject) return refuse(Token::EndObject, "object");
    }
    open.pop_back();
    closed = true;
  }
}

}  // namespace zv::json
