// A damaged undo journal segment of a small fixed table: a real one (two journaled
// changes of the table) with bytes of it overwritten, or the input itself: its records
// decode to what they encode again, the history reads, and taking back (and redoing)
// what it holds either succeeds or is refused; a take-back never writes outside the
// table's directory, and the table stays one that opens or is refused as damaged.
// Input: "R" and a segment's bytes, or pairs of (two-byte offset, byte) to overwrite.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/core/file.h"
#include "runtime/core/undo_format.h"
#include "runtime/core/undo_history.h"
#include "runtime/core/undo_journal.h"
#include "runtime/core/undo_store.h"
#include "runtime/table/work_area.h"

namespace {

using namespace zemlak;

// Every record decoded from `bytes` encodes to the bytes it was read from.
void CheckRoundTrip(std::string_view bytes) {
  const undo::Decoded decoded =
      undo::DecodeAll({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  fuzz::Check(decoded.used <= bytes.size(), "what was read lies inside the input");
  std::string again;
  for (const undo::Record& r : decoded.records) {
    switch (r.kind) {
      case undo::RecordKind::kSession: again += undo::Encode(r.session); break;
      case undo::RecordKind::kFile: again += undo::Encode(r.file); break;
      case undo::RecordKind::kBegin: again += undo::Encode(r.begin); break;
      case undo::RecordKind::kRange: again += undo::Encode(r.range); break;
      case undo::RecordKind::kReplace: again += undo::Encode(r.replace); break;
      case undo::RecordKind::kEnd: again += undo::Encode(r.end); break;
    }
  }
  fuzz::Check(again == bytes.substr(0, decoded.used), "records encode to what they were read from");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(input);
  fuzz::RunInput([input] {
    fuzz::WriteFile("T.DBF", fuzz::IndexedTable());
    UndoConfig config;
    config.dir = std::filesystem::absolute("state").string();
    UndoEnable(config);
    UndoAttach("T.DBF");
    for (const std::string_view bytes : {std::string_view("MEIER2"), std::string_view("XY")}) {
      UndoBegin(UndoChange{}, 0);
      const int handle = FileOpen("T.DBF", kOpenReadWrite, ShareMode::kDenyAll, true);
      FileWriteAt(handle, 200, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      FileClose(handle);
      UndoEnd("neu");
    }
    const std::string dir = UndoTableDirectory();
    UndoDisable();
    const std::vector<undo::SegmentFile> segments = undo::ListSegments(dir);
    fuzz::Check(segments.size() == 1, "the changes are in one segment");
    std::string segment;
    fuzz::Check(undo::ReadSegment(segments[0].path, segment), "the segment reads");
    if (!input.empty() && input[0] == 'R') {
      segment = input.substr(1);
    } else {
      for (size_t i = 0; i + 3 <= input.size() && !segment.empty(); i += 3) {
        const size_t at = (static_cast<uint8_t>(input[i]) | static_cast<uint8_t>(input[i + 1]) << 8) %
                          segment.size();
        segment[at] = input[i + 2];
      }
    }
    std::filesystem::remove(segments[0].path);
    fuzz::WriteFile(std::filesystem::relative(segments[0].path).string(), segment);
    UndoEnable(config);
    const UndoHistory history = UndoLoadHistory(dir);
    fuzz::Check(history.done.size() <= history.groups.size(), "what is in effect was read");
    UndoSettle("T.DBF");
    UndoAttach("T.DBF");
    UndoTakeBack();
    UndoTakeBack(true);
    UndoDisable();
    DbOpen("T");
    fuzz::CheckInvariants();
    DbClose();
  });
  return 0;
}
