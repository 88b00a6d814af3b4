// Parsing a key expression into its tree: tokens, precedence (unary signs, * /,
// + -, comparisons, .NOT., .AND., .OR.), the type and most width of every node,
// and the scratch slots the texts are computed in.
#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

#include "runtime/core/message.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/table_names.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

using Op = KeyExpr::Op;
using Node = KeyExpr::Node;

// The longest text a node may produce: the runtime's texts hold no more.
constexpr uint32_t kMaxText = kStrConcatMax;
// Parser levels (a parenthesis takes three, a sign or .NOT. one) beyond this are refused:
// each is a call of the parser, and unbounded nesting would exhaust the stack.
constexpr int kMaxNesting = 300;
// The length of STR() when the call gives none.
constexpr int kStrDefaultWidth = 10;
constexpr size_t kAbbreviation = 4;

struct Function {
  std::string_view name;
  Op op;
  int min_args;
  int max_args;
};
// A new operation needs a case in Typed, where the default makes a number node, and one in
// KeyExpr::Eval; ParseCall needs one too if its text can come out shorter than the node's width.
constexpr Function kFunctions[] = {
    {"UPPER", Op::kUpper, 1, 1},   {"LOWER", Op::kLower, 1, 1},   {"TRIM", Op::kTrim, 1, 1},
    {"RTRIM", Op::kTrim, 1, 1},    {"LTRIM", Op::kLTrim, 1, 1},   {"ALLTRIM", Op::kAllTrim, 1, 1},
    {"SUBSTR", Op::kSubstr, 2, 3}, {"LEFT", Op::kLeft, 2, 2},     {"RIGHT", Op::kRight, 2, 2},
    {"STR", Op::kStr, 1, 3},       {"VAL", Op::kVal, 1, 1},       {"DTOS", Op::kDtos, 1, 1},
    {"DTOC", Op::kDtoc, 1, 1},     {"IIF", Op::kIif, 3, 3},       {"DELETED", Op::kDeleted, 0, 0},
    {"RECNO", Op::kRecNo, 0, 0},
};

// A function name as written: the whole name, or (as the language allows) its first
// four letters or more.
const Function* FindFunction(std::string_view word) {
  // Whole names are compared first, so an abbreviation never hides a function spelled out. After
  // that SUBS finds SUBSTR, while SUB is too short and fails. Where two names shared their first
  // letters, the earlier entry would win.
  for (const Function& f : kFunctions) {
    if (table_internal::EqualsIgnoreCase(f.name, word)) return &f;
  }
  if (word.size() < kAbbreviation) return nullptr;
  for (const Function& f : kFunctions) {
    if (word.size() < f.name.size() &&
        table_internal::EqualsIgnoreCase(f.name.substr(0, word.size()), word)) {
      return &f;
    }
  }
  return nullptr;
}

std::string TypeName(char type) {
  switch (type) {
    case 'C': return MsgText("text");
    case 'N': return MsgText("number");
    case 'D': return MsgText("date");
    default: return MsgText("logical");
  }
}

// Thrown inside the parser only; Compile turns it into the error line.
struct ParseError {
  std::string message;
};

// A recursive descent parser with one method for each precedence level, from ParseOr at the
// loosest down to ParsePrimary. Each level returns the index of the node it made, and operands are
// added before the node that uses them. Indices are passed instead of pointers or references
// because nodes_ may move its storage whenever a node is added. Types and widths are settled while
// the tree grows, so evaluation does not check them again.
class Parser {
 public:
  Parser(std::string_view text, WorkArea& area) : text_(text), area_(area) {}

  int32_t ParseAll() {
    const int32_t root = ParseOr();
    SkipBlanks();
    // Whatever the grammar did not take is an error: in "NR 5" the field is parsed and "5" is left
    // over.
    if (pos_ < text_.size()) Fail(MsgText("unexpected \"%s\"", {Rest()}));
    return root;
  }
  std::vector<Node>& nodes() { return nodes_; }
  bool RootVariable(int32_t root) const { return Variable(root); }
  std::string& literals() { return literals_; }

 private:
  // Being [[noreturn]], it lets methods such as ParsePrimary end in a call of it without returning
  // a value.
  [[noreturn]] void Fail(const std::string& message) const { throw ParseError{message}; }
  // At most 20 characters, which keeps the error line short.
  std::string_view Rest() const { return text_.substr(pos_, 20); }

  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // Takes `symbol` when the text continues with it (letters in any case).
  bool Take(std::string_view symbol) {
    // Blanks are skipped even when the symbol then does not match, so a failed Take can move pos_
    // past blanks but never past anything else.
    SkipBlanks();
    if (text_.size() - pos_ < symbol.size()) return false;
    if (!table_internal::EqualsIgnoreCase(text_.substr(pos_, symbol.size()), symbol)) return false;
    pos_ += symbol.size();
    return true;
  }
  void Expect(std::string_view symbol, std::string_view context) {
    if (!Take(symbol)) {
      Fail(pos_ < text_.size()
               ? MsgText("expected \"%s\" %s, found \"%s\"", {symbol, context, Rest()})
               : MsgText("expected \"%s\" %s, found the end", {symbol, context}));
    }
  }

  const Node& At(int32_t i) const { return nodes_[static_cast<size_t>(i)]; }
  int32_t Add(Node node) {
    // Just texts are limited here; the other types carry small fixed widths.
    if (node.type == 'C' && node.width > kMaxText) {
      Fail(MsgText("a text longer than %s characters", {std::to_string(kMaxText)}));
    }
    nodes_.push_back(node);
    return static_cast<int32_t>(nodes_.size() - 1);
  }
  int32_t Make(Op op, char type, uint32_t width, int32_t a = -1, int32_t b = -1, int32_t c = -1) {
    Node node;
    node.op = op;
    node.type = type;
    // A width above the limit is stored as one more than the limit, so Add can refuse it instead
    // of seeing a value wrapped by the 16-bit cast. This needs kMaxText + 1 to fit in 16 bits.
    node.width = static_cast<uint16_t>(std::min<uint32_t>(width, kMaxText + 1));
    node.arg[0] = a;
    node.arg[1] = b;
    node.arg[2] = c;
    return Add(node);
  }
  void Need(int32_t i, char type, std::string_view what) const {
    if (At(i).type != type) {
      Fail(MsgText("%s needs a %s, not a %s", {what, TypeName(type), TypeName(At(i).type)}));
    }
  }
  bool Variable(int32_t i) const {
    // Nodes added since the last SetVariable have no entry yet and count as fixed in width.
    return static_cast<size_t>(i) < variable_.size() && variable_[static_cast<size_t>(i)];
  }
  void SetVariable(int32_t i, bool variable) {
    variable_.resize(nodes_.size(), false);
    variable_[static_cast<size_t>(i)] = variable;
  }

  // Counts one level of nesting for the life of the object; too deep a level fails.
  class Nest {
   public:
    explicit Nest(Parser& parser) : parser_(parser) {
      // The whole expression takes three levels and each parenthesis three more, so 99 nested
      // parentheses reach exactly 300 and the hundredth fails.
      if (++parser_.depth_ > kMaxNesting) parser_.Fail(MsgText("an expression nested too deeply"));
    }
    ~Nest() { --parser_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Parser& parser_;
  };

  int32_t ParseOr() {
    const Nest nest(*this);
    int32_t left = ParseAnd();
    // The loop joins from the left: A .OR. B .OR. C becomes (A .OR. B) .OR. C. ParseAnd, ParseSum
    // and ParseProduct work the same way.
    while (Take(".OR.")) {
      const int32_t right = ParseAnd();
      Need(left, 'L', ".OR.");
      Need(right, 'L', ".OR.");
      left = Make(Op::kOr, 'L', 1, left, right);
    }
    return left;
  }
  int32_t ParseAnd() {
    int32_t left = ParseNot();
    while (Take(".AND.")) {
      const int32_t right = ParseNot();
      Need(left, 'L', ".AND.");
      Need(right, 'L', ".AND.");
      left = Make(Op::kAnd, 'L', 1, left, right);
    }
    return left;
  }
  int32_t ParseNot() {
    const Nest nest(*this);
    if (Take(".NOT.") || TakeBang()) {
      // The operand reaches down to a whole comparison, so .NOT. A = B negates the result of A =
      // B. Calling itself allows .NOT. to be repeated.
      const int32_t operand = ParseNot();
      Need(operand, 'L', ".NOT.");
      return Make(Op::kNot, 'L', 1, operand);
    }
    return ParseComparison();
  }
  // "!" as .NOT., but not the "!=" of a comparison.
  bool TakeBang() {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '!' &&
        (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '=')) {
      ++pos_;
      return true;
    }
    return false;
  }

  int32_t ParseComparison() {
    const int32_t left = ParseSum();
    struct Cmp {
      std::string_view symbol;
      Op op;
    };
    // Longer symbols first, so that "<=" is not read as "<".
    constexpr std::array<Cmp, 10> kCmps = {{{"==", Op::kEq}, {"<>", Op::kNe}, {"!=", Op::kNe},
                                             {"<=", Op::kLe}, {">=", Op::kGe}, {"=", Op::kEq},
                                             {"#", Op::kNe}, {"<", Op::kLt}, {">", Op::kGt},
                                             {"$", Op::kContains}}};
    for (const Cmp& cmp : kCmps) {
      // At most one comparison is taken on a level: in A = B = C the second "=" is left over and
      // ends in an error, unless parentheses group the first.
      if (!Take(cmp.symbol)) continue;
      const int32_t right = ParseSum();
      const std::string what = "\"" + std::string(cmp.symbol) + "\"";
      if (cmp.op == Op::kContains) {
        Need(left, 'C', what);
        Need(right, 'C', what);
      } else {
        // No conversion takes place: a number compared with a text is refused here, which lets
        // evaluation look at the left type alone.
        Need(right, At(left).type, what);
        if (At(left).type == 'L' && cmp.op != Op::kEq && cmp.op != Op::kNe) {
          Fail(MsgText("%s cannot order logicals", {what}));
        }
      }
      return Make(cmp.op, 'L', 1, left, right);
    }
    return left;
  }

  int32_t ParseSum() {
    int32_t left = ParseProduct();
    for (;;) {
      const bool plus = Take("+");
      if (!plus && !Take("-")) return left;
      const int32_t right = ParseProduct();
      const char a = At(left).type;
      const char b = At(right).type;
      const std::string what = plus ? "\"+\"" : "\"-\"";
      int32_t made = -1;
      if (a == 'C' && b == 'C') {
        // The sum is formed in 32 bits, so two long operands cannot wrap before Make limits the
        // width. Both operators keep every character, so widths of 10 and 5 give 15 either way.
        made = Make(plus ? Op::kConcat : Op::kConcatTrim, 'C',
                    uint32_t{At(left).width} + At(right).width, left, right);
        // One operand of varying length makes the joined text vary too.
        SetVariable(made, Variable(left) || Variable(right));
        left = made;
        continue;
      }
      if (a == 'N' && b == 'N') {
        made = Make(plus ? Op::kAdd : Op::kSub, 'N', 8, left, right);
      } else if (a == 'D' && b == 'N') {
        made = Make(plus ? Op::kDatePlus : Op::kDateMinus, 'D', 8, left, right);
      } else if (plus && a == 'N' && b == 'D') {
        // The operands are swapped, because evaluation expects the date as argument 0 and the days
        // as argument 1. A number minus a date, or a date plus a date, falls through to the error.
        made = Make(Op::kDatePlus, 'D', 8, right, left);
      } else if (!plus && a == 'D' && b == 'D') {
        made = Make(Op::kDateDiff, 'N', 8, left, right);
      } else {
        Fail(MsgText("%s cannot join a %s and a %s", {what, TypeName(a), TypeName(b)}));
      }
      left = made;
    }
  }

  int32_t ParseProduct() {
    int32_t left = ParseUnary();
    for (;;) {
      const bool times = Take("*");
      if (!times && !Take("/")) return left;
      // The right operand starts at ParseUnary, so a sign may follow the operator, as in NR*-2.
      const int32_t right = ParseUnary();
      const std::string what = times ? "\"*\"" : "\"/\"";
      Need(left, 'N', what);
      Need(right, 'N', what);
      left = Make(times ? Op::kMul : Op::kDiv, 'N', 8, left, right);
    }
  }

  int32_t ParseUnary() {
    const Nest nest(*this);
    if (Take("-")) {
      const int32_t operand = ParseUnary();
      Need(operand, 'N', MsgText("a sign"));
      // A negated literal is folded into the literal itself and stays a constant, so Constant
      // still recognises it. -5 needs no extra node, and --5 ends as 5.
      if (At(operand).op == Op::kNumber) {
        nodes_[static_cast<size_t>(operand)].number = -At(operand).number;
        return operand;
      }
      return Make(Op::kNeg, 'N', 8, operand);
    }
    if (Take("+")) {
      const int32_t operand = ParseUnary();
      Need(operand, 'N', MsgText("a sign"));
      return operand;
    }
    return ParsePrimary();
  }

  int32_t ParsePrimary() {
    SkipBlanks();
    if (pos_ >= text_.size()) Fail(MsgText("the expression ends too early"));
    // Take("(") moves pos_, but the tests after it run only when it took nothing, so `c` is still
    // the character at hand.
    const char c = text_[pos_];
    if (Take("(")) {
      const int32_t inner = ParseOr();
      Expect(")", MsgText("after a parenthesised part"));
      return inner;
    }
    // A text in square brackets ends with the other bracket, one in quotes with the same quote.
    if (c == '"' || c == '\'' || c == '[') return ParseString(c == '[' ? ']' : c);
    if ((c >= '0' && c <= '9') || (c == '.' && pos_ + 1 < text_.size() &&
                                   text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9')) {
      return ParseNumber();
    }
    if (Take(".T.") || Take(".Y.")) return Logical(true);
    if (Take(".F.") || Take(".N.")) return Logical(false);
    if (StrIsNameChar(c)) return ParseName();
    Fail(MsgText("unexpected \"%s\"", {Rest()}));
  }

  int32_t Logical(bool value) {
    const int32_t made = Make(Op::kLogical, 'L', 1);
    // The logical literal shares the number member: evaluation reads any value other than 0 as
    // true.
    nodes_[static_cast<size_t>(made)].number = value ? 1 : 0;
    return made;
  }

  int32_t ParseString(char close) {
    // Steps over the opening mark. The text ends at the first closing mark, with no escape for it,
    // so a text containing a double quote has to be written in single quotes or brackets.
    const size_t start = ++pos_;
    const size_t end = text_.find(close, start);
    if (end == std::string_view::npos) {
      Fail(MsgText("a text without its closing %s", {std::string(1, close)}));
    }
    pos_ = end + 1;
    const std::string_view body = text_.substr(start, end - start);
    const int32_t made = Make(Op::kText, 'C', static_cast<uint32_t>(body.size()));
    // The offset stays right in the finished expression because Compile puts literals_ unchanged
    // at the front of the scratch buffer.
    nodes_[static_cast<size_t>(made)].literal = static_cast<uint32_t>(literals_.size());
    literals_.append(body);
    return made;
  }

  int32_t ParseNumber() {
    const size_t start = pos_;
    // Points are taken freely here and counted afterwards, so 1.2.3 is reported as one bad number.
    // There is no exponent form.
    while (pos_ < text_.size() && ((text_[pos_] >= '0' && text_[pos_] <= '9') || text_[pos_] == '.')) {
      ++pos_;
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    if (std::count(digits.begin(), digits.end(), '.') > 1) {
      Fail(MsgText("the number \"%s\"", {digits}));
    }
    const int32_t made = Make(Op::kNumber, 'N', 8);
    // The runtime's reader: any length of digits is a number (too many is infinity).
    nodes_[static_cast<size_t>(made)].number = NumVal(digits);
    return made;
  }

  std::string_view Word() {
    const size_t start = pos_;
    while (pos_ < text_.size() && StrIsNameChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  int32_t ParseName() {
    std::string_view word = Word();
    // An opening parenthesis decides between call and field, and Take allows blanks before it. A
    // field may therefore carry the name of a function: LEFT alone is looked up as a field.
    if (Take("(")) return ParseCall(word);
    // An alias names the indexed table itself: an index's keys come from its own table.
    if (Take("->")) {
      SkipBlanks();
      if (pos_ >= text_.size() || !StrIsNameChar(text_[pos_])) Fail(MsgText("a field name after \"->\""));
      word = Word();
    }
    return FieldNode(word);
  }

  int32_t FieldNode(std::string_view name) {
    const FieldDesc* field = nullptr;
    for (const FieldDesc& f : area_.fields) {
      if (table_internal::EqualsIgnoreCase(f.Name(), name)) field = &f;
    }
    if (field == nullptr) Fail(MsgText("unknown field %s", {name}));
    Node node;
    node.op = Op::kField;
    node.field = field;
    // Clearing bit 0x20 folds the letter to upper case, and the node stores that form. Numbers and
    // dates have width 8 whatever the field's length; a text takes the length of its field. No
    // slot is needed, since evaluation returns the record's own bytes.
    switch (field->type & ~0x20) {
      case 'C': node.type = 'C'; node.width = field->len; break;
      case 'N': node.type = 'N'; node.width = 8; break;
      case 'D': node.type = 'D'; node.width = 8; break;
      case 'L': node.type = 'L'; node.width = 1; break;
      // Memo fields end here too.
      default:
        Fail(MsgText("the field %s of type %s cannot be part of a key",
                     {name, std::string(1, field->type)}));
    }
    return Add(node);
  }

  std::optional<double> Constant(int32_t i) const {
    // Just a literal counts, with or without a sign. Arithmetic is not folded, so LEFT(NAME,2+1)
    // is refused although its length never changes.
    if (At(i).op == Op::kNumber) return At(i).number;
    return std::nullopt;
  }
  uint32_t ConstantWidth(int32_t i, std::string_view what) const {
    const std::optional<double> n = Constant(i);
    if (!n) Fail(MsgText("%s needs a number written out as its length", {what}));
    // Clamping first keeps the cast defined for negative and huge numbers: -2 becomes 0, 3.7
    // becomes 3, and anything too long becomes one more than the limit, which Make passes on to
    // Add.
    return static_cast<uint32_t>(std::clamp(*n, 0.0, double{kMaxText + 1}));
  }

  int32_t ParseCall(std::string_view word) {
    const Function* f = FindFunction(word);
    if (f == nullptr) Fail(MsgText("unknown function %s()", {word}));
    std::vector<int32_t> args;
    // A parenthesis closed at once means no arguments, as in RECNO(). Otherwise each argument is a
    // full expression and restarts at ParseOr.
    if (!Take(")")) {
      do {
        args.push_back(ParseOr());
      } while (Take(","));
      Expect(")", MsgText("after the arguments of %s", {f->name}));
    }
    const int count = static_cast<int>(args.size());
    if (count < f->min_args || count > f->max_args) {
      const std::string given = std::to_string(count);
      Fail(f->max_args > f->min_args
               ? MsgText("%s() takes %s to %s arguments, not %s",
                         {f->name, std::to_string(f->min_args), std::to_string(f->max_args), given})
               : MsgText("%s() takes %s arguments, not %s",
                         {f->name, std::to_string(f->min_args), given}));
    }
    // Arguments left out become -1, so Typed can read all three positions and tell an absent one
    // by its sign. The count must be checked before this.
    args.resize(3, -1);
    const std::string what = std::string(f->name) + "()";
    const int32_t a = args[0];
    const int32_t made = Typed(*f, what, args);
    bool variable = false;
    // Decides whether the result can be shorter than its width. Trims always can, and UPPER,
    // LOWER, LEFT and RIGHT just pass on what their text does.
    switch (f->op) {
      case Op::kTrim: case Op::kLTrim: case Op::kAllTrim: variable = true; break;
      case Op::kUpper: case Op::kLower: case Op::kLeft: case Op::kRight: variable = Variable(a); break;
      // Without a length the piece runs to the end: its width is known only for a
      // constant start.
      case Op::kSubstr: variable = args[2] < 0 && (Variable(a) || !Constant(args[1])); break;
      case Op::kIif:
        // IIF(DELETED(),"JA","NEIN") has width 4 but may give 2 characters, so differing branch
        // widths make it vary even when each branch is fixed.
        variable = Variable(args[1]) || Variable(args[2]) || At(args[1]).width != At(args[2]).width;
        break;
      default: break;
    }
    SetVariable(made, variable && At(made).type == 'C');
    return made;
  }

  // The node of a call with its arguments' types checked and its width found.
  int32_t Typed(const Function& f, const std::string& what, const std::vector<int32_t>& args) {
    const int32_t a = args[0];
    const int32_t b = args[1];
    const int32_t c = args[2];
    switch (f.op) {
      case Op::kUpper: case Op::kLower: case Op::kTrim: case Op::kLTrim: case Op::kAllTrim:
        Need(a, 'C', what);
        return Make(f.op, 'C', At(a).width, a);
      case Op::kSubstr: {
        Need(a, 'C', what);
        Need(b, 'N', what);
        if (c >= 0) {
          Need(c, 'N', what);
          // The length alone sets the width, since evaluation fills a short piece with blanks. It
          // must therefore be a literal, while the start may change from record to record.
          return Make(f.op, 'C', ConstantWidth(c, what), a, b, c);
        }
        const std::optional<double> start = Constant(b);
        const uint32_t w = At(a).width;
        // At least 1, because std::clamp needs its lower bound not to exceed the upper one, and an
        // empty text has width 0.
        const double last = std::max(w, 1u);
        // Starts count from 1: SUBSTR(NAME,3) on a text of width 10 skips 2 characters and gets
        // width 8. A start that is no literal counts as 1 here, which reserves the full width.
        const uint32_t from = start ? static_cast<uint32_t>(std::clamp(*start, 1.0, last)) - 1 : 0;
        return Make(f.op, 'C', w - std::min(from, w), a, b);
      }
      case Op::kLeft: case Op::kRight:
        Need(a, 'C', what);
        Need(b, 'N', what);
        // LEFT(NAME,20) on a text of width 10 stays at 10: these two never pad, so a longer result
        // is impossible.
        return Make(f.op, 'C', std::min<uint32_t>(ConstantWidth(b, what), At(a).width), a, b);
      case Op::kStr: {
        Need(a, 'N', what);
        const uint32_t width = b >= 0 ? ConstantWidth(b, what) : kStrDefaultWidth;
        // The length ends up in the width, limited to 80, and the decimals in node.number. Just
        // the number itself remains as an argument, so evaluation has nothing else to compute.
        const int32_t made = Make(f.op, 'C', std::min<uint32_t>(width, 80), a);
        Node& node = nodes_[static_cast<size_t>(made)];
        node.number = c >= 0 ? ConstantWidth(c, what) : 0;
        if (b >= 0) Need(b, 'N', what);
        return made;
      }
      case Op::kVal:
        Need(a, 'C', what);
        return Make(f.op, 'N', 8, a);
      case Op::kDtos:
        Need(a, 'D', what);
        return Make(f.op, 'C', 8, a);
      case Op::kDtoc:
        Need(a, 'D', what);
        // The width is measured on a formatted empty date; evaluation cuts a longer result to it.
        return Make(f.op, 'C', static_cast<uint32_t>(DateToChar(kEmptyDate).size()), a);
      case Op::kIif:
        Need(a, 'L', what);
        Need(c, At(b).type, what);
        // Both branches must have one type, which becomes the type of the result. The wider branch
        // sets the width, so either fits.
        return Make(f.op, At(b).type, std::max(At(b).width, At(c).width), a, b, c);
      case Op::kDeleted:
        return Make(f.op, 'L', 1);
      default:
        return Make(f.op, 'N', 8);
    }
  }

  std::string_view text_;
  WorkArea& area_;
  size_t pos_ = 0;
  int depth_ = 0;  // levels of Nest alive
  std::vector<Node> nodes_;
  // Parallel to nodes_ but possibly shorter; see Variable.
  std::vector<bool> variable_;
  std::string literals_;
};

}  // namespace

// Parses the text and then lays out the scratch buffer. On success `error` is left untouched. The
// nodes keep pointers to the descriptors in area.fields, so that vector must not change while the
// expression is in use.
std::shared_ptr<const KeyExpr> KeyExpr::Compile(std::string_view text, WorkArea& area,
                                                std::string& error) {
  Parser parser(text, area);
  int32_t root = 0;
  // Only the parser's own error is turned into a message; other exceptions pass through to the
  // caller.
  try {
    root = parser.ParseAll();
  } catch (const ParseError& e) {
    error = e.message;
    return nullptr;
  }
  // The literals lead the scratch buffer; every computed text gets its own slot.
  std::string scratch(parser.literals());
  Nodes nodes;
  // Slots are offsets, so they stay right while the buffer grows and when it is moved.
  // UPPER(NAME)+"-X" with a NAME of 10 characters has the literal at 0 to 1, the slot of UPPER at
  // 2 to 11 and that of the joined text at 12 to 23. The nodes are copied in order, which keeps
  // the argument indices and `root` valid.
  for (Node& node : parser.nodes()) {
    if (node.type == 'C' && node.op != Op::kField && node.op != Op::kText) {
      node.slot = static_cast<uint32_t>(scratch.size());
      scratch.append(node.width, ' ');
    }
    // These nodes have type D, so the test above passes them over, yet evaluation writes their 8
    // characters into a slot. Other date nodes return the text of a field or an operand and need
    // none.
    if (node.op == Op::kDatePlus || node.op == Op::kDateMinus) {
      node.slot = static_cast<uint32_t>(scratch.size());
      scratch.append(8, ' ');
    }
    nodes.push_back(node);
  }
  return std::make_shared<const KeyExpr>(area, std::move(nodes), std::move(scratch), root,
                                         parser.RootVariable(root));
}

}  // namespace zemlak
