#pragma once
// Key expressions as index files store them ("UPPER(NAME)+STR(PLZ,5)"): parsed once
// against the fields of one table into a small tree, then evaluated on that table's
// current record without allocating. Texts, numbers, dates and logicals are computed
// by the runtime's value functions, so a key is exactly what the runtime computes.
// A compiled expression holds pointers to its table's field descriptors: it is valid
// while that table stays open. It lives in the key registry, whose storage outlasts
// the runtime heap, so it is allocated outside that heap. Parsing never raises a
// runtime error: it reports.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/work_area.h"

namespace zemlak {

// The value of an expression: `text` for C and D (8 characters YYYYMMDD), valid
// until the next evaluation of the same expression; `number` for N; `logical` for L.
struct KeyResult {
  std::string_view text;
  double number = 0;
  bool logical = false;
};

class KeyExpr {
 public:
  // Parses `text` against the fields of `area`. On failure returns nullptr and sets
  // `error` to one line naming the part that is not understood.
  static std::shared_ptr<const KeyExpr> Compile(std::string_view text, WorkArea& area,
                                                std::string& error);

  // 'C', 'N', 'D' or 'L'.
  char Type() const { return type_; }
  // Characters of a text result: always this many unless VariableWidth(), then at
  // most this many. 8 for numbers and dates, 1 for logicals.
  uint16_t Width() const { return width_; }
  // Whether the text result can be shorter than Width() (TRIM, IIF of two widths).
  bool VariableWidth() const { return variable_; }
  // Whether the expression reads at least one field, and only fields of its own table.
  bool ReadsOnlyItsFields() const;
  // The value on the current record of the table it was compiled for (the record
  // buffer as it stands; blanks at the ends of the table, as field reads give).
  KeyResult Evaluate() const;

  // The tree, for Compile's units: one node per operation, children by index.
  enum class Op : uint8_t {
    kField, kText, kNumber, kLogical,
    kConcat, kConcatTrim, kAdd, kSub, kMul, kDiv, kNeg, kDatePlus, kDateMinus, kDateDiff,
    kEq, kNe, kLt, kGt, kLe, kGe, kContains, kAnd, kOr, kNot,
    kUpper, kLower, kTrim, kLTrim, kAllTrim, kSubstr, kLeft, kRight, kStr, kVal, kDtos,
    kDtoc, kIif, kDeleted, kRecNo,
  };
  struct Node {
    Op op = Op::kText;
    char type = 'C';
    uint16_t width = 0;       // most characters of a text result
    uint32_t slot = 0;        // where a computed text lies in the scratch buffer
    int32_t arg[3] = {-1, -1, -1};
    const FieldDesc* field = nullptr;
    double number = 0;        // a number literal; STR's length and decimals
    uint32_t literal = 0;     // offset of a text literal in the scratch buffer
  };
  using Nodes = std::vector<Node>;
  KeyExpr(WorkArea& area, Nodes nodes, std::string scratch, int32_t root, bool variable);

 private:
  KeyResult Eval(int32_t at) const;
  KeyResult Text(const Node& node, std::string_view text) const;

  Nodes nodes_;
  mutable std::string scratch_;  // text literals, then one slot per text node
  int32_t root_ = 0;
  char type_ = 'C';
  uint16_t width_ = 0;
  bool variable_ = false;
  WorkArea* area_ = nullptr;
};

}  // namespace zemlak
