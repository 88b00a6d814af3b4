// Arbitrary key expression text parsed against the fields of a small fixed table and,
// when it parses, evaluated on every record and past the end: a result keeps the
// type and width the parse promised. Input: the expression text.
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"

namespace {

using namespace zemlak;

void EvaluateHere(const KeyExpr& expr) {
  const KeyResult result = expr.Evaluate();
  if (expr.Type() == 'C' || expr.Type() == 'D') {
    const bool fits = expr.VariableWidth() ? result.text.size() <= expr.Width()
                                           : result.text.size() == expr.Width();
    fuzz::Check(fits, "a text result has the width the parse promised");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::RunInput([&] {
    fuzz::WriteFile("T.DBF", fuzz::IndexedTable());
    DbOpen("T");
    std::string error;
    const std::shared_ptr<const KeyExpr> expr = KeyExpr::Compile(text, *DbCurrent(), error);
    fuzz::Check((expr == nullptr) != error.empty(), "a parse either succeeds or says why");
    if (expr == nullptr) return;
    fuzz::Check(std::string("CNDL").find(expr->Type()) != std::string::npos,
                "a result type is one of C, N, D, L");
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) EvaluateHere(*expr);
    EvaluateHere(*expr);
    DbClose();
  });
  return 0;
}
