/*
 * Parses HCL text into a tree of values in two passes. Lexer cuts the whole text into tokens,
 * closed by an End token, and Parser reads them by recursive descent: items loops over the keys of
 * a body, item reads one assignment or block, and value reads what follows "=". Each step into a
 * block, table or list goes through nested, which bounds the recursion. Errors come back as
 * results that name a line, and the first one ends the parse.
 */
#include "lib/config/hcl.h"

#include <charconv>
#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <vector>

#include "lib/config/tree.h"
#include "lib/nesting/nesting.h"
#include "lib/text/text.h"

namespace zv::config {
namespace {

enum class Tok { Name, String, Number, Punct, End };

struct Token {
  Tok kind = Tok::End;
  std::string text;  // the name, the unescaped text, the number as written, or the punctuation mark
  size_t line = 0;
};

std::string describe(const Token& t) {
  switch (t.kind) {
    case Tok::End: return "end of file";
    case Tok::String: return fmt::format("\"{}\"", t.text);
    default: return fmt::format("'{}'", t.text);
  }
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Dots and dashes belong to a name, so a.b-c is a single Name token with its dots still in the
// text.
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
using text::isDigit;

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  errors::Result<std::vector<Token>> run() {
    std::vector<Token> out;
    while (true) {
      if (auto err = skipSpaceAndComments()) return err;
      if (i_ >= s_.size()) break;
      char c = s_[i_];
      Token t;
      t.line = line_;
      if (c == '"') {
        auto text = readString();
        if (!text) return text.error();
        t.kind = Tok::String;
        t.text = std::move(*text);
      } else if (isDigit(c) || ((c == '-' || c == '+') && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) {
        // Scans loosely and leaves the verdict to Parser::number: 1.2.3 becomes one token here and
        // is refused there. A sign inside is taken only right after an exponent letter, as in
        // 1e-5.
        size_t start = i_++;
        while (i_ < s_.size() && (isDigit(s_[i_]) || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E' ||
                                  ((s_[i_] == '-' || s_[i_] == '+') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E')))) {
          ++i_;
        }
        t.kind = Tok::Number;
        t.text = std::string(s_.substr(start, i_ - start));
      } else if (isNameStart(c)) {
        size_t start = i_;
        while (i_ < s_.size() && isNameChar(s_[i_])) ++i_;
        t.kind = Tok::Name;
        t.text = std::string(s_.substr(start, i_ - start));
      } else if (std::string_view("={}[],").find(c) != std::string_view::npos) {
        t.kind = Tok::Punct;
        t.text = std::string(1, c);
        ++i_;
      } else {
        return fail(fmt::format("unexpected character '{}'", c));
      }
      out.push_back(std::move(t));
    }
    // The End token gives errors at the end of the text a line, and Parser::next relies on the
    // list never being empty.
    out.push_back(Token{Tok::End, "", line_});
    return out;
  }

 private:
  errors::Error fail(std::string_view what) const { return errors::New(fmt::format("line {}: {}", line_, what)); }

  errors::Error skipSpaceAndComments() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
        ++i_;
      } else if (c == '#' || s_.substr(i_, 2) == "//") {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_, 2) == "/*") {
        size_t close = s_.find("*/", i_ + 2);
        if (close == std::string_view::npos) return fail("comment \"/*\" is not closed");
        for (size_t k = i_; k < close; ++k) line_ += s_[k] == '\n';
        i_ = close + 2;
      } else {
        break;
      }
    }
    return nullptr;
  }

  errors::Result<std::string> readString() {
    ++i_;  // opening quote
    std::string out;
    while (true) {
      // A text may not run over a line break, so line_ needs no counting here; a backslash before
      // the break ends in the invalid escape error.
      if (i_ >= s_.size() || s_[i_] == '\n') return fail("text is not closed with '\"'");
      char c = s_[i_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return fail("text is not closed with '\"'");
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u': {
          unsigned cp = 0;
          auto hex = s_.substr(i_, 4);
          auto res = std::from_chars(hex.data(), hex.data() + hex.size(), cp, 16);
          if (hex.size() != 4 || res.ptr != hex.data() + 4) return fail("invalid \\u escape");
          i_ += 4;
          text::appendUtf8(out, cp);
          break;
        }
        default: return fail(fmt::format("invalid escape '\\{}'", e));
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  size_t line_ = 1;
};

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  errors::Result<Value> document() {
    Value body = Value::object();
    if (auto err = items(body, /*closing=*/false)) return err;
    return body;
  }

 private:
  const Token& peek() const { return t_[p_]; }
  // Stays on the End token once there, so reading on at the end is harmless. The references stay
  // valid after further calls because t_ does not change during the parse.
  const Token& next() { return t_[p_ < t_.size() - 1 ? p_++ : p_]; }
  // The kind is tested first: a quoted "{" is text and not a mark, and an empty text has no first
  // character to look at.
  bool isPunct(const Token& t, char c) const { return t.kind == Tok::Punct && t.text[0] == c; }
  bool isKey(const Token& t) const { return t.kind == Tok::Name || t.kind == Tok::String; }

  errors::Error unexpected(const Token& t, std::string_view wanted) const {
    return errors::New(fmt::format("line {}: expected {}, found {}", t.line, wanted, describe(t)));
  }

  // Items up to "}" (consumed) or, at the top level, to the end of the file.
  errors::Error items(Value& body, bool closing) {
    while (true) {
      const Token& t = peek();
      if (closing && isPunct(t, '}')) {
        next();
        return nullptr;
      }
      if (!closing && t.kind == Tok::End) return nullptr;
      if (!isKey(t)) return unexpected(t, closing ? "a key or '}'" : "a key");
      if (auto err = item(body)) return err;
      // The comma is optional in files, blocks and tables alike, and line breaks leave no token,
      // so a = 1 b = 2 on one line is two items. A second comma in a row is refused as not being a
      // key.
      if (isPunct(peek(), ',')) next();
    }
  }

  errors::Error item(Value& body) {
    // items has already checked that a key comes first. Further names or texts are block labels
    // and extend the path: a "b" c { gives the path a, b, c. With more than one part only "{" may
    // follow, so a b = 1 is an error.
    std::vector<std::string> path{next().text};
    while (isKey(peek())) path.push_back(next().text);
    const Token& t = next();
    if (path.size() == 1 && isPunct(t, '=')) {
      auto v = value();
      if (!v) return v.error();
      setPath(body, path, std::move(*v));
      return nullptr;
    }
    if (!isPunct(t, '{')) return unexpected(t, path.size() == 1 ? "'=' or '{'" : "'{'");
    Value block = Value::object();
    if (auto err = nested([&] { return items(block, /*closing=*/true); })) return err;
    setPath(body, path, std::move(block));
    return nullptr;
  }

  errors::Result<Value> value() {
    const Token& t = next();
    switch (t.kind) {
      case Tok::String: return Value(t.text);
      case Tok::Number: return number(t);
      case Tok::Name:
        // Bare words other than true and false are refused, so there are no references to other
        // keys and no null.
        if (t.text == "true") return Value(true);
        if (t.text == "false") return Value(false);
        return unexpected(t, "a value");
      case Tok::Punct:
        if (isPunct(t, '[')) {
          Value out;
          if (auto err = nested([&] { return list(out); })) return err;
          return out;
        }
        if (isPunct(t, '{')) {
          Value table = Value::object();
          // A table as a value is read by the same loop as a block, so its commas are optional and
          // it may hold blocks.
          if (auto err = nested([&] { return items(table, /*closing=*/true); })) return err;
          return table;
        }
        return unexpected(t, "a value");
      case Tok::End: return unexpected(t, "a value");
    }
    return unexpected(t, "a value");
  }

  // Runs a step one level deeper; the recursion stops at the nesting bound.
  template <class Step>
  errors::Error nested(Step step) {
    // Tested before the step runs, so deeply nested input ends in an error rather than exhausting
    // the stack.
    if (depth_ >= nesting::kMaxDepth) {
      return errors::New(fmt::format("line {}: {}", peek().line, errors::message(nesting::tooDeep())));
    }
    ++depth_;
    // The error is held until depth_ is restored, so the count is right on failure too.
    errors::Error err = step();
    --depth_;
    return err;
  }

  errors::Error list(Value& out) {
    out = Value::array();
    while (true) {
      // Looking for "]" at the top of each round accepts both [] and a comma after the last value,
      // as in [1, 2,]. In [,] the comma reaches value(), which refuses it.
      if (isPunct(peek(), ']')) {
        next();
        return nullptr;
      }
      auto v = value();
      if (!v) return v.error();
      out.push_back(std::move(*v));
      if (isPunct(peek(), ',')) {
        next();
      } else if (!isPunct(peek(), ']')) {
        return unexpected(peek(), "',' or ']'");
      }
    }
  }

  errors::Result<Value> number(const Token& t) {
    std::string_view s = t.text;
    // from_chars takes a leading minus but not a plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    const char* end = s.data() + s.size();
    // Without a dot or exponent the number must fit in 64 signed bits; a larger one is an error
    // and does not turn into a float. 1e3 is read as a float.
    if (s.find_first_of(".eE") == std::string_view::npos) {
      std::int64_t i = 0;
      auto res = std::from_chars(s.data(), end, i);
      if (res.ec == std::errc() && res.ptr == end) return Value(i);
    } else {
      double d = 0;
      auto res = std::from_chars(s.data(), end, d);
      if (res.ec == std::errc() && res.ptr == end) return Value(d);
    }
    return errors::New(fmt::format("line {}: invalid number '{}'", t.line, t.text));
  }

  std::vector<Token> t_;
  size_t p_ = 0;
  size_t depth_ = 0;
};

}  // namespace

errors::Result<Value> parseHcl(std::string_view text) {
  auto tokens = Lexer(text).run();
  // The whole text is cut into tokens before parsing starts, so a bad character further down is
  // reported ahead of a misplaced token above it.
  if (!tokens) return tokens.error();
  return Parser(std::move(*tokens)).document();
}

}  // namespace zv::config
