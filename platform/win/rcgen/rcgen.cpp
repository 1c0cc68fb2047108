// Build-time generator: reads the DIALOG and DIALOGEX templates of a resource
// script and writes them as a C++ table (see platform/win/dialog_template.h),
// so the stand-in shows the same dialogs as a Windows build of the script.
//
//   stub16_rcgen OUTPUT.cpp SCRIPT.rc WINDOWS_H
//
// Symbolic values come from the #define lines of the headers the script
// includes: "..." relative to the script, <windows.h> from WINDOWS_H. Other
// resources (icons, string tables, menus, ...) are passed over. Statements this
// generator does not know stop the build with the line they are on, rather
// than giving a dialog that differs from the Windows one.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/rcgen/rc_lexer.h"
#include "platform/win/rcgen/rc_symbols.h"

namespace stub16::rcgen {
namespace {

// ---------------------------------------------------------------------------
// Script parser.

// Window style bits the defaults below are made of (values as in windows.h).
constexpr std::uint32_t kChild = 0x40000000, kVisible = 0x10000000, kPopup = 0x80000000,
                        kBorder = 0x00800000, kSysMenu = 0x00080000, kCaption = 0x00C00000,
                        kGroup = 0x00020000, kTabStop = 0x00010000, kSetFont = 0x40;

struct Control {
  int id = 0;
  std::string className, text;
  std::uint32_t style = 0, exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct Dialog {
  int id = -1;
  std::string name;
  std::uint32_t style = kPopup | kBorder | kSysMenu, exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  bool hasCaption = false;
  int pointSize = 0;
  std::string face, className;
  bool hasClass = false;
  std::vector<Control> controls;
};

// Kinds of control statements: class, default style, and whether a text comes first.
struct ControlKind {
  const char* keyword;
  const char* className;
  std::uint32_t style;
  bool hasText;
};
const ControlKind kControlKinds[] = {
    {"LTEXT", "STATIC", 0x0 | kGroup, true},
    {"CTEXT", "STATIC", 0x1 | kGroup, true},
    {"RTEXT", "STATIC", 0x2 | kGroup, true},
    {"PUSHBUTTON", "BUTTON", 0x0 | kTabStop, true},
    {"DEFPUSHBUTTON", "BUTTON", 0x1 | kTabStop, true},
    {"CHECKBOX", "BUTTON", 0x2 | kTabStop, true},
    {"AUTOCHECKBOX", "BUTTON", 0x3 | kTabStop, true},
    {"RADIOBUTTON", "BUTTON", 0x4, true},
    {"AUTORADIOBUTTON", "BUTTON", 0x9, true},
    {"GROUPBOX", "BUTTON", 0x7, true},
    {"EDITTEXT", "EDIT", kBorder | kTabStop, false},
};

class Parser {
 public:
  Parser(std::vector<Token> tokens, Symbols& symbols, std::string where)
      : t_(std::move(tokens)), symbols_(symbols), where_(std::move(where)) {}

  std::vector<Dialog> Parse() {
    std::vector<Dialog> out;
    while (Peek().kind != Token::End) {
      const Token& first = Take();
      std::string upper = Upper(first.text);
      if (first.kind == Token::Name && (upper == "STRINGTABLE" || upper == "LANGUAGE")) {
        SkipResource(upper);
        continue;
      }
      if (first.kind != Token::Name && first.kind != Token::Number)
        Fail(where_, first.line, "resource name expected, found '" + first.text + "'");
      if (Peek().kind != Token::Name || Peek().startsLine)
        Fail(where_, first.line, "resource type expected after " + first.text);
      std::string type = Upper(Take().text);
      if (type == "DIALOG" || type == "DIALOGEX") {
        out.push_back(ParseDialog(first, type == "DIALOGEX"));
      } else {
        SkipResource(type);
      }
    }
    return out;
  }

 private:
  const Token& Peek(std::size_t ahead = 0) const { return t_[std::min(at_ + ahead, t_.size() - 1)]; }
  const Token& Take() { return t_[at_ < t_.size() - 1 ? at_++ : at_]; }
  bool IsPunct(const Token& t, const char* p) const { return t.kind == Token::Punct && t.text == p; }
  bool IsBegin(const Token& t) const { return IsPunct(t, "{") || (t.kind == Token::Name && Upper(t.text) == "BEGIN"); }
  bool IsEnd(const Token& t) const { return IsPunct(t, "}") || (t.kind == Token::Name && Upper(t.text) == "END"); }

  void SkipRestOfLine() {
    while (!Peek().startsLine) Take();
  }

  void SkipBlock() {
    int depth = 0;
    do {
      const Token& t = Take();
      if (t.kind == Token::End) Fail(where_, t.line, "END expected");
      if (IsBegin(t)) ++depth;
      if (IsEnd(t)) --depth;
    } while (depth > 0);
  }

  // Resources other than dialogs: a header line, then a BEGIN ... END block
  // for the kinds that have one.
  void SkipResource(const std::string& type) {
    SkipRestOfLine();
    static const char* kBlockTypes[] = {"STRINGTABLE", "MENU", "MENUEX", "ACCELERATORS", "VERSIONINFO",
                                        "RCDATA", "DLGINIT", "TOOLBAR", "DESIGNINFO", "TEXTINCLUDE"};
    bool block = false;
    for (const char* k : kBlockTypes) block |= type == k;
    if (!block && !IsBegin(Peek())) return;
    while (!IsBegin(Peek())) {  // option lines (CHARACTERISTICS, FILEVERSION, ...)
      if (Peek().kind == Token::End) Fail(where_, Peek().line, "BEGIN expected");
      Take();
    }
    SkipBlock();
  }

  std::uint32_t Number() {
    std::size_t at = at_;
    std::uint32_t v = symbols_.Expression(t_, at, where_, Peek().line);
    at_ = at;
    return v;
  }

  void Comma() {
    if (!IsPunct(Peek(), ",")) Fail(where_, Peek().line, "',' expected, found '" + Peek().text + "'");
    Take();
  }

  bool OptionalComma() {
    if (!IsPunct(Peek(), ",")) return false;
    Take();
    return true;
  }

  std::string String() {
    if (Peek().kind != Token::String) Fail(where_, Peek().line, "string expected");
    return Take().text;
  }

  // A style: terms joined by '|', each optionally preceded by NOT, which
  // clears its bits from the default instead of adding them.
  std::uint32_t Style(std::uint32_t base) {
    std::uint32_t v = base;
    bool first = true;
    do {
      if (!first) Take();
      first = false;
      bool negate = Peek().kind == Token::Name && Upper(Peek().text) == "NOT";
      if (negate) Take();
      std::size_t at = at_;
      std::uint32_t term = symbols_.Expression(t_, at, where_, Peek().line, 0, false);
      at_ = at;
      if (negate) {
        v &= ~term;
      } else {
        v |= term;
      }
    } while (IsPunct(Peek(), "|"));
    return v;
  }

  Dialog ParseDialog(const Token& nameToken, bool extended) {
    Dialog d;
    if (nameToken.kind == Token::Number) {
      d.id = static_cast<int>(nameToken.value);
    } else if (symbols_.Has(nameToken.text)) {
      d.id = static_cast<int>(symbols_.Value(nameToken.text, where_, nameToken.line));
    } else {
      d.name = Upper(nameToken.text);
    }
    while (Peek().kind == Token::Name && !Peek().startsLine) Take();  // memory options (DISCARDABLE, ...)
    d.x = static_cast<int>(Number());
    Comma();
    d.y = static_cast<int>(Number());
    Comma();
    d.cx = static_cast<int>(Number());
    Comma();
    d.cy = static_cast<int>(Number());
    if (extended && OptionalComma()) Number();  // help id
    while (!IsBegin(Peek())) {
      const Token& opt = Take();
      std::string o = Upper(opt.text);
      if (o == "STYLE") {
        d.style = Style(0);
      } else if (o == "EXSTYLE") {
        d.exStyle = Number();
      } else if (o == "CAPTION") {
        d.caption = String();
        d.hasCaption = true;
      } else if (o == "FONT") {
        d.pointSize = static_cast<int>(Number());
        Comma();
        d.face = String();
        SkipRestOfLine();  // weight, italic, charset of DIALOGEX
      } else if (o == "CLASS") {
        d.className = String();
        d.hasClass = true;
      } else if (o == "MENU" || o == "CHARACTERISTICS" || o == "VERSION" || o == "LANGUAGE") {
        SkipRestOfLine();
      } else {
        Fail(where_, opt.line, "unknown dialog option " + opt.text);
      }
    }
    if (d.hasCaption) d.style |= kCaption;
    if (d.pointSize) d.style |= kSetFont;
    Take();  // BEGIN
    while (!IsEnd(Peek())) {
      if (Peek().kind == Token::End) Fail(where_, Peek().line, "END expected");
      d.controls.push_back(ParseControl());
    }
    Take();  // END
    return d;
  }

  Control ParseControl() {
    const Token& kw = Take();
    std::string k = Upper(kw.text);
    Control c;
    if (k == "CONTROL") {
      c.text = Peek().kind == Token::String ? String() : std::to_string(Number());
      Comma();
      c.id = static_cast<int>(Number());
      Comma();
      if (Peek().kind == Token::String) {
        c.className = String();
      } else if (Peek().kind == Token::Name) {
        c.className = Upper(Take().text);
      } else {
        Fail(where_, kw.line, "control class expected");
      }
      Comma();
      c.style = Style(kChild | kVisible);
      Comma();
      Position(c);
      if (OptionalComma()) c.exStyle = Number();
      return c;
    }
    for (const ControlKind& kind : kControlKinds) {
      if (k != kind.keyword) continue;
      c.className = kind.className;
      if (kind.hasText) {
        c.text = String();
        Comma();
      }
      c.id = static_cast<int>(Number());
      Comma();
      Position(c);
      c.style = kChild | kVisible | kind.style;
      if (OptionalComma()) {
        c.style = Style(c.style);
        if (OptionalComma()) c.exStyle = Number();
      }
      return c;
    }
    Fail(where_, kw.line, "unsupported control statement " + kw.text);
  }

  void Position(Control& c) {
    c.x = static_cast<int>(Number());
    Comma();
    c.y = static_cast<int>(Number());
    Comma();
    c.cx = static_cast<int>(Number());
    Comma();
    c.cy = static_cast<int>(Number());
  }

  std::vector<Token> t_;
  std::size_t at_ = 0;
  Symbols& symbols_;
  std::string where_;
};

// Preprocessing: loads the headers of #include lines and blanks every
// directive, keeping the line count for messages.
std::string Preprocess(const std::string& script, const std::string& scriptPath, const std::string& windowsH,
                       Symbols& symbols) {
  std::istringstream in(script);
  std::string line, out;
  while (std::getline(in, line)) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i != std::string::npos && line[i] == '#') {
      std::size_t inc = line.find("include", i);
      if (inc != std::string::npos) {
        std::size_t q = line.find('"', inc);
        std::size_t a = line.find('<', inc);
        if (q != std::string::npos) {
          std::size_t e = line.find('"', q + 1);
          symbols.Load(DirectoryOf(scriptPath) + "/" + line.substr(q + 1, e - q - 1));
        } else if (a != std::string::npos) {
          std::size_t e = line.find('>', a + 1);
          std::string name = line.substr(a + 1, e - a - 1);
          if (Upper(name) == "WINDOWS.H") symbols.Load(windowsH);
        }
      }
      out += '\n';
      continue;
    }
    out += line;
    out += '\n';
  }
  return out;
}

std::string Literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08Xu", v);
  return buf;
}

std::string Generate(const std::vector<Dialog>& dialogs, const std::string& source) {
  std::ostringstream o;
  o << "// Generated by stub16_rcgen from " << source << ". Do not edit.\n";
  o << "#include \"platform/win/dialog_template.h\"\n\nnamespace stub16::win {\nnamespace {\n";
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    const Dialog& d = dialogs[i];
    if (d.controls.empty()) continue;
    o << "const ControlTemplate kControls" << i << "[] = {\n";
    for (const Control& c : d.controls) {
      o << "    {" << c.id << ", " << Literal(c.className) << ", " << Literal(c.text) << ", " << Hex(c.style)
        << ", " << Hex(c.exStyle) << ", " << c.x << ", " << c.y << ", " << c.cx << ", " << c.cy << "},\n";
    }
    o << "};\n";
  }
  o << "}  // namespace\n\nconst DialogTemplate kDialogTemplates[] = {\n";
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    const Dialog& d = dialogs[i];
    o << "    {" << d.id << ", " << (d.name.empty() ? "nullptr" : Literal(d.name)) << ", " << Hex(d.style) << ", "
      << Hex(d.exStyle) << ", " << d.x << ", " << d.y << ", " << d.cx << ", " << d.cy << ", "
      << Literal(d.caption) << ", " << d.pointSize << ", " << Literal(d.face) << ", "
      << (d.hasClass ? Literal(d.className) : "nullptr") << ", "
      << (d.controls.empty() ? "nullptr" : "kControls" + std::to_string(i)) << ", " << d.controls.size()
      << "},\n";
  }
  if (dialogs.empty()) o << "    {-1, nullptr, 0, 0, 0, 0, 0, 0, \"\", 0, \"\", nullptr, nullptr, 0},\n";
  o << "};\nconst std::size_t kDialogTemplateCount = " << dialogs.size() << ";\n\n}  // namespace stub16::win\n";
  return o.str();
}

}  // namespace
}  // namespace stub16::rcgen

using namespace stub16::rcgen;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: stub16_rcgen OUTPUT.cpp SCRIPT.rc WINDOWS_H\n");
    return 2;
  }
  try {
    std::vector<Dialog> dialogs;
    std::string script = argv[2];
    if (!script.empty()) {
      Symbols symbols;
      std::string text = Preprocess(ReadFile(script), script, argv[3], symbols);
      dialogs = Parser(Lexer(text, script).All(), symbols, script).Parse();
    }
    std::string code = Generate(dialogs, script.empty() ? "no script" : script);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << code;
    if (!out.flush()) throw Failure(std::string("cannot write ") + argv[1]);
  } catch (const Failure& e) {
    std::fprintf(stderr, "stub16_rcgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
