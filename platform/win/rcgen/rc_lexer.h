// The resource script's text for stub16_rcgen: failures with their place,
// tokens, and the lexer for scripts and #define bodies.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace stub16::rcgen {

// The one exception type main catches: it prints the text and ends the run with status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Puts the place first, so a message reads like "app.rc:12: string expected". It never returns,
// which lets functions with a result end in a call to it.
[[noreturn]] inline void Fail(const std::string& where, int line, const std::string& what) {
  throw Failure(where + ":" + std::to_string(line) + ": " + what);
}

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Binary mode keeps carriage returns: the Lexer passes over them as space, while Symbols::Load has
// to strip them itself.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "res/app.rc" gives "res" and "app.rc" gives "."; "/app.rc" gives an empty string, which still
// works because the caller appends "/".
inline std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// ---------------------------------------------------------------------------
// Tokens of the script and of #define bodies.

struct Token {
  enum Kind { Name, Number, String, Punct, End } kind = End;
  std::string text;      // name, punctuation or decoded string
  std::uint32_t value = 0;
  int line = 0;
  // The parser finds the end of a statement's line by this, as newlines yield no token.
  bool startsLine = false;
};

// Good for one pass: All moves pos_ and line_ to the end of the text, so a second call would
// return just the End token.
class Lexer {
 public:
  Lexer(std::string text, std::string where) : text_(std::move(text)), where_(std::move(where)) {}

  std::vector<Token> All() {
    std::vector<Token> out;
    bool lineStart = true;
    while (true) {
      SkipSpaceAndComments(lineStart);
      if (pos_ >= text_.size()) break;
      Token t = Next();
      t.startsLine = lineStart;
      // SkipSpaceAndComments sets the flag but never clears it, so it is cleared here after each
      // token.
      lineStart = false;
      out.push_back(t);
    }
    Token end;
    end.line = line_;
    // The End token counts as a line start, so that a loop skipping to the next line stops on it
    // instead of running on.
    end.startsLine = true;
    out.push_back(end);
    return out;
  }

 private:
  // A newline inside a block comment or after a backslash counts for line_ but leaves lineStart
  // alone, so what follows still belongs to the same logical line.
  void SkipSpaceAndComments(bool& lineStart) {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
        lineStart = true;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string::npos) Fail(where_, line_, "unterminated comment");
        for (std::size_t i = pos_; i < end; ++i) line_ += text_[i] == '\n';
        pos_ = end + 2;
      } else if (c == '\\' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        pos_ += 2;  // line continuation (in #define bodies)
        ++line_;
      } else {
        return;
      }
    }
  }

  // Needs pos_ on a character that is neither space nor the start of a comment, as
  // SkipSpaceAndComments leaves it.
  Token Next() {
    Token t;
    t.line = line_;
    char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
      std::size_t start = pos_++;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      t.kind = Token::Name;
      t.text = text_.substr(start, pos_ - start);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t start = pos_;
      int base = 10;
      if (c == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
        base = 16;
        pos_ += 2;
      }
      std::uint64_t value = 0;
      while (pos_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
        char d = text_[pos_];
        int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : std::toupper(d) - 'A' + 10;
        // isxdigit lets a to f through for decimal numbers too; this stops there, so "12ab" gives
        // 12 and then the name "ab".
        if (digit >= base) break;
        // Kept to 32 bits at each digit, so the 64-bit product cannot overflow: 0x1F goes 1, then
        // 1 * 16 + 15 = 31, and 0x1FFFFFFFF ends as 0xFFFFFFFF.
        value = (value * static_cast<unsigned>(base) + static_cast<unsigned>(digit)) & 0xFFFFFFFFu;
        ++pos_;
      }
      while (pos_ < text_.size() && std::strchr("lLuU", text_[pos_]) && text_[pos_] != '\0') ++pos_;
      t.kind = Token::Number;
      t.value = static_cast<std::uint32_t>(value);
      t.text = text_.substr(start, pos_ - start);
    } else if (c == '"') {
      t.kind = Token::String;
      t.text = ReadString();
    } else {
      t.kind = Token::Punct;
      t.text = std::string(1, c);
      ++pos_;
    }
    return t;
  }

  // A script string: "" stands for one quote; the usual backslash escapes.
  std::string ReadString() {
    std::string out;
    ++pos_;
    while (true) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(where_, line_, "unterminated string");
      char c = text_[pos_++];
      if (c == '"') {
        // A quote ends the string unless another follows at once: "a""b" is one string holding
        // a"b.
        if (pos_ < text_.size() && text_[pos_] == '"') {
          out += '"';
          ++pos_;
          continue;
        }
        return out;
      }
      // A backslash that is the last character of the text is kept as it is; the next round then
      // fails with the unterminated string.
      if (c != '\\' || pos_ >= text_.size()) {
        out += c;
        continue;
      }
      char e = text_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\b'; break;  // the resource compiler's \a is a right-aligning backspace
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '0': out += '\0'; break;
        // An unknown escape keeps its backslash, so \q stays two characters.
        default:
          out += '\\';
          out += e;
          break;
      }
    }
  }

  std::string text_;
  // The script's path or, when Symbols::Value reads a #define body, the symbol's name.
  std::string where_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace stub16::rcgen
