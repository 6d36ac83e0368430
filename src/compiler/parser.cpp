/*
 * Turns ASN.1 module text into syntax trees by recursive descent over a token vector. parseModules
 * tokenizes the text, gathers the names of information object classes from the tokens, and only
 * then parses, because the same spelling reads as a type or an object depending on whether its
 * name is a class. The parser holds one cursor and one error: methods move the cursor as they
 * accept tokens, and report failure by false or a null pointer with the error recorded. Types,
 * values and constraints call each other recursively under a shared nesting limit. The parse...At
 * functions run the same parser on one item inside a larger token list, for callers that kept
 * tokens unread until they knew what they stood for.
 */
#include "compiler/parser.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "runtime/base/format.hpp"

namespace tessel::compiler {

using namespace ast;

namespace {

// True when the name holds at least one capital and no small letter; digits and hyphens do not
// matter. So "MY-CLASS2" passes, while "MyClass" and "42" do not. The casts to unsigned char are
// needed because islower and isupper are undefined for negative char values.
bool allCaps(const std::string& s) {
  bool letter = false;
  for (char c : s) {
    if (std::islower(static_cast<unsigned char>(c))) return false;
    if (std::isupper(static_cast<unsigned char>(c))) letter = true;
  }
  return letter;
}

// The built-in types that are a single keyword (or the first of two).
struct KeywordType {
  // The first keyword of the type as it is spelled in the source; typeCore compares the token's
  // text with it.
  const char* word;
  const char* second;  // the keyword that must follow, or nullptr
  TypeClass cls;
};
// Two spellings may lead to one class: ISO646String gives VisibleString and T61String gives
// TeletexString, so the spelling used is lost after parsing. typeKeyword reads the same table, so
// a row added here also lets the new keyword open a "Type : value".
constexpr KeywordType kKeywordTypes[] = {
    {"BOOLEAN", nullptr, TypeClass::Boolean},
    {"NULL", nullptr, TypeClass::Null},
    {"INTEGER", nullptr, TypeClass::Integer},
    {"REAL", nullptr, TypeClass::Real},
    {"BIT", "STRING", TypeClass::BitString},
    {"OCTET", "STRING", TypeClass::OctetString},
    {"OBJECT", "IDENTIFIER", TypeClass::ObjectIdentifier},
    {"RELATIVE-OID", nullptr, TypeClass::RelativeOid},
    {"NumericString", nullptr, TypeClass::NumericString},
    {"PrintableString", nullptr, TypeClass::PrintableString},
    {"VisibleString", nullptr, TypeClass::VisibleString},
    {"ISO646String", nullptr, TypeClass::VisibleString},
    {"IA5String", nullptr, TypeClass::IA5String},
    {"TeletexString", nullptr, TypeClass::TeletexString},
    {"T61String", nullptr, TypeClass::TeletexString},
    {"VideotexString", nullptr, TypeClass::VideotexString},
    {"GraphicString", nullptr, TypeClass::GraphicString},
    {"GeneralString", nullptr, TypeClass::GeneralString},
    {"UniversalString", nullptr, TypeClass::UniversalString},
    {"BMPString", nullptr, TypeClass::BMPString},
    {"UTF8String", nullptr, TypeClass::UTF8String},
    {"CHARACTER", "STRING", TypeClass::CharacterString},
    {"ObjectDescriptor", nullptr, TypeClass::ObjectDescriptor},
    {"GeneralizedTime", nullptr, TypeClass::GeneralizedTime},
    {"UTCTime", nullptr, TypeClass::UTCTime},
};

// Methods that return bool or a pointer share one convention: false or null means that err_ is
// set, and the caller returns at once without adding a message of its own. On failure the cursor
// stays wherever parsing stopped; the two places that go on after a failure, value() and
// keepUnread(), put it back themselves.
class Parser {
 public:
  // The free functions need the private type(), value() and elementSetSpecs(), and also i_ and
  // err_, to hand back how far the parser got and why it stopped.
  friend Result<ast::TypeP> compiler::parseTypeAt(const std::vector<Token>&, std::size_t&, const std::set<std::string>&);
  friend Result<ast::ValueP> compiler::parseValueAt(const std::vector<Token>&, std::size_t&, const std::set<std::string>&);
  friend Result<ast::ElementsP> compiler::parseValueSetAt(const std::vector<Token>&, std::size_t&,
                                                          const std::set<std::string>&, bool&);

  // The tokens are moved in and owned, but the class names are held by reference, so the set must
  // outlive the parser. At least one token is needed, since peek() computes the size minus one.
  Parser(std::vector<Token> toks, const std::set<std::string>& classes)
      : t_(std::move(toks)), classes_(classes) {}

  // Reads modules until the End token; one source may hold several. A failure in one of them drops
  // those already read, and a source with no module at all is an error rather than an empty
  // result.
  Result<std::vector<Module>> run() {
    std::vector<Module> out;
    while (peek().kind != Tok::End) {
      Module m;
      if (!module(m)) return {{}, err_};
      out.push_back(std::move(m));
    }
    if (out.empty()) {
      fail("a module definition");
      return {{}, err_};
    }
    return {std::move(out), {}};
  }

 private:
  // Not changed after construction, which is why methods may keep a reference from peek() or
  // take() while the cursor moves on.
  std::vector<Token> t_;
  const std::set<std::string>& classes_;
  std::size_t i_ = 0;
  // Current recursion depth, changed only through Nest.
  int depth_ = 0;
  int braces_ = 0;  // how many braced values the parser is inside
  Error err_;

  // Counts one level of recursion for as long as it lives, so that deeply nested input ends in an
  // error instead of exhausting the stack. The count goes up even when the limit is passed and the
  // destructor takes it down in either case, so the two stay balanced. Whoever creates one must
  // test ok before going on.
  struct Nest {
    Parser& p;
    bool ok;
    explicit Nest(Parser& parser) : p(parser), ok(++parser.depth_ <= kMaxNesting) {
      if (!ok && !p.err_) p.err_ = errorf("%s: nesting deeper than %d levels", locText(p.peek().loc), kMaxNesting);
    }
    ~Nest() { --p.depth_; }
  };

  // Looks k tokens ahead without moving. Past the end it gives the last token, so lookahead such
  // as peek(2) needs no bounds check near the end of the input.
  const Token& peek(std::size_t k = 0) const {
    const std::size_t j = std::min(i_ + k, t_.size() - 1);
    return t_[j];
  }
  // Returns the current token and moves on, but stays on the last one. A loop that takes tokens
  // therefore has to test for End itself, or it would spin there.
  const Token& take() {
    const Token& t = t_[i_];
    if (i_ + 1 < t_.size()) ++i_;
    return t;
  }
  bool ok() const { return !err_; }
  // Records "expected WHAT, found TOKEN" at the current token (the first
  // error wins) and returns false.
  bool fail(const std::string& what) {
    if (!err_) err_ = errorf("%s: expected %s, found %s", locText(peek().loc), what, tokenText(peek()));
    return false;
  }
  // Like fail(), but for a message of its own and a place other than the current token. The first
  // error is kept here too.
  bool failAt(const Loc& loc, const std::string& message) {
    if (!err_) err_ = errorf("%s: %s", locText(loc), message);
    return false;
  }
  // Moves only on a match, so a chain of accept calls can try alternatives without restoring the
  // cursor.
  bool accept(char c) {
    if (!peek().punct(c)) return false;
    take();
    return true;
  }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    take();
    return true;
  }
  bool acceptKw(const char* k) {
    if (!peek().keyword(k)) return false;
    take();
    return true;
  }
  bool expect(char c) { return accept(c) || fail(std::string("'") + c + "'"); }
  bool expect(Tok k, const char* what) { return accept(k) || fail(what); }
  bool expectKw(const char* k) { return acceptKw(k) || fail(std::string("'") + k + "'"); }
  bool isClass(const std::string& name) const { return classes_.count(name) > 0; }

  // Skips a balanced group starting at the current '{', '(' or '[' token.
  bool skipBalanced() {
    // Kept so that the error points to the opening bracket and not to the end of the input, where
    // the missing closer is noticed.
    const Loc start = peek().loc;
    // One counter serves all kinds of brackets, and the version brackets count as one token each.
    // For { a ( b ) } it runs 1, 2, 1, 0 and the loop ends just after the last brace. As the test
    // comes last, the opening token is counted before the level is compared with zero.
    int level = 0;
    do {
      const Token& t = peek();
      if (t.kind == Tok::End) return failAt(start, "unbalanced brackets");
      if (t.punct('{') || t.punct('(') || t.punct('[') || t.kind == Tok::LVersion) ++level;
      if (t.punct('}') || t.punct(')') || t.punct(']') || t.kind == Tok::RVersion) --level;
      take();
    } while (level > 0);
    return true;
  }
  // Copies the balanced group starting at the current '{' into `out`,
  // without its outer braces, and moves past it.
  bool capture(std::vector<Token>& out) {
    // The cursor is on '{' here and just past the matching '}' after the skip, so the copy runs
    // from start + 1 to i_ - 1. For "{ a b }" at index 10 the cursor ends at 14 and tokens 11 and
    // 12 are copied; "{ }" gives an empty body.
    const std::size_t start = i_;
    if (!skipBalanced()) return false;
    out.assign(t_.begin() + static_cast<std::ptrdiff_t>(start) + 1, t_.begin() + static_cast<std::ptrdiff_t>(i_) - 1);
    return true;
  }

  // Skips tokens up to (not including) one of the closing characters at the
  // current level: what follows an exception marker (`!`) or a DEFAULT of a class field.
  bool skipUntil(std::string_view closers) {
    while (true) {
      const Token& t = peek();
      if (t.kind == Tok::End) return fail("the end of a list");
      if (t.kind == Tok::Punct && closers.find(t.text[0]) != std::string_view::npos) return true;
      // A nested group is passed as a whole, so a comma or brace inside it does not end the skip:
      // with closers ",}" the text {1, 2}, &b stops at the comma before &b.
      if (t.punct('{') || t.punct('(') || t.punct('[')) {
        if (!skipBalanced()) return false;
      } else {
        take();
      }
    }
  }

  // ---- modules ----

  bool module(Module& m) {
    const Token& name = peek();
    if (name.kind != Tok::Upper) return fail("a module name");
    m.name = name.text;
    m.loc = name.loc;
    take();
    if (peek().punct('{')) {
      if (!skipBalanced()) return false;  // the module's object identifier
    }
    if (peek().kind == Tok::CString) take();  // an IRI
    if (!expectKw("DEFINITIONS")) return false;
    if (peek().kind == Tok::Upper && peek(1).keyword("INSTRUCTIONS")) {
      take();
      take();
    }
    if (acceptKw("EXPLICIT")) {
      m.tagDefault = Tag::Explicit;
      if (!expectKw("TAGS")) return false;
    } else if (acceptKw("IMPLICIT")) {
      m.tagDefault = Tag::Implicit;
      if (!expectKw("TAGS")) return false;
    } else if (acceptKw("AUTOMATIC")) {
      // Automatic tagging is stored as implicit tagging plus a flag, so code that asks for the
      // default tag mode must look at automatic as well to tell the two apart.
      m.tagDefault = Tag::Implicit;
      m.automatic = true;
      if (!expectKw("TAGS")) return false;
    }
    if (acceptKw("EXTENSIBILITY")) {
      if (!expectKw("IMPLIED")) return false;
      m.extensibilityImplied = true;
    }
    if (!expect(Tok::Assign, "'::='") || !expectKw("BEGIN")) return false;
    if (acceptKw("EXPORTS")) {
      // The export list is passed over without being stored. skipUntil stops in front of the ';',
      // hence the take() after it.
      if (!skipUntil(";")) return false;
      take();
    }
    if (acceptKw("IMPORTS")) {
      if (!imports(m)) return false;
    }
    while (!peek().keyword("END")) {
      if (peek().kind == Tok::End) return fail("'END'");
      // Stray semicolons between assignments are let through.
      if (accept(';')) continue;
      if (!assignment(m)) return false;
    }
    take();
    return true;
  }

  // Names pile up in symbols until a FROM says which module they come from. In "A, b FROM M C FROM
  // N;" the first FROM gives A and b to M, and the second gives C to N.
  bool imports(Module& m) {
    std::vector<std::string> symbols;
    while (!accept(';')) {
      if (peek().keyword("FROM")) {
        take();
        Import imp;
        if (peek().kind != Tok::Upper) return fail("a module name after FROM");
        imp.module = peek().text;
        imp.loc = peek().loc;
        take();
        imp.symbols = std::move(symbols);
        // A moved-from vector is only known to be in some valid state; clearing it makes the next
        // list start empty, which the check after the loop also relies on.
        symbols.clear();
        // The assigned identifier: an object identifier value, or a value
        // reference that is not the next symbol of a list.
        if (peek().punct('{')) {
          if (!skipBalanced()) return false;
        } else if (peek().kind == Tok::Lower && !peek(1).punct(',') && !peek(1).keyword("FROM") &&
                   !peek(1).punct('{')) {
          take();
        }
        // WITH SUCCESSORS or WITH DESCENDANTS: the module may be a later
        // version or a descendant of the one named; modules are found by
        // their name alone, which these leave as it is.
        if (peek().keyword("WITH")) {
          // The keyword FROM in front of the module name has been consumed by now, so a WITH at
          // this point can only belong to the import just read.
          take();
          if (!peek().is(Tok::Upper, "SUCCESSORS") && !peek().is(Tok::Upper, "DESCENDANTS"))
            return fail("'SUCCESSORS' or 'DESCENDANTS' after WITH");
          take();
        }
        m.imports.push_back(std::move(imp));
        continue;
      }
      const Token& s = peek();
      // Some modules list built-in types among the imported names; they need no import.
      if (s.kind == Tok::Keyword && (s.text == "BMPString" || s.text == "UniversalString" || s.text == "UTF8String")) {
        take();
      } else {
        if (s.kind != Tok::Upper && s.kind != Tok::Lower) return fail("an imported name, 'FROM' or ';'");
        symbols.push_back(s.text);
        take();
      }
      // Empty braces after a name mark it as parameterized. They are checked and dropped, so the
      // import holds the bare name.
      if (peek().punct('{')) {
        take();
        if (!expect('}')) return false;
      }
      if (!accept(',') && !peek().keyword("FROM")) return fail("',' or 'FROM'");
    }
    // Reached with names left over when the list ends in a comma, as in "A, ;". Without a comma,
    // as in "A;", the check above has already failed.
    if (!symbols.empty()) return fail("'FROM' after the imported names");
    return true;
  }

  // ---- assignments ----

  bool params(std::vector<Param>& out) {
    if (!expect('{')) return false;
    do {
      Param p;
      // A name directly followed by ',' or '}' has no governor. In { T, INTEGER:max } the first
      // entry is the bare name T, and the second is read as the type INTEGER, a colon and the name
      // max. The lookahead is needed because a capitalized name could just as well begin a
      // governor such as T:x.
      if ((peek().kind == Tok::Upper || peek().kind == Tok::Lower) && (peek(1).punct(',') || peek(1).punct('}'))) {
        p.name = take().text;
      } else {
        p.governor = type();
        if (!p.governor || !expect(':')) return false;
        if (peek().kind != Tok::Upper && peek().kind != Tok::Lower) return fail("a parameter name");
        p.name = take().text;
      }
      out.push_back(std::move(p));
    } while (accept(','));
    return expect('}');
  }

  // The first letter decides the branch: a capitalized name begins a class, type, value set or
  // object set, a small one a value or an object. Within a branch the token after the name and its
  // parameters decides, and then whether the governing type is a known class. Parameters come
  // before "::=" or the governing type, so they are read before the kind is known.
  bool assignment(Module& m) {
    const Token& first = peek();
    Assignment a;
    a.name = first.text;
    a.loc = first.loc;
    // Must be tested before the general case below, which would read MACRO as the governing type
    // of a value set.
    if (first.kind == Tok::Upper && peek(1).is(Tok::Upper, "MACRO")) {
      // A macro definition of the 1988 notation: skipped up to its END.
      while (!peek().keyword("END")) {
        if (peek().kind == Tok::End) return fail("'END' of the macro");
        take();
      }
      take();
      return true;
    }
    if (first.kind == Tok::Upper) {
      take();
      if (peek().punct('{') && !a.name.empty()) {
        if (!params(a.params)) return false;
      }
      if (accept(Tok::Assign)) {
        if (peek().keyword("CLASS")) return classBody(m, std::move(a));
        // Both names have to be known classes. Where only the right one is, the assignment falls
        // through to the type branch and becomes a reference.
        if (isClass(a.name) && peek().kind == Tok::Upper && isClass(peek().text)) {
          a.kind = Assignment::ClassA;
          a.alias = take().text;
          m.assignments.push_back(std::move(a));
          return true;
        }
        a.kind = Assignment::TypeA;
        a.type = type();
        if (!a.type) return false;
        m.assignments.push_back(std::move(a));
        return true;
      }
      // A value set or an object set: Name Type ::= { ... }.
      a.type = type();
      if (!a.type || !expect(Tok::Assign, "'::='")) return false;
      if (a.type->kind == Type::Ref && isClass(a.type->name)) {
        // An object set: its body is read once its class is known.
        a.kind = Assignment::ObjectA;
        if (!peek().punct('{')) return fail("'{' opening an object set");
        if (!capture(a.body)) return false;
        m.assignments.push_back(std::move(a));
        return true;
      }
      a.kind = Assignment::ValueSetA;
      // The position of the opening brace, so that keepUnread can read the same braces again if
      // they turn out not to be a value set.
      const std::size_t start = i_;
      if (!expect('{')) return false;
      ElementsP additional;
      if (!elementSetSpecs(a.set, a.setExt, additional) || !expect('}')) {
        if (!keepUnread(a, start)) return false;
        m.assignments.push_back(std::move(a));
        return true;
      }
      // Elements after the extension marker are joined to the root: { 1, ..., 2 } becomes the
      // union of 1 and 2 with setExt set. For { ..., 2 } there is no root and the set is just 2;
      // the union is dropped there, as its first entry would be null.
      if (additional) {
        ElementsP both = listOf(Elements::Union, a.set, additional->loc);
        both->list.push_back(additional);
        a.set = a.set ? both : additional;
      }
      m.assignments.push_back(std::move(a));
      return true;
    }
    if (first.kind == Tok::Lower) {
      take();
      if (peek().punct('{')) {
        if (!params(a.params)) return false;
      }
      a.type = type();
      if (!a.type || !expect(Tok::Assign, "'::='")) return false;
      if (a.type->kind == Type::Ref && isClass(a.type->name)) {
        // An information object: its body is read once its class is known;
        // an object defined as another object is kept as a reference.
        a.kind = Assignment::ObjectA;
        if (peek().punct('{')) {
          if (!capture(a.body)) return false;
        } else {
          a.value = value();
          if (!a.value) return false;
        }
        m.assignments.push_back(std::move(a));
        return true;
      }
      a.kind = Assignment::ValueA;
      const std::size_t start = i_;
      a.value = value();
      if (!a.value && !keepUnread(a, start)) return false;
      m.assignments.push_back(std::move(a));
      return true;
    }
    return fail("an assignment or 'END'");
  }

  // An object or object set whose class none of the sources defines reads
  // as a value or value set, which it may not be. Where that fails at start,
  // in braces, and the type could name a class (capital letters only), the
  // braces are kept unread with the error: the index reports a missing
  // import first, and else this error.
  bool keepUnread(Assignment& a, std::size_t start) {
    if (!a.type || a.type->kind != Type::Ref || !a.type->params.empty() || !allCaps(a.type->name) ||
        !t_[start].punct('{'))
      return false;
    // The error is moved out of err_ because the first error wins: left in place it would hide any
    // later one and make run() give back an error for an assignment that was kept.
    a.unread = err_;
    err_ = Error();
    // The failed attempt may have stopped anywhere inside the braces; capture() has to start on
    // the opening one.
    i_ = start;
    a.kind = Assignment::ObjectA;
    // Clears what the failed attempt left behind, for example a set that was read in full before
    // its closing brace was found missing, so that only the captured body remains.
    a.value = nullptr;
    a.set = nullptr;
    return capture(a.body);
  }

  // CLASS { &field ..., ... } [WITH SYNTAX { ... }]
  bool classBody(Module& m, Assignment a) {
    take();  // CLASS
    a.kind = Assignment::ClassA;
    if (!expect('{')) return false;
    do {
      if (peek().kind != Tok::Field) return fail("a field name starting with '&'");
      Assignment::ClassField f;
      f.name = take().text;
      const Token& n = peek();
      // Nothing stands between the field's name and what may end its entry, so no type was given.
      // The case of the letter then tells the kind of field.
      const bool bare = n.punct(',') || n.punct('}') || n.keyword("OPTIONAL") || n.keyword("DEFAULT") ||
                        n.keyword("UNIQUE");
      if (bare) {
        // Index 1 is the letter after '&': &Type is a type field, &id is not.
        f.typeField = std::isupper(static_cast<unsigned char>(f.name[1])) != 0;
      } else if (n.kind == Tok::Field) {
        take();  // a value field whose type another field gives: open
      } else {
        f.type = type();
        if (!f.type) return false;
      }
      acceptKw("UNIQUE");
      if (acceptKw("DEFAULT")) {
        // The default is passed over, up to the ',' or '}' that ends the entry; neither its tokens
        // nor the fact that there was one is kept.
        if (!skipUntil(",}")) return false;
      }
      acceptKw("OPTIONAL");
      a.classFields.push_back(std::move(f));
    } while (accept(','));
    if (!expect('}')) return false;
    if (acceptKw("WITH")) {
      if (!expectKw("SYNTAX")) return false;
      if (!peek().punct('{')) return fail("'{' opening the syntax");
      if (!capture(a.syntax)) return false;
    }
    m.assignments.push_back(std::move(a));
    return true;
  }

  // ---- types ----

  TypeP newType(Type::Kind k, const Loc& loc) {
    auto t = std::make_shared<Type>();
    t->kind = k;
    t->loc = loc;
    return t;
  }

  // Reads a type and then each constraint in parentheses after it. They are kept as separate
  // entries in source order, so INTEGER (0..10) (5..20) gives one type with two constraints. Since
  // element types are read through here too, in SEQUENCE OF INTEGER (0..9) the constraint belongs
  // to INTEGER and not to the list.
  TypeP type() {
    Nest nest(*this);
    if (!nest.ok) return nullptr;
    TypeP t = typeCore();
    if (!t) return nullptr;
    while (peek().punct('(')) {
      ConstraintP c = constraint();
      if (!c) return nullptr;
      t->constraints.push_back(std::move(c));
    }
    return t;
  }

  // Picks the form of type from the first token, with up to two tokens of lookahead and no
  // backtracking. The order of the tests matters for names: the dotted field form and the
  // selection form are told apart before anything is consumed.
  TypeP typeCore() {
    const Token& tok = peek();
    const Loc loc = tok.loc;
    if (tok.punct('[')) {
      take();
      auto t = newType(Type::Tagged, loc);
      t->tag.loc = loc;
      // Without a class word the tag class keeps its default, and likewise the mode further down
      // when neither IMPLICIT nor EXPLICIT follows.
      if (acceptKw("UNIVERSAL")) t->tag.cls = TAG_UNIVERSAL;
      else if (acceptKw("APPLICATION")) t->tag.cls = TAG_APPLICATION;
      else if (acceptKw("PRIVATE")) t->tag.cls = TAG_PRIVATE;
      if (peek().kind == Tok::Number) {
        t->tag.number = value();
      } else if (peek().kind == Tok::Lower) {
        t->tag.number = value();
      } else {
        fail("a tag number");
        return nullptr;
      }
      if (!t->tag.number || !expect(']')) return nullptr;
      if (acceptKw("IMPLICIT")) t->tag.mode = Tag::Implicit;
      else if (acceptKw("EXPLICIT")) t->tag.mode = Tag::Explicit;
      t->elem = type();
      return t->elem ? t : nullptr;
    }
    if (tok.kind == Tok::Keyword) {
      for (const KeywordType& k : kKeywordTypes) {
        if (tok.text != k.word) continue;
        // The first word alone is not the type. Leaving the loop leads on to the message at the
        // end of this branch, so BIT without STRING is reported as not supported.
        if (k.second && !peek(1).keyword(k.second)) break;
        take();
        if (k.second) take();
        auto t = newType(Type::Builtin, loc);
        t->cls = k.cls;
        // The braces are optional for these two types. The null arguments tell namedNumbers that
        // no extension marker is allowed and that each name needs its number.
        if ((k.cls == TypeClass::Integer || k.cls == TypeClass::BitString) && peek().punct('{')) {
          if (!namedNumbers(t->named, nullptr, nullptr)) return nullptr;
        }
        return t;
      }
      if (tok.text == "ENUMERATED") {
        take();
        auto t = newType(Type::Enumerated, loc);
        if (!namedNumbers(t->named, &t->ext, &t->extNamed)) return nullptr;
        return t;
      }
      if (tok.text == "SEQUENCE" || tok.text == "SET") {
        const bool seq = tok.text == "SEQUENCE";
        take();
        if (peek().punct('{')) {
          auto t = newType(seq ? Type::Sequence : Type::Set, loc);
          return components(*t, true) ? t : nullptr;
        }
        auto t = newType(seq ? Type::SequenceOf : Type::SetOf, loc);
        if (peek().keyword("SIZE")) {
          // SEQUENCE SIZE (1..5) OF leaves out the outer parentheses. The constraint is built by
          // hand with a Size element as its root, the same tree that constraint() gives for
          // SEQUENCE (SIZE (1..5)) OF, so later code meets one form only.
          auto c = std::make_shared<Constraint>();
          c->loc = peek().loc;
          auto e = std::make_shared<Elements>();
          e->kind = Elements::Size;
          e->loc = peek().loc;
          take();
          e->constraint = constraint();
          if (!e->constraint) return nullptr;
          c->root = e;
          t->constraints.push_back(c);
        } else if (peek().punct('(')) {
          ConstraintP c = constraint();
          if (!c) return nullptr;
          t->constraints.push_back(c);
        }
        if (!expectKw("OF")) return nullptr;
        // A small-letter word here names the element, unless '<' follows: then it begins a
        // selection type such as a < T and must be left for type().
        if (peek().kind == Tok::Lower && !peek(1).punct('<')) t->elemName = take().text;
        t->elem = type();
        return t->elem ? t : nullptr;
      }
      if (tok.text == "CHOICE") {
        take();
        auto t = newType(Type::Choice, loc);
        return components(*t, false) ? t : nullptr;
      }
      if (tok.text == "ANY") {
        take();
        auto t = newType(Type::Any, loc);
        if (acceptKw("DEFINED")) {
          if (!expectKw("BY")) return nullptr;
          if (peek().kind != Tok::Lower) {
            fail("a component name after DEFINED BY");
            return nullptr;
          }
          t->name = take().text;
        }
        return t;
      }
      if (tok.text == "EXTERNAL" || (tok.text == "EMBEDDED" && peek(1).keyword("PDV")) || tok.text == "TIME" ||
          tok.text == "DATE" || tok.text == "TIME-OF-DAY" || tok.text == "DATE-TIME" || tok.text == "DURATION") {
        // These types share one kind; the name tells them apart, with "EMBEDDED PDV" put together
        // from its two keywords.
        auto t = newType(Type::External, loc);
        t->name = take().text;
        if (t->name == "EMBEDDED") t->name += " " + take().text;
        return t;
      }
      if (tok.text == "INSTANCE") {
        take();
        if (!expectKw("OF")) return nullptr;
        auto t = newType(Type::External, loc);
        t->name = "INSTANCE OF";
        if (peek().kind != Tok::Upper) return fail("a class after INSTANCE OF"), nullptr;
        auto cls = newType(Type::Ref, peek().loc);
        cls->name = take().text;
        if (peek().punct('.') && peek(1).kind == Tok::Upper) {
          take();
          cls->module = cls->name;
          cls->name = take().text;
        }
        t->elem = cls;
        return t;
      }
      failAt(loc, "the type " + tok.text + " is not supported");
      return nullptr;
    }
    if (tok.kind == Tok::Lower && peek(1).punct('.') && peek(2).kind == Tok::Field) {
      // A field of an information object: obj.&Type.
      auto t = newType(Type::ClassField, loc);
      t->name = take().text;
      while (peek().punct('.') && peek(1).kind == Tok::Field) {
        take();
        t->fields.push_back(take().text);
      }
      return t;
    }
    if (tok.kind == Tok::Lower && peek(1).punct('<')) {
      auto t = newType(Type::Selection, loc);
      t->name = take().text;
      take();
      t->elem = type();
      return t->elem ? t : nullptr;
    }
    if (tok.kind == Tok::Upper) {
      auto t = newType(Type::Ref, loc);
      t->name = take().text;
      // The token after the dot decides what the first name was. In M.C.&a.&b a capitalized name
      // follows, so M becomes the module and C the name, and then &a and &b are collected as
      // fields. In C.&a a field follows at once and C stays the name.
      if (peek().punct('.') && peek(1).kind == Tok::Upper) {
        take();
        t->module = t->name;
        t->name = take().text;
      }
      if (peek().punct('.') && peek(1).kind == Tok::Field) {
        t->kind = Type::ClassField;
        while (peek().punct('.') && peek(1).kind == Tok::Field) {
          take();
          t->fields.push_back(take().text);
        }
        return t;
      }
      // Braces after a type name are taken as actual parameters whether or not the type has any;
      // the parser does not know the definition.
      if (peek().punct('{')) {
        if (!actuals(t->params)) return nullptr;
      }
      return t;
    }
    fail("a type");
    return nullptr;
  }

  // { a(1), b(-2), c(ref) } or, for ENUMERATED, { a, b(5), ..., c }.
  bool namedNumbers(std::vector<NamedNumber>& root, bool* ext, std::vector<NamedNumber>* extList) {
    if (!expect('{')) return false;
    bool inExt = false;
    do {
      if (ext && peek().kind == Tok::Ellipsis) {
        take();
        *ext = true;
        inExt = true;
        if (peek().punct('!')) {
          take();
          if (!skipUntil(",}")) return false;
        }
        // In a do-while loop, continue goes to the condition, so the comma after the marker is
        // still consumed. With { a, b(5), ..., c } the root gets a without a value and b with 5,
        // and c goes to the extension list.
        continue;
      }
      NamedNumber n;
      n.loc = peek().loc;
      if (peek().kind != Tok::Lower) return fail(ext ? "an enumerator" : "a named number");
      n.name = take().text;
      if (accept('(')) {
        n.value = value();
        if (!n.value || !expect(')')) return false;
      } else if (!ext) {
        return fail("'(' and the number of " + n.name);
      }
      (inExt ? *extList : root).push_back(std::move(n));
    } while (accept(','));
    return expect('}');
  }

  // An exception marker may be missing, which counts as success. When present, its content is
  // dropped and the cursor stops in front of the ',', '}' or ')', which is left for the caller to
  // match.
  bool exceptionSpec() {
    if (!accept('!')) return true;
    return skipUntil(",})");
  }

  // The components of a SEQUENCE or SET (`fields`) or the alternatives of a
  // CHOICE: the root, then after "..." the extension additions, then after a
  // second "..." more root components.
  bool components(Type& t, bool fields) {
    if (!expect('{')) return false;
    // An empty list is allowed; without this test the loop would demand a component.
    if (accept('}')) return true;
    int markers = 0;
    do {
      if (peek().kind == Tok::Ellipsis) {
        take();
        if (++markers > 2) return failAt(peek().loc, "more than two extension markers");
        // Marks where the extensions sit among the root components. For { a, ..., b, ..., c }
        // extAt is 1, b goes to the additions, and c joins the root at index 1, so the root
        // components from extAt on are those written after the second marker.
        if (markers == 1) t.extAt = t.root.size();
        t.ext = true;
        if (!exceptionSpec()) return false;
        continue;
      }
      if (peek().kind == Tok::LVersion) {
        if (markers != 1) return failAt(peek().loc, "an addition group outside the extensions");
        take();
        // The version number of a group, as in [[ 2: a ]], is read and not kept.
        if (peek().kind == Tok::Number && peek(1).punct(':')) {
          take();
          take();
        }
        Addition g;
        g.group = true;
        do {
          Component c;
          if (!component(c, fields)) return false;
          g.members.push_back(std::move(c));
        } while (accept(','));
        if (!expect(Tok::RVersion, "']]'")) return false;
        t.additions.push_back(std::move(g));
        continue;
      }
      Component c;
      if (!component(c, fields)) return false;
      // A single extension component becomes an addition with one member and group left unset, so
      // all additions have the same shape and the flag still tells whether double brackets were
      // written.
      if (markers == 1) {
        Addition a;
        a.members.push_back(std::move(c));
        t.additions.push_back(std::move(a));
      } else {
        t.root.push_back(std::move(c));
      }
    } while (accept(','));
    return expect('}');
  }

  bool component(Component& c, bool fields) {
    c.loc = peek().loc;
    if (fields && peek().keyword("COMPONENTS") && peek(1).keyword("OF")) {
      take();
      take();
      c.componentsOf = true;
      c.type = type();
      return c.type != nullptr;
    }
    if (peek().kind != Tok::Lower) return fail(fields ? "a component name" : "an alternative name");
    c.name = take().text;
    c.type = type();
    if (!c.type) return false;
    // Alternatives of a CHOICE take neither word. One written there is left unread, and the
    // caller's search for ',' or '}' then reports it.
    if (fields) {
      if (acceptKw("OPTIONAL")) {
        c.optional = true;
      } else if (acceptKw("DEFAULT")) {
        c.defval = value();
        if (!c.defval) return false;
      }
    }
    return true;
  }

  // Actual parameters { a, b } of a parameterized reference.
  bool actuals(std::vector<Actual>& out) {
    if (!expect('{')) return false;
    do {
      Actual a;
      const Token& t = peek();
      if (t.punct('{')) {
        // An object set, a value set or a braced value: which one the
        // parameter's governor tells, so the tokens are kept.
        a.loc = t.loc;
        const std::size_t start = i_;
        if (!skipBalanced()) return false;
        // Unlike capture(), this keeps the outer braces. bindActuals strips them itself for
        // objects and object sets, but hands them on to parseValueAt and parseValueSetAt, which
        // need them.
        a.braced.assign(t_.begin() + static_cast<std::ptrdiff_t>(start), t_.begin() + static_cast<std::ptrdiff_t>(i_));
      } else if (t.kind == Tok::Upper || t.punct('[') ||
                 (t.kind == Tok::Keyword && !t.keyword("TRUE") && !t.keyword("FALSE") && !t.keyword("NULL") &&
                  !t.keyword("MIN") && !t.keyword("MAX") && !t.keyword("PLUS-INFINITY") &&
                  !t.keyword("MINUS-INFINITY"))) {
        // NULL does not get here and is read as a value, although it is also a type. When the
        // parameter turns out to need a type, bindActuals makes the change.
        a.type = type();
        if (!a.type) return false;
      } else {
        a.value = value();
        if (!a.value) return false;
      }
      out.push_back(std::move(a));
    } while (accept(','));
    return expect('}');
  }

  // ---- values ----

  ValueP newValue(Value::Kind k, const Loc& loc) {
    auto v = std::make_shared<Value>();
    v->kind = k;
    v->loc = loc;
    return v;
  }

  // Whether a keyword may begin the type of a "Type : value". It looks at the first word only;
  // whether a full type follows is found out by trying to read it.
  static bool typeKeyword(const Token& t) {
    if (t.kind != Tok::Keyword) return false;
    for (const KeywordType& k : kKeywordTypes)
      if (t.text == k.word) return true;
    return t.text == "SEQUENCE" || t.text == "SET" || t.text == "CHOICE" || t.text == "ENUMERATED";
  }

  ValueP value() {
    Nest nest(*this);
    if (!nest.ok) return nullptr;
    const Token& tok = peek();
    const Loc loc = tok.loc;
    // A value of an open type names its type first: Type : value.
    if ((tok.kind == Tok::Upper && !(peek(1).punct('.') && peek(2).kind == Tok::Lower)) || typeKeyword(tok)) {
      // A type is read on trial, and only a ':' after it proves the guess right. BOOLEAN : TRUE
      // gives an open value holding the type and the inner value. A plain NULL also reads as a
      // type, but no colon follows, so the cursor goes back and the switch reads it as a value.
      const std::size_t save = i_;
      TypeP t = err_ ? nullptr : type();
      if (t && peek().punct(':')) {
        take();
        auto v = newValue(Value::Open, loc);
        v->openType = std::move(t);
        v->inner = value();
        return v->inner ? v : nullptr;
      }
      i_ = save;
      // The error of the trial has to go as well: as the first error wins, it would otherwise be
      // reported in place of what is really wrong with the value.
      err_ = Error();
    }
    switch (tok.kind) {
      case Tok::Number: {
        auto v = newValue(Value::Number, loc);
        // Numbers stay as text, so the parser sets no limit on their size.
        v->text = take().text;
        return v;
      }
      case Tok::Real: {
        auto v = newValue(Value::Real, loc);
        v->text = take().text;
        return v;
      }
      case Tok::CString: {
        auto v = newValue(Value::CString, loc);
        v->text = take().text;
        return v;
      }
      case Tok::BString: {
        auto v = newValue(Value::BString, loc);
        v->text = take().text;
        return v;
      }
      case Tok::HString: {
        auto v = newValue(Value::HString, loc);
        v->text = take().text;
        return v;
      }
      case Tok::Lower: {
        if (peek(1).punct('.') && peek(2).kind == Tok::Field) {
          auto v = newValue(Value::FieldRef, loc);
          v->text = take().text;
          return fieldPath(v);
        }
        // A small-letter name before ':' selects an alternative of a CHOICE. The inner value goes
        // through value() again, so a : b : 5 nests two levels.
        if (peek(1).punct(':')) {
          auto v = newValue(Value::Choice, loc);
          v->text = take().text;
          take();
          v->inner = value();
          return v->inner ? v : nullptr;
        }
        auto v = newValue(Value::Ref, loc);
        v->text = take().text;
        // A parameterized value with its actual parameters; within braces
        // "name {" is a component and its value.
        if (braces_ == 0 && peek().punct('{') && !actuals(v->params)) return nullptr;
        return v;
      }
      case Tok::Upper: {
        // Module.value or, with fields behind it, Module.object.&field. Any other capitalized name
        // is no value and ends in the error below.
        if (peek(1).punct('.') && peek(2).kind == Tok::Lower) {
          auto v = newValue(Value::Ref, loc);
          v->module = take().text;
          take();
          v->text = take().text;
          if (peek().punct('.') && peek(1).kind == Tok::Field) {
            v->kind = Value::FieldRef;
            return fieldPath(v);
          }
          return v;
        }
        break;
      }
      case Tok::Keyword: {
        if (tok.text == "TRUE" || tok.text == "FALSE") {
          auto v = newValue(Value::Bool, loc);
          v->flag = take().text == "TRUE";
          return v;
        }
        if (tok.text == "NULL") {
          take();
          return newValue(Value::Null, loc);
        }
        if (tok.text == "PLUS-INFINITY" || tok.text == "MINUS-INFINITY" || tok.text == "NOT-A-NUMBER" ||
            tok.text == "MIN" || tok.text == "MAX") {
          auto v = newValue(Value::Special, loc);
          v->text = take().text;
          return v;
        }
        if (tok.text == "CONTAINING") {
          take();
          auto v = newValue(Value::Containing, loc);
          v->inner = value();
          return v->inner ? v : nullptr;
        }
        break;
      }
      case Tok::Punct: {
        if (tok.text == "-") {
          take();
          if (peek().kind != Tok::Number && peek().kind != Tok::Real) {
            fail("a number after '-'");
            return nullptr;
          }
          // The sign is kept apart from the digits: -5 has the text "5" with negative set, and the
          // location is that of the '-'. The kind is read from the token before take() moves on.
          auto v = newValue(peek().kind == Tok::Number ? Value::Number : Value::Real, loc);
          v->text = take().text;
          v->negative = true;
          return v;
        }
        if (tok.text == "{") return braces();
        break;
      }
      default: break;
    }
    fail("a value");
    return nullptr;
  }

  // The fields .&a.&b after an object's name.
  ValueP fieldPath(ValueP v) {
    while (peek().punct('.') && peek(1).kind == Tok::Field) {
      take();
      v->fields.push_back(take().text);
    }
    return v;
  }

  // { item, item } where each item is one or more parts: values, or
  // name(number) forms of object identifier components.
  ValueP braces() {
    auto v = newValue(Value::Braces, peek().loc);
    take();
    // Raises braces_ while the braces are being read and lowers it on each way out, early error
    // returns included. value() looks at the count to decide whether "name {" is a parameterized
    // value or a component with its value.
    struct Inside {
      int& n;
      explicit Inside(int& count) : n(++count) {}
      ~Inside() { --n; }
    } inside(braces_);
    if (accept('}')) return v;
    do {
      std::vector<ValueP> parts;
      // Parts are collected without deciding what they mean, as that depends on the type. { a b(2)
      // 5 } is one item of three parts, as in an object identifier, while { a 1, b 2 } is two
      // items of two parts each: a name and its value.
      while (!peek().punct(',') && !peek().punct('}')) {
        if (peek().kind == Tok::End) {
          fail("'}'");
          return nullptr;
        }
        // Has to come before value(), which would take the name as a plain reference and leave the
        // '(' behind, where no value can begin.
        if (peek().kind == Tok::Lower && peek(1).punct('(')) {
          auto p = newValue(Value::NameNumber, peek().loc);
          p->text = take().text;
          take();
          p->inner = value();
          if (!p->inner || !expect(')')) return nullptr;
          parts.push_back(std::move(p));
          continue;
        }
        ValueP p = value();
        if (!p) return nullptr;
        parts.push_back(std::move(p));
      }
      // Catches an item with nothing in it, as in { 1,, 2 } or { 1, }.
      if (parts.empty()) {
        fail("a value");
        return nullptr;
      }
      v->items.push_back(std::move(parts));
    } while (accept(','));
    if (!expect('}')) return nullptr;
    return v;
  }

  // ---- constraints ----

  ConstraintP constraint() {
    Nest nest(*this);
    if (!nest.ok) return nullptr;
    auto c = std::make_shared<Constraint>();
    c->loc = peek().loc;
    if (!expect('(')) return nullptr;
    // The special forms are told apart by their first tokens; what matches none of them is read as
    // a set of elements.
    if (peek().keyword("CONTAINING") || peek().keyword("ENCODED")) {
      c->kind = Constraint::Containing;
      if (acceptKw("CONTAINING")) {
        c->type = type();
        if (!c->type) return nullptr;
      }
      if (acceptKw("ENCODED")) {
        if (!expectKw("BY")) return nullptr;
        c->encodedBy = value();
        if (!c->encodedBy) return nullptr;
      }
    } else if (peek().keyword("CONSTRAINED")) {
      take();
      c->kind = Constraint::User;
      // The comma operator records the error and then yields a null pointer. When the keyword BY
      // was what was missing, that error is already recorded and this one is ignored.
      if (!expectKw("BY") || !peek().punct('{')) return fail("'{'"), nullptr;
      if (!skipBalanced()) return nullptr;
    } else if (peek().punct('{') && peek(1).kind == Tok::Upper && peek(2).punct('}')) {
      // A lone capitalized name in braces, as in ({Set}) or ({Set}{@a.b}), is a table constraint.
      // The test must precede the general case, where element() would accept the same three tokens
      // as an object set element and leave the @-paths unread.
      c->kind = Constraint::Table;
      take();
      c->objectSet = take().text;
      take();
      if (accept('{')) {
        do {
          Constraint::AtPath path;
          path.loc = peek().loc;
          if (!expect('@')) return nullptr;
          while (true) {
            // The level is the number of dots after '@'. Two or three dots in a row arrive as a
            // single token, hence the steps of 2 and 3: @a has level 0, @.a has 1 and @...a has 3.
            if (accept('.')) ++path.level;
            else if (accept(Tok::Range)) path.level += 2;
            else if (accept(Tok::Ellipsis)) path.level += 3;
            else break;
          }
          do {
            if (peek().kind != Tok::Lower) return fail("a component name in the @-path"), nullptr;
            path.names.push_back(take().text);
          } while (accept('.'));
          c->at.push_back(std::move(path));
        } while (accept(','));
        if (!expect('}')) return nullptr;
      }
    } else {
      if (!elementSetSpecs(c->root, c->ext, c->additional)) return nullptr;
    }
    if (!exceptionSpec() || !expect(')')) return nullptr;
    return c;
  }

  // root [, ... [, additional]] or ... [, additional]
  bool elementSetSpecs(ElementsP& root, bool& ext, ElementsP& additional) {
    // The forms are (1..5), (1..5, ...), (1..5, ..., 10) and (..., 10). Only the last kind leaves
    // root null, which callers have to expect. ext is set to true but not cleared here, so it must
    // be false on entry.
    if (peek().kind == Tok::Ellipsis) {
      take();
      ext = true;
      root = nullptr;
    } else {
      root = unions();
      if (!root) return false;
      // With no comma there is no extension marker; what follows is left for the caller, which
      // checks its own closing bracket.
      if (!peek().punct(',')) return true;
      take();
      if (!expect(Tok::Ellipsis, "'...'")) return false;
      ext = true;
    }
    if (peek().punct('!')) {
      if (!exceptionSpec()) return false;
    }
    if (accept(',')) {
      additional = unions();
      if (!additional) return false;
    }
    return true;
  }

  ElementsP listOf(Elements::Kind k, ElementsP first, const Loc& loc) {
    auto e = std::make_shared<Elements>();
    e->kind = k;
    e->loc = loc;
    e->list.push_back(std::move(first));
    return e;
  }

  // The loosest operator; precedence comes from the call chain unions, intersections, excepts,
  // element. So a | b ^ c EXCEPT d becomes Union(a, Intersection(b, Except(c, d))). A single
  // operand is returned as it is, and a | b | c gives one flat list of three.
  ElementsP unions() {
    Nest nest(*this);
    if (!nest.ok) return nullptr;
    const Loc loc = peek().loc;
    ElementsP first = intersections();
    if (!first) return nullptr;
    if (!peek().punct('|') && !peek().keyword("UNION")) return first;
    ElementsP u = listOf(Elements::Union, first, loc);
    while (accept('|') || acceptKw("UNION")) {
      ElementsP next = intersections();
      if (!next) return nullptr;
      u->list.push_back(std::move(next));
    }
    return u;
  }

  ElementsP intersections() {
    const Loc loc = peek().loc;
    ElementsP first = excepts();
    if (!first) return nullptr;
    if (!peek().punct('^') && !peek().keyword("INTERSECTION")) return first;
    ElementsP x = listOf(Elements::Intersection, first, loc);
    while (accept('^') || acceptKw("INTERSECTION")) {
      ElementsP next = excepts();
      if (!next) return nullptr;
      x->list.push_back(std::move(next));
    }
    return x;
  }

  // Takes at most one EXCEPT, with the element to keep first in the list and the one to leave out
  // second. The order matters here, unlike in the other two operations.
  ElementsP excepts() {
    const Loc loc = peek().loc;
    ElementsP first = element();
    if (!first) return nullptr;
    if (!acceptKw("EXCEPT")) return first;
    ElementsP x = listOf(Elements::Except, first, loc);
    ElementsP second = element();
    if (!second) return nullptr;
    x->list.push_back(std::move(second));
    return x;
  }

  ElementsP element() {
    Nest nest(*this);
    if (!nest.ok) return nullptr;
    auto e = std::make_shared<Elements>();
    const Token& tok = peek();
    e->loc = tok.loc;
    if (tok.keyword("ALL")) {
      take();
      e->kind = Elements::All;
      // The list is empty for a plain ALL and holds the excluded element for ALL EXCEPT x.
      if (acceptKw("EXCEPT")) {
        ElementsP x = element();
        if (!x) return nullptr;
        e->list.push_back(std::move(x));
      }
      return e;
    }
    if (tok.keyword("SIZE") || tok.keyword("FROM")) {
      e->kind = tok.text == "SIZE" ? Elements::Size : Elements::From;
      take();
      e->constraint = constraint();
      return e->constraint ? e : nullptr;
    }
    if (tok.keyword("PATTERN")) {
      take();
      e->kind = Elements::Pattern;
      e->value = value();
      return e->value ? e : nullptr;
    }
    if (tok.keyword("SETTINGS")) {
      // The property settings of a time type: read and, like a pattern, ignored.
      take();
      e->kind = Elements::Pattern;
      if (peek().kind != Tok::CString) return fail("a character string of property settings"), nullptr;
      e->value = value();
      return e->value ? e : nullptr;
    }
    if (tok.keyword("WITH")) {
      take();
      e->kind = Elements::Inner;
      if (acceptKw("COMPONENT")) {
        e->constraint = constraint();
        return e->constraint ? e : nullptr;
      }
      if (!expectKw("COMPONENTS") || !expect('{')) return nullptr;
      // A leading "..." means that only some components are listed, and it must be followed by at
      // least one.
      if (peek().kind == Tok::Ellipsis) {
        take();
        e->partial = true;
        if (!expect(',')) return nullptr;
      }
      do {
        Elements::InnerComponent ic;
        if (peek().kind != Tok::Lower) return fail("a component name"), nullptr;
        ic.name = take().text;
        if (peek().punct('(')) {
          ic.constraint = constraint();
          if (!ic.constraint) return nullptr;
        }
        // 1 stands for PRESENT, 2 for ABSENT and 3 for OPTIONAL; with none of these words the
        // default stays.
        if (acceptKw("PRESENT")) ic.presence = 1;
        else if (acceptKw("ABSENT")) ic.presence = 2;
        else if (acceptKw("OPTIONAL")) ic.presence = 3;
        e->components.push_back(std::move(ic));
      } while (accept(','));
      return expect('}') ? e : nullptr;
    }
    if (tok.keyword("INCLUDES")) {
      take();
      e->kind = Elements::Contained;
      e->type = type();
      return e->type ? e : nullptr;
    }
    // The '(' is not consumed here, because constraint() expects to find it. What is inside may
    // thus be anything a constraint may be.
    if (tok.punct('(')) {
      e->kind = Elements::Nested;
      e->constraint = constraint();
      return e->constraint ? e : nullptr;
    }
    if (tok.punct('{') && peek(1).kind == Tok::Upper && peek(2).punct('}')) {
      e->kind = Elements::ObjectSet;
      take();
      e->name = take().text;
      take();
      return e;
    }
    // Leaves out what begins a value instead: Module.value and keywords such as TRUE or MIN.
    // Without this, (MIN..5) would be sent to type() and fail.
    const bool typeStart =
        (tok.kind == Tok::Upper && !(peek(1).punct('.') && peek(2).kind == Tok::Lower)) || tok.punct('[') ||
        (tok.kind == Tok::Keyword && !tok.keyword("TRUE") && !tok.keyword("FALSE") && !tok.keyword("NULL") &&
         !tok.keyword("MIN") && !tok.keyword("MAX") && !tok.keyword("PLUS-INFINITY") &&
         !tok.keyword("MINUS-INFINITY") && !tok.keyword("NOT-A-NUMBER") && !tok.keyword("CONTAINING"));
    if (typeStart) {
      if (tok.kind == Tok::Upper && isClass(tok.text)) {
        e->kind = Elements::ObjectSet;  // an object set or object of a class, kept unread
        e->name = take().text;
        return e;
      }
      e->kind = Elements::Contained;
      e->type = type();
      return e->type ? e : nullptr;
    }
    // Starts as a single value and becomes a range when ".." follows. 0<..<10 gives value 0,
    // value2 10 and both ends open. A '<' without ".." is an error, since an open end has no
    // meaning for a single value.
    e->value = value();
    if (!e->value) return nullptr;
    e->kind = Elements::Single;
    if (accept('<')) e->lowerOpen = true;
    if (accept(Tok::Range)) {
      e->kind = Elements::Range;
      if (accept('<')) e->upperOpen = true;
      e->value2 = value();
      if (!e->value2) return nullptr;
    } else if (e->lowerOpen) {
      fail("'..'");
      return nullptr;
    }
    return e;
  }
};

// The names of information object classes in a token stream: those assigned
// CLASS, the two built-in ones, and names assigned one of these.
void collectClasses(const std::vector<Token>& toks, std::set<std::string>& out) {
  out.insert("TYPE-IDENTIFIER");
  out.insert("ABSTRACT-SYNTAX");
  // Repeats until a pass adds nothing, since a name may be assigned a class defined further down.
  // With A ::= B before B ::= CLASS, the first pass finds B, the second A, and the third ends the
  // loop.
  for (bool grown = true; grown;) {
    grown = false;
    for (std::size_t i = 0; i + 2 < toks.size(); ++i) {
      if (toks[i].kind != Tok::Upper || toks[i + 1].kind != Tok::Assign) continue;
      const Token& rhs = toks[i + 2];
      // An alias has to be in capitals itself, which keeps ordinary type names out. A dot after
      // the right-hand name rules it out too: X ::= C.&Type takes a field of the class and is a
      // type.
      const bool cls = rhs.keyword("CLASS") || (rhs.kind == Tok::Upper && out.count(rhs.text) &&
                                                allCaps(toks[i].text) &&
                                                !(i + 3 < toks.size() && toks[i + 3].punct('.')));
      if (cls && out.insert(toks[i].text).second) grown = true;
    }
  }
}

}  // namespace

// Parses tokens made beforehand. Classes from other sources must be in the set already, since the
// parser does not add any.
Result<std::vector<Module>> parseTokens(std::vector<Token> toks, const std::set<std::string>& classes) {
  return Parser(std::move(toks), classes).run();
}

// Adds to out and counts the names already in it as classes, so calls on several token lists build
// up one set. An alias is found only once its class is in the set, which for a class from a later
// list takes another call on the earlier one.
void classNames(const std::vector<Token>& toks, std::set<std::string>& out) { collectClasses(toks, out); }

namespace {

// A copy of toks from pos on, ending in an End token, for a parser of one item.
std::vector<Token> rest(const std::vector<Token>& toks, std::size_t pos) {
  // A position past the end gives an empty copy instead of an invalid iterator, and the End token
  // added below then makes the parser report an error in the normal way.
  std::vector<Token> out(toks.begin() + static_cast<std::ptrdiff_t>(std::min(pos, toks.size())), toks.end());
  if (out.empty() || out.back().kind != Tok::End) {
    Token end;
    end.kind = Tok::End;
    if (!toks.empty()) end.loc = toks.back().loc;
    out.push_back(end);
  }
  return out;
}

}  // namespace

// Reads one type from pos on. On success pos moves past it and whatever follows is left unjudged,
// so a caller that wants nothing more there has to check; on failure pos stays.
Result<ast::TypeP> parseTypeAt(const std::vector<Token>& toks, std::size_t& pos, const std::set<std::string>& classes) {
  Parser p(rest(toks, pos), classes);
  ast::TypeP t = p.type();
  if (!t) return {nullptr, p.err_};
  // The copy began at pos, so the parser's cursor is the count of tokens used. It stops on the End
  // token, so pos goes no further than the size of toks, even when that token was added.
  pos += p.i_;
  return {t, {}};
}

Result<ast::ValueP> parseValueAt(const std::vector<Token>& toks, std::size_t& pos, const std::set<std::string>& classes) {
  Parser p(rest(toks, pos), classes);
  ast::ValueP v = p.value();
  if (!v) return {nullptr, p.err_};
  pos += p.i_;
  return {v, {}};
}

// Reads a value set with its braces; like the functions above, it moves pos on success only.
Result<ast::ElementsP> parseValueSetAt(const std::vector<Token>& toks, std::size_t& pos,
                                       const std::set<std::string>& classes, bool& ext) {
  Parser p(rest(toks, pos), classes);
  ast::ElementsP root, additional;
  // elementSetSpecs sets this flag but does not clear it, and the caller's variable may hold an
  // older value.
  ext = false;
  if (!p.expect('{') || !p.elementSetSpecs(root, ext, additional) || !p.expect('}')) return {nullptr, p.err_};
  // { ... } parses well but has no root. pos has not moved yet, so the error points to the opening
  // brace.
  if (!root) return {nullptr, errorf("%s: a value set needs values", locText(toks[pos].loc))};
  pos += p.i_;
  return {root, {}};
}

Result<std::vector<Module>> parseModules(std::string_view text, const std::string* file) {
  auto [toks, err] = tokenize(text, file);
  if (err) return {{}, err};
  std::set<std::string> classes;
  // Has to run over all tokens before parsing starts, as an object may be written before the class
  // it belongs to. The names come from this text alone; for classes shared between sources, gather
  // them with classNames and use parseTokens.
  collectClasses(toks, classes);
  return Parser(std::move(toks), classes).run();
}

}  // namespace tessel::compiler
