// The #define table of the headers a resource script includes, and the C
// expressions over it that styles and ids are written in.
#pragma once

#include "platform/win/rcgen/rc_lexer.h"

namespace stub16::rcgen {

// ---------------------------------------------------------------------------
// #define table and expressions.

class Symbols {
 public:
  // Takes only the #define lines: conditionals are not evaluated and an #include inside the header
  // is not followed. Where a name is defined more than once, the last definition read wins.
  void Load(const std::string& path) {
    // Counted before the file is read; the key is the path as spelled, so two spellings of one
    // file load it twice.
    if (loaded_[path]++) return;
    std::istringstream in(ReadFile(path));
    std::string line, pending;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      // Has to come before the test for a trailing backslash, which a carriage return would hide.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!pending.empty() || IsDefine(line)) {
        pending += line;
        if (!pending.empty() && pending.back() == '\\') {
          pending.pop_back();
          // The space keeps the words on both sides of the break apart, and keeps pending
          // non-empty so that the next line is joined whatever it holds.
          pending += ' ';
          continue;
        }
        AddDefine(pending, path, number);
        pending.clear();
      }
    }
  }

  bool Has(const std::string& name) const { return defines_.count(name) != 0; }

  // Bodies are stored as text and evaluated at each use, so a #define may name a symbol that is
  // defined later or in another header.
  std::uint32_t Value(const std::string& name, const std::string& where, int line, int depth = 0) {
    auto it = defines_.find(name);
    if (it == defines_.end()) Fail(where, line, "unknown symbol " + name);
    // Each symbol reached through another adds one to depth, so a cycle such as A to B to A ends
    // here rather than exhausting the stack.
    if (depth > 32) Fail(where, line, "symbol " + name + " refers to itself");
    std::vector<Token> tokens = Lexer(it->second, name).All();
    std::size_t at = 0;
    std::uint32_t v = Expression(tokens, at, where, line, depth + 1);
    // The whole body must be one expression: "5 6" stops after the 5 and fails.
    if (tokens[at].kind != Token::End) Fail(where, line, "symbol " + name + " is not a number");
    return v;
  }

  // C expression over numbers and symbols: | & ^ + - ~ ( ).
  // Without `withOr` the expression ends at a '|' on its own level.
  std::uint32_t Expression(const std::vector<Token>& t, std::size_t& at, const std::string& where, int line,
                           int depth = 0, bool withOr = true) {
    std::uint32_t v = Unary(t, at, where, line, depth);
    // Style leaves '|' out so that it can look for NOT before each term. A bracketed part goes
    // through Unary, which calls back with '|' allowed.
    const std::string ops = withOr ? "|&^+-" : "&^+-";
    // No bounds check is needed, since the End token stops the loop; `at` is left on the first
    // token not used.
    while (t[at].kind == Token::Punct && ops.find(t[at].text) != std::string::npos) {
      char op = t[at++].text[0];
      std::uint32_t r = Unary(t, at, where, line, depth);
      switch (op) {
        case '|': v |= r; break;
        case '&': v &= r; break;
        case '^': v ^= r; break;
        case '+': v += r; break;
        default: v -= r; break;
      }
    }
    return v;
  }

 private:
  static bool IsDefine(const std::string& line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return false;
    // Blanks may stand between '#' and the word, as in "#  define X 1".
    i = line.find_first_not_of(" \t", i + 1);
    return i != std::string::npos && line.compare(i, 6, "define") == 0;
  }

  void AddDefine(const std::string& line, const std::string& path, int number) {
    std::size_t i = line.find("define") + 6;
    i = line.find_first_not_of(" \t", i);
    if (i == std::string::npos) return;
    std::size_t end = i;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
    // Only a bracket touching the name marks a macro with parameters: "#define A(x) x" is dropped,
    // "#define A (1)" is kept.
    if (end < line.size() && line[end] == '(') return;  // function-like macros are not values
    std::string name = line.substr(i, end - i);
    std::string body = end < line.size() ? line.substr(end) : "";
    std::size_t comment = body.find("//");
    if (comment != std::string::npos) body.erase(comment);
    (void)path;
    (void)number;
    // A name without a body is stored too: Has finds it, but Value fails on it.
    defines_[name] = body;
  }

  std::uint32_t Unary(const std::vector<Token>& t, std::size_t& at, const std::string& where, int line,
                      int depth) {
    const Token& tok = t[at];
    if (tok.kind == Token::Punct && tok.text == "~") {
      ++at;
      return ~Unary(t, at, where, line, depth);
    }
    if (tok.kind == Token::Punct && tok.text == "-") {
      ++at;
      // Wraps in 32 bits: -1 becomes 0xFFFFFFFF, which the parser's cast to int turns back into
      // -1.
      return 0u - Unary(t, at, where, line, depth);
    }
    if (tok.kind == Token::Punct && tok.text == "(") {
      ++at;
      // A cast such as (DWORD) or (int) is passed over.
      if (t[at].kind == Token::Name && t[at + 1].kind == Token::Punct && t[at + 1].text == ")" &&
          !Has(t[at].text)) {
        // Only a name without a #define counts as a cast, so in "(DWORD)5" the result is 5, while
        // a defined name in brackets is read for its value.
        at += 2;
        return Unary(t, at, where, line, depth);
      }
      std::uint32_t v = Expression(t, at, where, line, depth);
      if (t[at].kind != Token::Punct || t[at].text != ")") Fail(where, line, "')' expected");
      ++at;
      return v;
    }
    if (tok.kind == Token::Number) {
      ++at;
      return tok.value;
    }
    if (tok.kind == Token::Name) {
      ++at;
      return Value(tok.text, where, line, depth);
    }
    Fail(where, line, "number expected, found '" + tok.text + "'");
  }

  std::map<std::string, std::string> defines_;
  std::map<std::string, int> loaded_;
};

}  // namespace stub16::rcgen
