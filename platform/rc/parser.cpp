/*
 * Turns the tokens of a script into resources by recursive descent. Parse() reads a resource's
 * name and type and calls the method for that type, which reads the body, encodes it and passes
 * the bytes to the ResourceSet; string table entries go there one by one. The methods share the
 * cursor pos_, the script's current language_ and the flag sawLong_. Accept methods move the
 * cursor only on a match, Expect methods fail without one, and errors leave as CompileError.
 * Nothing here changes tokens_ after construction, so references to tokens stay valid while the
 * cursor moves on.
 */
#include "parser.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "byte_writer.h"

namespace vs::rc {

namespace rsrc = vs::kernel::rsrc;

namespace {

// Default styles of the control statements (all are also WS_CHILD | WS_VISIBLE).
constexpr uint32_t kChildVisible = 0x40000000 | 0x10000000;
constexpr uint32_t kTabStop = 0x00010000;
constexpr uint32_t kGroup = 0x00020000;
constexpr uint32_t kBorder = 0x00800000;
constexpr uint32_t kDialogDefaultStyle = 0x80000000 | 0x00800000 | 0x00080000;  // popup, border, system menu
constexpr uint32_t kCaptionStyle = 0x00C00000;
constexpr uint32_t kSetFontStyle = 0x0040;

// The argument orders of the control keywords. TextFirst is text, id, x, y, cx, cy; NoText is the
// same without the text; Icon is like TextFirst, but may stop after y.
enum class ControlArgs { TextFirst, NoText, Icon };

// One control keyword with what it implies. The style holds only the bits special to the keyword;
// Control() adds kChildVisible to it.
struct ControlKind {
  const char* keyword;
  ControlArgs args;
  uint16_t windowClass;
  uint32_t style;
};

// Keywords must be in upper case here, because Control() converts the script's word to upper case
// and then compares exactly.
constexpr ControlKind kControls[] = {
    {"LTEXT", ControlArgs::TextFirst, rsrc::kClassStatic, 0x0000 | kGroup},
    {"CTEXT", ControlArgs::TextFirst, rsrc::kClassStatic, 0x0001 | kGroup},
    {"RTEXT", ControlArgs::TextFirst, rsrc::kClassStatic, 0x0002 | kGroup},
    {"PUSHBUTTON", ControlArgs::TextFirst, rsrc::kClassButton, 0x0000 | kTabStop},
    {"DEFPUSHBUTTON", ControlArgs::TextFirst, rsrc::kClassButton, 0x0001 | kTabStop},
    {"CHECKBOX", ControlArgs::TextFirst, rsrc::kClassButton, 0x0002 | kTabStop},
    {"AUTOCHECKBOX", ControlArgs::TextFirst, rsrc::kClassButton, 0x0003 | kTabStop},
    {"RADIOBUTTON", ControlArgs::TextFirst, rsrc::kClassButton, 0x0004 | kTabStop},
    {"STATE3", ControlArgs::TextFirst, rsrc::kClassButton, 0x0005 | kTabStop},
    {"AUTO3STATE", ControlArgs::TextFirst, rsrc::kClassButton, 0x0006 | kTabStop},
    {"GROUPBOX", ControlArgs::TextFirst, rsrc::kClassButton, 0x0007},
    {"AUTORADIOBUTTON", ControlArgs::TextFirst, rsrc::kClassButton, 0x0009 | kTabStop},
    {"EDITTEXT", ControlArgs::NoText, rsrc::kClassEdit, 0x0000 | kBorder | kTabStop},
    {"COMBOBOX", ControlArgs::NoText, rsrc::kClassComboBox, 0x0001 | kTabStop},
    {"LISTBOX", ControlArgs::NoText, rsrc::kClassListBox, 0x0001 | kBorder},
    {"SCROLLBAR", ControlArgs::NoText, rsrc::kClassScrollBar, 0x0000},
    {"ICON", ControlArgs::Icon, rsrc::kClassStatic, 0x0003},
};

// Window classes that a CONTROL statement may give by name and that are stored as ordinals. Other
// names are kept as text.
struct ClassName {
  const char* name;
  uint16_t ordinal;
};
constexpr ClassName kClassNames[] = {{"BUTTON", rsrc::kClassButton},       {"EDIT", rsrc::kClassEdit},
                                     {"STATIC", rsrc::kClassStatic},       {"LISTBOX", rsrc::kClassListBox},
                                     {"SCROLLBAR", rsrc::kClassScrollBar}, {"COMBOBOX", rsrc::kClassComboBox}};

constexpr const char* kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                          "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

// Accelerator flags, with the platform's values.
constexpr uint16_t kVirtKey = 0x01, kNoInvert = 0x02, kShift = 0x04, kControl = 0x08, kAlt = 0x10;

// The first code point of a UTF-8 text, or -1 when the text is not exactly one character.
int32_t SingleCodePoint(const std::string& s) {
  if (s.empty()) return -1;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The lead byte gives the length: 0x41 is one byte, 0xC3 shifted right by 5 is 6 and means two,
  // 0xE2 shifted right by 4 is 14 and means three. Four-byte characters get 0 and are refused, so
  // a result fits in a 16-bit key.
  size_t length = b(0) < 0x80 ? 1 : (b(0) >> 5) == 6 ? 2 : (b(0) >> 4) == 14 ? 3 : 0;
  if (!length || s.size() != length) return -1;
  if (length == 1) return b(0);
  // For example C3 A9 gives (3 << 6) | 0x29, which is 0xE9.
  if (length == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// Builds the fixed part of the version resource: the two constants and the eleven fields make 13
// values of 32 bits, 52 bytes. The fields are written in the order in which VersionInfo() numbers
// them.
std::vector<uint8_t> FixedFileInfo(const uint32_t (&fields)[11]) {
  ByteWriter w;
  w.U32(0xFEEF04BD);  // signature
  w.U32(0x00010000);  // structure version
  for (uint32_t f : fields) w.U32(f);
  return w.Take();
}

}  // namespace

Parser::Parser(std::vector<Token> tokens, Preprocessor& files, ResourceSet& out)
    : tokens_(std::move(tokens)), files_(files), out_(out) {
  end_.kind = TokenKind::End;
  end_.text = "end of file";
  // Errors at the end of the input, such as a missing END, are then reported at the last token's
  // place. An empty script leaves the default location.
  if (!tokens_.empty()) end_.where = tokens_.back().where;
}

// ---- tokens ----

const Token& Parser::Peek(size_t ahead) const { return pos_ + ahead < tokens_.size() ? tokens_[pos_ + ahead] : end_; }

// At the end of the input this keeps returning end_ without moving, so pos_ never passes the size
// of tokens_.
const Token& Parser::Next() {
  const Token& t = Peek();
  if (pos_ < tokens_.size()) ++pos_;
  return t;
}

bool Parser::AcceptPunct(const char* p) {
  if (!Peek().IsPunct(p)) return false;
  ++pos_;
  return true;
}

// Only identifiers count as keywords, in upper or lower case; a quoted "END" is a string and does
// not close a body.
bool Parser::PeekWord(const char* word, size_t ahead) const {
  const Token& t = Peek(ahead);
  return t.kind == TokenKind::Identifier && EqualsNoCase(t.text, word);
}

bool Parser::AcceptWord(const char* word) {
  if (!PeekWord(word)) return false;
  ++pos_;
  return true;
}

// The text in `what` completes the message, as in "expected ',' after the font size, found 'x'".
void Parser::ExpectPunct(const char* p, const char* what) {
  if (!AcceptPunct(p)) Fail(std::string("expected '") + p + "' " + what + ", found '" + Peek().text + "'");
}

void Parser::ExpectBegin(const char* what) {
  if (!AcceptWord("BEGIN") && !AcceptPunct("{")) Fail(std::string("expected BEGIN ") + what + ", found '" + Peek().text + "'");
}

// Tells the body loops when to stop. It throws at the end of the input, without which a loop over
// an unclosed body might never finish. The two closing forms are interchangeable, so a BEGIN may
// be closed by '}'.
bool Parser::AcceptEnd() {
  if (Peek().kind == TokenKind::End) Fail("missing END");
  return AcceptWord("END") || AcceptPunct("}");
}

void Parser::Fail(const std::string& message) const { Fail(Peek(), message); }

void Parser::Fail(const Token& at, const std::string& message) const { throw CompileError(at.where, message); }

// ---- values ----

bool Parser::StartsExpression() const {
  // Must name the same starts that Unary() accepts. An identifier is not one of them: Unary()
  // reports it as an unknown name.
  const Token& t = Peek();
  return t.kind == TokenKind::Number || t.IsPunct("(") || t.IsPunct("-") || t.IsPunct("~");
}

// Each level calls the next tighter one: |, then &, then + and -, then * and /, then the unary
// signs. So 1 | 2 + 4 * 3 is 1 | 14, which is 15. The arithmetic is unsigned 32-bit and wraps, so
// 1 - 2 is 0xFFFFFFFF.
uint32_t Parser::Expression() { return BitOr(); }

uint32_t Parser::BitOr() {
  uint32_t v = BitAnd();
  while (AcceptPunct("|")) v |= BitAnd();
  return v;
}

uint32_t Parser::BitAnd() {
  uint32_t v = Sum();
  while (AcceptPunct("&")) v &= Sum();
  return v;
}

// The loop groups from the left: 10 - 4 - 3 is 3. Recursing on the right side instead would give
// 9.
uint32_t Parser::Sum() {
  uint32_t v = Product();
  while (true) {
    if (AcceptPunct("+")) v += Product();
    else if (AcceptPunct("-")) v -= Product();
    else return v;
  }
}

uint32_t Parser::Product() {
  uint32_t v = Unary();
  while (true) {
    if (AcceptPunct("*")) {
      v *= Unary();
    } else if (Peek().IsPunct("/")) {
      // The slash is kept so that a zero divisor, known only after it has been read, is reported
      // at the operator.
      const Token& at = Next();
      uint32_t d = Unary();
      if (!d) Fail(at, "division by zero");
      v /= d;
    } else {
      return v;
    }
  }
}

// Signs recurse and may be stacked, as in -~1. Negation wraps: -1 becomes 0xFFFFFFFF, which Word()
// later narrows to 0xFFFF.
uint32_t Parser::Unary() {
  if (AcceptPunct("-")) return 0u - Unary();
  if (AcceptPunct("~")) return ~Unary();
  if (AcceptPunct("(")) {
    uint32_t v = Expression();
    ExpectPunct(")", "to close the expression");
    return v;
  }
  const Token& t = Peek();
  if (t.kind == TokenKind::Number) {
    // The flag is only ever raised here. Callers that care about the width clear it just before
    // Expression(), and then a single L anywhere in the expression makes the whole value long.
    sawLong_ = sawLong_ || t.isLong;
    ++pos_;
    return t.value;
  }
  if (t.kind == TokenKind::Identifier) Fail("unknown name '" + t.text + "'");
  Fail("expected a number, found '" + t.text + "'");
}

// Styles: terms joined by '|', each set on top of `initial`, or cleared from it with NOT.
uint32_t Parser::StyleList(uint32_t initial) {
  // Terms apply from left to right. Starting from 0x50010000, NOT 0x10000000 | 0x2 first gives
  // 0x40010000 and then 0x40010002.
  uint32_t value = initial;
  do {
    // NOT takes a single unary operand, so a combined mask needs parentheses. The other branch
    // reads with BitAnd() and not Expression(), which would swallow the '|' and then meet a
    // following NOT as an unknown name.
    if (AcceptWord("NOT")) value &= ~Unary();
    else value |= BitAnd();
  } while (AcceptPunct("|"));
  return value;
}

// Narrows to 16 bits, accepting 0 to 65535 and -32768 to -1. So -1 gives 0xFFFF, while 65536 and
// -40000 fail at the given token, which should be the first one of the value.
uint16_t Parser::Word(uint32_t value, const Token& at) {
  // Negative numbers (-1 for IDC_STATIC...) fit as their 16-bit pattern.
  if (value > 0xFFFF && value < 0xFFFF8000u) Fail(at, "value " + std::to_string(value) + " does not fit in 16 bits");
  return static_cast<uint16_t>(value);
}

// Adjacent strings are joined with nothing between them, so "ab" "cd" is "abcd". Two separate
// texts therefore need another token between them in the grammar.
std::string Parser::String(const char* what) {
  if (Peek().kind != TokenKind::String) Fail(std::string("expected a string ") + what + ", found '" + Peek().text + "'");
  std::string s = Next().text;
  while (Peek().kind == TokenKind::String) s += Next().text;  // adjacent strings join
  return s;
}

// Reads a resource name or type. Words and strings become upper-case names, so "Logo" and LOGO are
// the same key, and a quoted "12" is a name, not the number 12. Numbers must be 1 to 65535.
ResourceKey Parser::Key(const char* what) {
  const Token& t = Peek();
  if (t.kind == TokenKind::Identifier || t.kind == TokenKind::String) {
    ++pos_;
    if (t.text.empty()) Fail(t, std::string("empty ") + what);
    return {true, 0, UpperAscii(t.text)};
  }
  if (!StartsExpression()) Fail(std::string("expected ") + what + ", found '" + t.text + "'");
  uint32_t id = Expression();
  if (id == 0 || id > 0xFFFF) Fail(t, std::string(what) + " " + std::to_string(id) + " is not between 1 and 65535");
  return {false, static_cast<uint16_t>(id), {}};
}

// Unlike Key(), this keeps the text's case and allows an empty string and the ordinal 0, since it
// also reads the titles of controls.
rsrc::NameOrId Parser::NameOrOrdinal() {
  rsrc::NameOrId v;
  const Token& t = Peek();
  if (t.kind == TokenKind::String) {
    v.text = String("");
  } else if (t.kind == TokenKind::Identifier) {
    v.text = Next().text;
  } else {
    v.isOrdinal = true;
    // Passes the value's first token, taken before Expression() moved the cursor, so a range error
    // points at its start.
    v.ordinal = Word(Expression(), t);
  }
  return v;
}

uint16_t Parser::LanguageStatement() {
  const Token& at = Peek();
  uint32_t primary = Expression();
  ExpectPunct(",", "between language and sublanguage");
  uint32_t sub = Expression();
  if (primary > 0x3FF || sub > 0x3F) Fail(at, "bad language");
  // The primary language takes the low 10 bits and the sublanguage the 6 above them, which is why
  // the limits are 0x3FF and 0x3F. Language 9 with sublanguage 1 gives 0x0409.
  return static_cast<uint16_t>((sub << 10) | primary);
}

void Parser::SkipMemoryOptions() {
  // Repeats until a whole pass over the table finds nothing, so the options may come in any order
  // and number.
  bool more = true;
  while (more) {
    more = false;
    for (const char* option : kMemoryOptions)
      if (AcceptWord(option)) more = true;
  }
}

// LANGUAGE, CHARACTERISTICS and VERSION before a resource's body.
void Parser::ResourceOptions(uint16_t& language) {
  // The statements may be repeated, and the last LANGUAGE counts. It changes only the caller's
  // variable, so the language_ used for later resources stays as it was.
  while (true) {
    if (AcceptWord("LANGUAGE")) language = LanguageStatement();
    else if (AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) Expression();
    else return;
  }
}

std::vector<uint8_t> Parser::FileBytes(const std::string& name, const Token& at) {
  // Resolves against the script that contains the file name, which may be an included one, and not
  // against the main script.
  std::string path = files_.Resolve(name, at.where.file);
  if (path.empty()) Fail(at, "cannot find file '" + name + "'");
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(at, "cannot read file '" + name + "'");
  // Adds the file to the list that Compile() writes to the dependency file, so that the build
  // notices a changed icon or bitmap and not only changed scripts.
  files_.NoteFileRead(path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > 0x7FFFFFFF) Fail(at, "file '" + name + "' is too large");
  return bytes;
}

// The common way out for the resource bodies, apart from string table entries, which go through
// AddString(). The location is that of the resource's name.
void Parser::Add(const ResourceKey& type, const ResourceKey& name, uint16_t language, std::vector<uint8_t> data,
                 const SourceLocation& where) {
  Resource r;
  r.type = type;
  r.name = name;
  r.language = language;
  r.data = std::move(data);
  out_.Add(std::move(r), where);
}

// ---- statements ----

void Parser::Parse() {
  while (Peek().kind != TokenKind::End) {
    // These two statements have no name in front and must be tested before Key(), which would take
    // the keyword for a resource name. This LANGUAGE holds for the resources that follow, until
    // the next one.
    if (AcceptWord("LANGUAGE")) {
      language_ = LanguageStatement();
      continue;
    }
    if (AcceptWord("STRINGTABLE")) {
      StringTable();
      continue;
    }
    SourceLocation where = Peek().where;
    ResourceKey name = Key("resource name");
    const Token& typeToken = Peek();
    auto numeric = [](uint32_t id) { return ResourceKey{false, static_cast<uint16_t>(id), {}}; };
    if (typeToken.kind == TokenKind::Identifier) {
      // A word that matches nothing below becomes a user-defined type of that name. Predefined
      // types that are not supported are therefore refused by name first, or their bodies would be
      // read as raw data.
      std::string type = UpperAscii(typeToken.text);
      ++pos_;
      if (type == "DIALOG" || type == "DIALOGEX") Dialog(name, type == "DIALOGEX", where);
      else if (type == "MENU" || type == "MENUEX") Menu(name, type == "MENUEX", where);
      else if (type == "ACCELERATORS") Accelerators(name, where);
      else if (type == "VERSIONINFO") VersionInfo(name, where);
      else if (type == "TOOLBAR") Toolbar(name, where);
      else if (type == "ICON") FileResource(numeric(rsrc::kTypeGroupIcon), name, "\0\0\1\0", 4, "icon", where);
      else if (type == "CURSOR") FileResource(numeric(rsrc::kTypeGroupCursor), name, "\0\0\2\0", 4, "cursor", where);
      else if (type == "BITMAP") FileResource(numeric(rsrc::kTypeBitmap), name, "BM", 2, "bitmap", where);
      else if (type == "RCDATA") DataResource(numeric(rsrc::kTypeRcData), name, where);
      else if (type == "STRINGTABLE" || type == "LANGUAGE") Fail(typeToken, type + " takes no name");
      else if (type == "MESSAGETABLE" || type == "FONT" || type == "TEXTINCLUDE" || type == "DLGINIT")
        Fail(typeToken, "resource type " + type + " is not supported");
      else DataResource({true, 0, type}, name, where);
    } else if (typeToken.kind == TokenKind::String) {
      // Only an unquoted word selects a special body. A quoted "MENU" is an ordinary user-defined
      // type with raw data.
      DataResource(Key("resource type"), name, where);
    } else if (StartsExpression()) {
      // A numeric type also takes raw data, even when the number is that of a type with a
      // statement of its own.
      DataResource(Key("resource type"), name, where);
    } else {
      Fail("expected a resource type, found '" + typeToken.text + "'");
    }
  }
}

void Parser::StringTable() {
  SkipMemoryOptions();
  uint16_t language = language_;
  ResourceOptions(language);
  ExpectBegin("after STRINGTABLE");
  while (!AcceptEnd()) {
    const Token& at = Peek();
    // Expression() stops at the string by itself, so the comma after the id can be optional.
    // Unlike a resource name, a string id may be 0.
    uint32_t id = Expression();
    if (id > 0xFFFF) Fail(at, "string id " + std::to_string(id) + " is above 65535");
    AcceptPunct(",");
    SourceLocation where = at.where;
    out_.AddString(static_cast<uint16_t>(id), language, String("for the string table entry"), where);
  }
}

void Parser::Dialog(const ResourceKey& name, bool extended, const SourceLocation& where) {
  SkipMemoryOptions();
  rsrc::DialogTemplate d;
  d.extended = extended;
  // Reads a signed coordinate: -5 passes Word() as 0xFFFB, and the cast makes it -5 again.
  auto coordinate = [&]() {
    const Token& at = Peek();
    return static_cast<int16_t>(Word(Expression(), at));
  };
  d.x = coordinate();
  ExpectPunct(",", "in the dialog's position");
  d.y = coordinate();
  ExpectPunct(",", "in the dialog's position");
  d.cx = coordinate();
  ExpectPunct(",", "in the dialog's size");
  d.cy = coordinate();
  // In a plain DIALOG the comma stays unread and fails at ExpectBegin(), because only the extended
  // form has a help id.
  if (extended && AcceptPunct(",")) d.helpId = Expression();

  uint16_t language = language_;
  // The statements below may come in any order, so a caption or font is only noted here. Setting
  // its style bits at once would lose them to a STYLE that comes later.
  bool styleGiven = false, hasCaption = false, hasFont = false;
  uint32_t style = 0;
  while (true) {
    if (AcceptWord("STYLE")) {
      style = StyleList(0);
      styleGiven = true;
    } else if (AcceptWord("EXSTYLE")) {
      d.exStyle = StyleList(0);
    } else if (AcceptWord("CAPTION")) {
      d.caption = String("after CAPTION");
      hasCaption = true;
    } else if (AcceptWord("FONT")) {
      const Token& at = Peek();
      d.pointSize = Word(Expression(), at);
      ExpectPunct(",", "after the font size");
      d.fontFace = String("for the font face");
      // Weight, italic and charset are nested, since each may be given only after the one before
      // it. A plain DIALOG has none of them.
      if (extended && AcceptPunct(",")) {
        d.weight = Word(Expression(), at);
        if (AcceptPunct(",")) {
          d.italic = Expression() ? 1 : 0;
          if (AcceptPunct(",")) d.charset = static_cast<uint8_t>(Expression());
        }
      }
      hasFont = true;
    } else if (AcceptWord("MENU")) {
      d.menu = NameOrOrdinal();
    } else if (AcceptWord("CLASS")) {
      d.windowClass = NameOrOrdinal();
    } else if (AcceptWord("LANGUAGE")) {
      language = LanguageStatement();
    } else if (AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) {
      Expression();
    } else {
      break;
    }
  }
  // With CAPTION and FONT but no STYLE, the result is 0x80880000 | 0x00C00000 | 0x0040, which is
  // 0x80C80040. A given STYLE replaces the default but still gets the caption and font bits.
  d.style = styleGiven ? style : kDialogDefaultStyle;
  if (hasCaption) d.style |= kCaptionStyle;
  if (hasFont) d.style |= kSetFontStyle;

  ExpectBegin("to start the dialog's controls");
  while (!AcceptEnd()) {
    // Checked before the next control is read, so the number of controls stays within 16 bits.
    if (d.controls.size() == 0xFFFF) Fail("too many controls");
    Control(d);
  }
  Add({false, static_cast<uint16_t>(rsrc::kTypeDialog), {}}, name, language, EncodeDialog(d), where);
}

// Reads one control statement and appends it to the dialog. The lambdas fill in the parts that the
// argument orders share, and the control is added only once it is complete.
void Parser::Control(rsrc::DialogTemplate& dialog) {
  const Token& keyword = Next();
  if (keyword.kind != TokenKind::Identifier) Fail(keyword, "expected a control, found '" + keyword.text + "'");
  std::string word = UpperAscii(keyword.text);
  rsrc::DialogControl c;
  auto comma = [&](const char* what) { ExpectPunct(",", what); };
  auto coordinate = [&]() {
    const Token& at = Peek();
    return static_cast<int16_t>(Word(Expression(), at));
  };
  auto id = [&]() { c.id = Expression(); };
  auto rectangle = [&]() {
    c.x = coordinate();
    comma("in the control's position");
    c.y = coordinate();
    comma("in the control's position");
    c.cx = coordinate();
    comma("in the control's size");
    c.cy = coordinate();
  };
  // Reads the optional style, extended style and help id, each possible only after the previous
  // one. The script's style builds on the default: PUSHBUTTON starts at 0x50010000, and NOT
  // 0x00010000 takes the tab stop away and leaves 0x50000000.
  auto tail = [&](uint32_t defaultStyle) {
    c.style = kChildVisible | defaultStyle;
    if (AcceptPunct(",")) {
      c.style = StyleList(c.style);
      if (AcceptPunct(",")) {
        c.exStyle = StyleList(0);
        if (dialog.extended && AcceptPunct(",")) c.helpId = Expression();
      }
    }
  };

  // CONTROL has an order of its own, with the class and style before the position, and so shares
  // neither the table nor tail().
  if (word == "CONTROL") {
    c.title = NameOrOrdinal();
    comma("after the control's text");
    id();
    comma("after the control's id");
    const Token& cls = Peek();
    if (cls.kind == TokenKind::String || cls.kind == TokenKind::Identifier) {
      std::string text = Next().text;
      // The name is stored as text first; a match in the table then replaces the whole value with
      // an ordinal and an empty text.
      c.windowClass.text = text;
      for (const auto& known : kClassNames)
        if (EqualsNoCase(text, known.name)) c.windowClass = {true, known.ordinal, {}};
    } else {
      c.windowClass = {true, Word(Expression(), cls), {}};
    }
    comma("after the control's class");
    // Starts with the child and visible bits only. The tab stop, group and border defaults belong
    // to the keywords in kControls, so a CONTROL has to state them itself.
    c.style = StyleList(kChildVisible);
    comma("after the control's style");
    c.x = coordinate();
    comma("in the control's position");
    c.y = coordinate();
    comma("in the control's position");
    c.cx = coordinate();
    comma("in the control's size");
    c.cy = coordinate();
    if (AcceptPunct(",")) {
      c.exStyle = StyleList(0);
      if (dialog.extended && AcceptPunct(",")) c.helpId = Expression();
    }
    dialog.controls.push_back(std::move(c));
    return;
  }

  const ControlKind* kind = nullptr;
  for (const auto& k : kControls)
    if (word == k.keyword) kind = &k;
  if (!kind) Fail(keyword, "unknown control '" + keyword.text + "'");
  c.windowClass = {true, kind->windowClass, {}};
  switch (kind->args) {
    case ControlArgs::TextFirst:
      c.title = NameOrOrdinal();
      comma("after the control's text");
      id();
      comma("after the control's id");
      rectangle();
      tail(kind->style);
      break;
    case ControlArgs::NoText:
      id();
      comma("after the control's id");
      rectangle();
      tail(kind->style);
      break;
    case ControlArgs::Icon:
      c.title = NameOrOrdinal();
      comma("after the icon");
      id();
      comma("after the control's id");
      c.x = coordinate();
      comma("in the control's position");
      c.y = coordinate();
      // Set here because tail() runs only when a size follows. Without a size, cx and cy keep the
      // defaults of DialogControl.
      c.style = kChildVisible | kind->style;
      if (AcceptPunct(",")) {
        c.cx = coordinate();
        comma("in the control's size");
        c.cy = coordinate();
        tail(kind->style);
      }
      break;
  }
  dialog.controls.push_back(std::move(c));
}

void Parser::Menu(const ResourceKey& name, bool extended, const SourceLocation& where) {
  SkipMemoryOptions();
  uint16_t language = language_;
  ResourceOptions(language);
  rsrc::MenuTemplate menu;
  menu.extended = extended;
  ExpectBegin("to start the menu");
  MenuItems(menu.items, extended);
  Add({false, static_cast<uint16_t>(rsrc::kTypeMenu), {}}, name, language, EncodeMenu(menu), where);
}

// Reads items up to and including the END that closes them. For a popup it calls itself, so each
// level of nesting consumes its own END.
void Parser::MenuItems(std::vector<rsrc::MenuItem>& items, bool extended) {
  // Option words of MENU items, with the platform's flag values.
  struct Option {
    const char* word;
    // Chooses the field that receives the value: item.state when true, item.type when false.
    bool state;
    uint32_t value;
  };
  static constexpr Option kOptions[] = {{"CHECKED", true, 0x0008},      {"GRAYED", true, 0x0001},
                                        {"INACTIVE", true, 0x0002},     {"HELP", false, 0x4000},
                                        {"MENUBARBREAK", false, 0x0020}, {"MENUBREAK", false, 0x0040}};
  constexpr uint32_t kSeparator = 0x0800;

  while (!AcceptEnd()) {
    if (items.size() == 0xFFFF) Fail("too many menu items");
    rsrc::MenuItem item;
    const Token& keyword = Peek();
    if (AcceptWord("POPUP")) {
      item.popup = true;
    } else if (!AcceptWord("MENUITEM")) {
      Fail("expected MENUITEM or POPUP, found '" + keyword.text + "'");
    }
    // A separator has neither text nor id, so it is finished before the text is required. After
    // POPUP the word is not accepted.
    if (!item.popup && AcceptWord("SEPARATOR")) {
      item.type = kSeparator;
      items.push_back(std::move(item));
      continue;
    }
    item.text = String("for the menu item");
    if (extended) {
      // MENUEX: [, id [, type [, state [, helpId]]]], any of them may be left empty.
      uint32_t* fields[] = {&item.id, &item.type, &item.state, &item.helpId};
      // Only a popup has the fourth field, the help id. For a plain item a fourth comma is left
      // unread and fails as the start of the next item.
      size_t count = item.popup ? 4 : 3;
      // An empty place keeps its default: after "Open", , 4 the first comma meets another comma
      // and skips the id, and the second one reads 4 into the type.
      for (size_t i = 0; i < count && AcceptPunct(","); ++i)
        if (!Peek().IsPunct(",") && StartsExpression()) *fields[i] = Expression();
    } else {
      if (!item.popup) {
        ExpectPunct(",", "after the menu item's text");
        item.id = Expression();
      }
      while (true) {
        // The commas between option words are optional, but after a comma an option has to follow.
        // Without one, an unknown word just ends the list and is read as the next item. GRAYED,
        // CHECKED sets the state to 0x0009.
        bool comma = AcceptPunct(",");
        const Option* found = nullptr;
        for (const auto& o : kOptions)
          if (PeekWord(o.word)) found = &o;
        if (!found && comma) Fail("unknown menu option '" + Peek().text + "'");
        if (!found) break;
        ++pos_;
        (found->state ? item.state : item.type) |= found->value;
      }
    }
    if (item.popup) {
      ExpectBegin("to start the popup's items");
      // The children are complete before the popup itself is moved into the list.
      MenuItems(item.children, extended);
    }
    items.push_back(std::move(item));
  }
}

void Parser::Accelerators(const ResourceKey& name, const SourceLocation& where) {
  SkipMemoryOptions();
  uint16_t language = language_;
  ResourceOptions(language);
  ExpectBegin("to start the accelerators");
  std::vector<rsrc::AccelEntry> entries;
  while (!AcceptEnd()) {
    const Token& event = Peek();
    std::string text;
    uint32_t key = 0;
    // A text key cannot be converted yet: its code depends on VIRTKEY, which comes later in the
    // statement. The text is kept until the options have been read.
    bool isText = event.kind == TokenKind::String;
    if (isText) text = String("");
    else key = Expression();
    ExpectPunct(",", "after the accelerator's key");
    const Token& commandAt = Peek();
    rsrc::AccelEntry e;
    e.command = Word(Expression(), commandAt);
    while (true) {
      bool comma = AcceptPunct(",");
      // VIRTKEY and ASCII undo each other, so the last one written counts. The other options only
      // add their bits.
      if (AcceptWord("VIRTKEY")) e.flags |= kVirtKey;
      else if (AcceptWord("ASCII")) e.flags &= static_cast<uint16_t>(~kVirtKey);
      else if (AcceptWord("NOINVERT")) e.flags |= kNoInvert;
      else if (AcceptWord("SHIFT")) e.flags |= kShift;
      else if (AcceptWord("CONTROL")) e.flags |= kControl;
      else if (AcceptWord("ALT")) e.flags |= kAlt;
      else if (comma) Fail("unknown accelerator option '" + Peek().text + "'");
      else break;
    }
    if (isText) {
      if (text.size() == 2 && text[0] == '^') {
        // "^C": the control character of a letter.
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
        if (letter < 'A' || letter > 'Z') Fail(event, "'^' needs a letter in accelerator \"" + text + "\"");
        if (e.flags & kVirtKey) Fail(event, "\"^" + std::string(1, letter) + "\" cannot be a VIRTKEY accelerator");
        // The control codes count from 1 for A, so "^C" and "^c" both give 3.
        key = static_cast<uint32_t>(letter - 'A' + 1);
      } else {
        // "a" becomes 0x41 with VIRTKEY and stays 0x61 without it. Characters outside ASCII are
        // not converted to upper case.
        int32_t cp = SingleCodePoint(text);
        if (cp < 0) Fail(event, "accelerator key \"" + text + "\" is not one character");
        // A virtual key of a letter is its upper-case code.
        key = (e.flags & kVirtKey) && cp < 0x80 ? static_cast<uint32_t>(std::toupper(cp)) : static_cast<uint32_t>(cp);
      }
    }
    // Numeric keys have not been checked before this point, so the 16-bit limit is applied here
    // for both forms.
    e.key = Word(key, event);
    entries.push_back(e);
  }
  // There is no entry to point at, so the error is placed at the resource's name.
  if (entries.empty()) throw CompileError(where, "empty accelerator table");
  Add({false, static_cast<uint16_t>(rsrc::kTypeAccelerator), {}}, name, language, EncodeAccelerators(entries), where);
}

// name TOOLBAR width, height BEGIN { BUTTON id | SEPARATOR } END
void Parser::Toolbar(const ResourceKey& name, const SourceLocation& where) {
  SkipMemoryOptions();
  uint16_t language = language_;
  const Token& widthAt = Peek();
  const uint16_t width = Word(Expression(), widthAt);
  ExpectPunct(",", "between the tool bar's image width and height");
  const Token& heightAt = Peek();
  const uint16_t height = Word(Expression(), heightAt);
  // The size belongs to the statement's first line, so the options are read after it and not
  // directly after the type.
  ResourceOptions(language);
  ExpectBegin("to start the tool bar's items");
  std::vector<uint16_t> items;
  while (!AcceptEnd()) {
    if (AcceptWord("SEPARATOR")) {
      // A separator is stored as 0, which is why a button may not have that id.
      items.push_back(0);
    } else if (AcceptWord("BUTTON")) {
      const Token& at = Peek();
      const uint16_t id = Word(Expression(), at);
      if (id == 0) Fail(at, "a tool bar button needs an id other than 0");
      items.push_back(id);
    } else {
      Fail("expected BUTTON or SEPARATOR, found '" + Peek().text + "'");
    }
  }
  std::vector<uint8_t> data;
  // Appends a 16-bit value with the low byte first. For a size of 16, 15 with BUTTON 300 and
  // SEPARATOR the words are 1, 16, 15, 2, 300, 0, which makes 12 bytes, and 300 is stored as 2C
  // 01.
  auto put = [&](uint16_t v) {
    data.push_back(static_cast<uint8_t>(v & 0xFF));
    data.push_back(static_cast<uint8_t>(v >> 8));
  };
  put(1);
  put(width);
  put(height);
  put(static_cast<uint16_t>(items.size()));
  for (uint16_t id : items) put(id);
  Add({false, static_cast<uint16_t>(rsrc::kTypeToolbar), {}}, name, language, std::move(data), where);
}

void Parser::VersionInfo(const ResourceKey& name, const SourceLocation& where) {
  SkipMemoryOptions();
  // fileMS, fileLS, productMS, productLS, flagsMask, flags, os, type, subtype, dateMS, dateLS
  uint32_t fields[11] = {};
  uint16_t language = language_;
  // Packs up to four numbers into two fields: 1,2,3,4 gives 0x00010002 and 0x00030004. Parts left
  // out are 0, so 5,1 gives 0x00050001 and 0. It writes ms[0] and ms[1], so the argument must be
  // the first field of a pair.
  auto version = [&](uint32_t* ms) {
    uint32_t parts[4] = {};
    for (int i = 0; i < 4; ++i) {
      const Token& at = Peek();
      parts[i] = Word(Expression(), at);
      if (!AcceptPunct(",")) break;
    }
    ms[0] = (parts[0] << 16) | parts[1];
    ms[1] = (parts[2] << 16) | parts[3];
  };
  while (true) {
    // The statements may come in any order, and fields not mentioned stay 0, as the two date
    // fields always do.
    if (AcceptWord("FILEVERSION")) version(&fields[0]);
    else if (AcceptWord("PRODUCTVERSION")) version(&fields[2]);
    else if (AcceptWord("FILEFLAGSMASK")) fields[4] = Expression();
    else if (AcceptWord("FILEFLAGS")) fields[5] = Expression();
    else if (AcceptWord("FILEOS")) fields[6] = Expression();
    else if (AcceptWord("FILETYPE")) fields[7] = Expression();
    else if (AcceptWord("FILESUBTYPE")) fields[8] = Expression();
    else if (AcceptWord("LANGUAGE")) language = LanguageStatement();
    else break;
  }
  // The fixed information becomes the value of the root node, and the blocks of the script become
  // its children.
  VersionNode root;
  root.key = "VS_VERSION_INFO";
  root.value = FixedFileInfo(fields);
  ExpectBegin("to start the version information");
  VersionBlock(root);
  Add({false, static_cast<uint16_t>(rsrc::kTypeVersion), {}}, name, language, EncodeVersionNode(root), where);
}

// Reads the children of one node up to its END, calling itself for a nested BLOCK. A node is
// filled completely before it is moved into its parent.
void Parser::VersionBlock(VersionNode& parent) {
  while (!AcceptEnd()) {
    VersionNode node;
    if (AcceptWord("BLOCK")) {
      node.key = String("for the block's name");
      ExpectBegin("to start the block");
      VersionBlock(node);
    } else if (AcceptWord("VALUE")) {
      node.key = String("for the value's name");
      // A VALUE may consist of its name alone; its value then stays empty.
      if (AcceptPunct(",")) {
        if (Peek().kind == TokenKind::String) {
          // A text value: trailing NULs written in the script are folded into the one terminator.
          std::string text = String("");
          while (AcceptPunct(",")) text += String("to continue the text value");
          while (!text.empty() && text.back() == '\0') text.pop_back();
          node.valueType = rsrc::kVersionValueText;
          node.value.assign(text.begin(), text.end());
          // Exactly one NUL ends the text, however many the script wrote: "1.0\0" and "1.0" both
          // give four bytes.
          node.value.push_back(0);
        } else {
          ByteWriter w;
          do {
            // Cleared for each number, so that an L widens only its own value. The list 0x409,
            // 1200 gives the bytes 09 04 B0 04.
            sawLong_ = false;
            uint32_t v = Expression();
            if (sawLong_) w.U32(v);
            else w.U16(static_cast<uint16_t>(v));
          } while (AcceptPunct(","));
          node.value = w.Take();
        }
      }
    } else {
      Fail("expected BLOCK or VALUE, found '" + Peek().text + "'");
    }
    parent.children.push_back(std::move(node));
  }
}

// Embeds a file after comparing its first bytes with `magic`. The length is passed separately
// because the icon and cursor signatures contain NULs, at which a string length would stop.
void Parser::FileResource(const ResourceKey& type, const ResourceKey& name, const char* magic, size_t magicSize,
                          const char* kind, const SourceLocation& where) {
  SkipMemoryOptions();
  uint16_t language = language_;
  ResourceOptions(language);
  const Token& at = Peek();
  std::string file = String("naming the file");
  std::vector<uint8_t> bytes = FileBytes(file, at);
  // The size is tested first, because memcmp would read past the end of a shorter file.
  if (bytes.size() < magicSize || std::memcmp(bytes.data(), magic, magicSize) != 0)
    Fail(at, "'" + file + "' is not " + (kind[0] == 'i' ? "an " : "a ") + kind + " file");
  Add(type, name, language, std::move(bytes), where);
}

// A string directly after the options is a file name. Strings meant as data have to stand between
// BEGIN and END.
void Parser::DataResource(const ResourceKey& type, const ResourceKey& name, const SourceLocation& where) {
  SkipMemoryOptions();
  uint16_t language = language_;
  ResourceOptions(language);
  const Token& at = Peek();
  std::vector<uint8_t> bytes;
  if (at.kind == TokenKind::String) bytes = FileBytes(String(""), at);
  else if (PeekWord("BEGIN") || Peek().IsPunct("{")) bytes = InlineData();
  else Fail("expected a file name or BEGIN, found '" + at.text + "'");
  Add(type, name, language, std::move(bytes), where);
}

// Joins the items without padding: "AB", 1, 2L gives 41 42 01 00 02 00 00 00. The commas between
// them are optional, and an empty body gives empty data.
std::vector<uint8_t> Parser::InlineData() {
  ExpectBegin("");
  ByteWriter w;
  while (!AcceptEnd()) {
    if (Peek().kind == TokenKind::String) {
      // Bytes() adds no terminator, unlike Text(), so a script that needs a NUL writes \0 itself.
      w.Bytes(Next().text);
    } else {
      // Must be cleared for each number, or one L would widen all the numbers after it. Without an
      // L the value has to fit in 16 bits.
      sawLong_ = false;
      const Token& at = Peek();
      uint32_t v = Expression();
      if (sawLong_) w.U32(v);
      else w.U16(Word(v, at));
    }
    AcceptPunct(",");
  }
  return w.Take();
}

}  // namespace vs::rc
