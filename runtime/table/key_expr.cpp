// Evaluating a compiled key expression on the current record. Every computed text
// is written into its node's slot of the scratch buffer, which Compile sized for the
// node's most width, so an evaluation allocates nothing.
#include "runtime/table/key_expr.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/table/navigation.h"
#include "runtime/table/fields.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"
#include "runtime/values/number.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

// The letters a logical field reads as true, as field reads take them.
constexpr std::string_view kTrueLetters = "TYOJtyoj";

std::string_view TrimRight(std::string_view text) {
  // For "AB  " the last non-blank is at 1, so 2 characters stay.
  const size_t last = text.find_last_not_of(' ');
  // An all-blank text keeps its place (an empty view into it), so copies stay defined.
  return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::string_view TrimLeft(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return text.substr(first == std::string_view::npos ? text.size() : first);
}

}  // namespace

// The members are initialised in the order the class declares them: nodes_ comes first, so type_
// and width_ can read the root from it after `nodes` has been moved away. `root` must be a valid
// index.
KeyExpr::KeyExpr(WorkArea& area, Nodes nodes, std::string scratch, int32_t root, bool variable)
    : nodes_(std::move(nodes)),
      scratch_(std::move(scratch)),
      root_(root),
      type_(nodes_[static_cast<size_t>(root)].type),
      width_(nodes_[static_cast<size_t>(root)].width),
      variable_(variable),
      area_(&area) {}

KeyResult KeyExpr::Evaluate() const { return Eval(root_); }

bool KeyExpr::ReadsOnlyItsFields() const {
  // An expression without a field node, such as RECNO() or a plain literal, gives false.
  bool reads = false;
  for (const Node& node : nodes_) {
    if (node.op != Op::kField) continue;
    if (node.field->area != area_) return false;
    reads = true;
  }
  return reads;
}

// Copies `text` (cut to the node's width) into the node's slot; returns the copy.
KeyResult KeyExpr::Text(const Node& node, std::string_view text) const {
  const size_t n = std::min<size_t>(text.size(), node.width);
  char* slot = scratch_.data() + node.slot;
  // The copy has to live in the slot because callers may pass a temporary, such as the result of
  // DaysToDate, that ends with their return statement.
  std::memmove(slot, text.data(), n);
  return {std::string_view(slot, n)};
}

// Walks the tree from node `at` down, evaluating operands by recursion. Computed texts go to their
// own slots, so a left operand's slot survives the evaluation of the right one. The slots are
// written although the method is const, so one expression serves one evaluation at a time.
KeyResult KeyExpr::Eval(int32_t at) const {
  const Node& node = nodes_[static_cast<size_t>(at)];
  const auto arg = [&](int i) { return Eval(node.arg[i]); };
  char* slot = scratch_.data() + node.slot;
  switch (node.op) {
    case Op::kField: {
      const std::string_view bytes = DbFieldView(*node.field);
      // The node's type is used, not the field's own letter, because the parser has already folded
      // that to upper case.
      switch (node.type) {
        case 'N': return {{}, NumVal(bytes)};
        case 'L': return {{}, 0, !bytes.empty() && kTrueLetters.find(bytes[0]) != std::string_view::npos};
        default: return {bytes};
      }
    }
    case Op::kText: return {std::string_view(scratch_.data() + node.literal, node.width)};
    case Op::kNumber: return {{}, node.number};
    case Op::kLogical: return {{}, 0, node.number != 0};
    case Op::kConcat:
    case Op::kConcatTrim: {
      const std::string_view left = arg(0).text;
      const std::string_view right = arg(1).text;
      // With "AB  " and "CD", "+" gives "AB  CD" and "-" gives "ABCD  ". Both have 6 characters,
      // the sum of the operand lengths, so the slot's width holds for either operator; for "+" the
      // blank fill below has length zero.
      const std::string_view kept = node.op == Op::kConcat ? left : TrimRight(left);
      std::memmove(slot, kept.data(), kept.size());
      std::memmove(slot + kept.size(), right.data(), right.size());
      // "-" moves the left text's trailing blanks behind the right one.
      std::fill_n(slot + kept.size() + right.size(), left.size() - kept.size(), ' ');
      return {std::string_view(slot, left.size() + right.size())};
    }
    case Op::kAdd: return {{}, arg(0).number + arg(1).number};
    case Op::kSub: return {{}, arg(0).number - arg(1).number};
    case Op::kMul: return {{}, arg(0).number * arg(1).number};
    case Op::kDiv: return {{}, arg(0).number / arg(1).number};
    case Op::kNeg: return {{}, -arg(0).number};
    case Op::kDatePlus:
    case Op::kDateMinus: {
      const int32_t days = DateTextToDays(arg(0).text);
      const int64_t step = NumInt(arg(1).number);
      // Day number 0 stands for a date without a value: moving it by any step gives the empty
      // date.
      if (days == 0) return Text(node, kEmptyDate);
      // Far steps leave the years a date can hold: the empty date, as DaysToDate gives.
      const int64_t moved = node.op == Op::kDatePlus ? days + step : days - step;
      const auto to = static_cast<int32_t>(std::clamp<int64_t>(
          moved, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      // A date text has 8 characters: the short string needs no allocation.
      return Text(node, DaysToDate(to));
    }
    case Op::kDateDiff:
      return {{}, static_cast<double>(DateTextToDays(arg(0).text)) - DateTextToDays(arg(1).text)};
    case Op::kEq: case Op::kNe: case Op::kLt: case Op::kGt: case Op::kLe: case Op::kGe: {
      const KeyResult a = arg(0);
      const KeyResult b = arg(1);
      // The parser has made sure that both sides have the same type, so the left one decides.
      // Dates take the text branch, since their YYYYMMDD characters already run from year to day.
      const char type = nodes_[static_cast<size_t>(node.arg[0])].type;
      int c = 0;
      if (type == 'N') {
        // Two numbers of which neither is smaller count as equal; 3 against 7 gives -1.
        c = a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
      } else if (type == 'L') {
        // Logicals are just equal or different: the parser refuses the ordering operators for
        // them, so the sign of 1 has no meaning.
        c = a.logical == b.logical ? 0 : 1;
      } else {
        c = StrCompare(a.text, b.text);
      }
      bool result = false;
      switch (node.op) {
        case Op::kEq: result = c == 0; break;
        case Op::kNe: result = c != 0; break;
        case Op::kLt: result = c < 0; break;
        case Op::kGt: result = c > 0; break;
        case Op::kLe: result = c <= 0; break;
        default: result = c >= 0; break;
      }
      return {{}, 0, result};
    }
    case Op::kContains: return {{}, 0, StrContains(arg(0).text, arg(1).text)};
    // && and || stop early, so the right operand is not evaluated when the left one settles the
    // result.
    case Op::kAnd: return {{}, 0, arg(0).logical && arg(1).logical};
    case Op::kOr: return {{}, 0, arg(0).logical || arg(1).logical};
    case Op::kNot: return {{}, 0, !arg(0).logical};
    case Op::kUpper:
    case Op::kLower: {
      const std::string_view text = arg(0).text;
      const bool upper = node.op == Op::kUpper;
      for (size_t i = 0; i < text.size(); ++i) {
        slot[i] = upper ? StrUpperChar(text[i]) : StrLowerChar(text[i]);
      }
      return {std::string_view(slot, text.size())};
    }
    // The trims return a part of the operand's text without copying it.
    case Op::kTrim: return {TrimRight(arg(0).text)};
    case Op::kLTrim: return {TrimLeft(arg(0).text)};
    case Op::kAllTrim: return {TrimLeft(TrimRight(arg(0).text))};
    case Op::kSubstr: {
      const std::string_view text = arg(0).text;
      const int32_t start = NumInt(arg(1).number);
      // An argument index of -1 marks the form without a length, which returns the piece uncopied.
      if (node.arg[2] < 0) return {StrSubstrPiece(text, start, static_cast<int32_t>(text.size()))};
      const int32_t length = std::min<int32_t>(NumInt(arg(2).number), node.width);
      const std::string_view piece = StrSubstrPiece(text, start, length);
      std::memmove(slot, piece.data(), piece.size());
      // Blanks fill the piece up to the requested length, which keeps the result's width fixed: a
      // piece of 3 characters for a length of 5 gets 2 blanks. A negative length counts as 0.
      std::fill_n(slot + piece.size(), std::max<int32_t>(length, 0) - piece.size(), ' ');
      return {std::string_view(slot, static_cast<size_t>(std::max<int32_t>(length, 0)))};
    }
    case Op::kLeft: {
      const std::string_view text = arg(0).text;
      // The lower bound 0 matters: a negative count would become a huge size_t and return the
      // whole text.
      return {text.substr(0, std::clamp<int32_t>(NumInt(arg(1).number), 0, node.width))};
    }
    case Op::kRight: {
      const std::string_view text = arg(0).text;
      // Also limited by the text's own length, which a trimmed operand can make shorter than the
      // width; otherwise the subtraction below would wrap.
      const size_t n = std::min<size_t>(std::clamp<int32_t>(NumInt(arg(1).number), 0, node.width),
                                        text.size());
      return {text.substr(text.size() - n)};
    }
    case Op::kStr:
      // For this operation node.number holds the decimals, and the slot's width is the length.
      NumFormatField(std::span<char>(slot, node.width), arg(0).number, static_cast<int>(node.number));
      return {std::string_view(slot, node.width)};
    case Op::kVal: return {{}, NumVal(arg(0).text)};
    case Op::kDtos: return {arg(0).text};
    case Op::kDtoc: return Text(node, DateToChar(arg(0).text));
    // Just the chosen branch is evaluated.
    case Op::kIif: return arg(0).logical ? arg(1) : arg(2);
    case Op::kDeleted: {
      // Field reads may bypass the record buffer, so it is brought to the current record before
      // its first byte, the deletion flag, is read.
      DbSyncBuffer(*area_);
      return {{}, 0, !area_->rec_buf.empty() && area_->rec_buf[0] == dbf::kDeletedFlag};
    }
    case Op::kRecNo: return {{}, static_cast<double>(area_->rec_no)};
  }
  return {};
}

}  // namespace zemlak
