// The memo side of the check: each record's pointers against the memo file's size
// and each other (one bit per block), then one pass over the memo file for texts that
// hold nothing, run into another one or never end, for blocks no record uses and for
// the next free block. Lines about blocks get their records' names from one more pass
// over the records, made only when there are such lines.
#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/memo.h"
#include "runtime/table/table_create.h"
#include "runtime/table/table_names.h"

namespace zemlak::table_internal {
namespace {

constexpr size_t kPiece = 256 * 1024;
// Scan reads from block 1 in steps of kPiece, so each piece has to begin on a block boundary for
// its offsets to give block numbers.
static_assert(kPiece % memo::kBlockSize == 0);

std::string N(uint64_t n) { return std::to_string(n); }

// A block that some pending line mentions, with the first record and field found to point at it.
// NameRecords fills these in.
struct Named {
  uint32_t block;
  uint32_t record = 0;  // 0 until found
  std::string field;
};

// The block a memo field names as the engine reads it (MemoBlockOf), and in `valid`
// whether the bytes are a block number: blanks, digits, blanks.
uint32_t BlockOf(std::string_view bytes, bool& valid) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n && bytes[i] == ' ') ++i;
  uint64_t block = 0;
  for (; i < n && static_cast<unsigned char>(bytes[i] - '0') < 10; ++i) {
    // The cap at 2^40 keeps a long run of digits from wrapping around to a small, believable block
    // number, yet stays above UINT32_MAX so that the last line still sees it as too large.
    block = std::min<uint64_t>(block * 10 + static_cast<uint64_t>(bytes[i] - '0'), uint64_t{1} << 40);
  }
  while (i < n && bytes[i] == ' ') ++i;
  // An all-blank field is valid and gives 0, while "12 4" stops at the 4 and is not.
  valid = i == n;
  if (!valid) return MemoBlockOf(bytes);
  return block > UINT32_MAX ? 0 : static_cast<uint32_t>(block);
}

// Falls back to the block number when no record was found for the block.
std::string WhereOf(const Named* named, uint32_t block) {
  if (named == nullptr || named->record == 0) return MsgText("memo block %s", {N(block)});
  return Where(named->record, named->field);
}

}  // namespace

// Takes the memo file's size, block count and next free block, and sizes the bitmap that Pointer
// fills. Without a memo file the facts stay as they came.
MemoCheck::MemoCheck(TableFacts& facts, Reporter& out) : facts_(facts), out_(out) {
  MemoFacts& memo = facts.memo;
  if (memo.name.empty()) return;
  const int handle = FileOpen(memo.name, kOpenRead, ShareMode::kDenyNone, true);
  memo.size = FileSeek(handle, 0, SeekOrigin::kEnd);
  // A partial last block counts: 1025 bytes make 3 blocks, numbers 0 to 2.
  memo.blocks = static_cast<uint32_t>((uint64_t{memo.size} + memo::kBlockSize - 1) / memo::kBlockSize);
  std::array<uint8_t, 4> next{};
  // A file too short for the four bytes has no header value, and Scan then leaves the next free
  // block unjudged.
  memo.header = FileReadAt(handle, 0, next) == next.size();
  memo.next_free = memo.header ? le::GetU32(next, 0) : 0;
  FileClose(handle);
  memo.starts = BlockBitmap(memo.blocks);
}

// Checks one memo field of one record and marks its block as a text start. Every pointer has to
// pass through here before Finish, because Scan tells texts from unused blocks by these marks.
void MemoCheck::Pointer(uint32_t rec, const FieldDesc& field, std::string_view bytes) {
  bool valid = true;
  const uint32_t block = BlockOf(bytes, valid);
  if (!valid) {
    if (CheckLine* line = out_.Add(CheckKind::kMemo, CheckClass::kMendable, rec, field.Name())) {
      line->text = MsgText("%s: %s is not a valid memo block number",
                           {Where(rec, field.Name()), Quoted(bytes)});
    }
  }
  // An invalid field goes on with the block the engine would read from it, so one field can get
  // two lines; block 0 means no memo and ends the check.
  if (block == 0) return;
  MemoFacts& memo = facts_.memo;
  if (memo.name.empty()) {
    // Counted before asking for a line, since Add may return null and Finish needs the full
    // number.
    ++lost_;
    if (CheckLine* line = out_.Add(CheckKind::kMemo, CheckClass::kLoses, rec, field.Name())) {
      line->text = MsgText("%s: its text (block %s) is lost: the memo file is missing",
                           {Where(rec, field.Name()), N(block)});
    }
    return;
  }
  // Also keeps the bitmap access below in range, as it holds memo.blocks bits. With 3 blocks,
  // block 3 is already past the end.
  if (block >= memo.blocks) {
    if (CheckLine* line = out_.Add(CheckKind::kMemo, CheckClass::kMendable, rec, field.Name())) {
      line->text = MsgText("%s: memo block %s lies past the end of the memo file (%s blocks)",
                           {Where(rec, field.Name()), N(block), N(memo.blocks)});
    }
    return;
  }
  // The first pointer to a block only sets its bit; each later one gets a line. The first record's
  // name is not kept, so the text waits for NameRecords, and the line's address must stay valid
  // until then.
  if (memo.starts.TestAndSet(block)) {
    if (CheckLine* line = out_.Add(CheckKind::kMemo, CheckClass::kMendable, rec, field.Name())) {
      pending_.push_back({line, Pending::What::kShared, block, 0});
    }
  }
}

void MemoCheck::Finish() {
  const MemoFacts& memo = facts_.memo;
  if (memo.expected && memo.name.empty()) {
    const std::string missing = DbMemoNameFor(facts_.path);
    if (lost_ == 0) {
      out_.Problem(CheckKind::kMemo, CheckClass::kMendable,
                   MsgText("%s is missing (no record has a text)", {missing}));
    } else {
      // Pointer has already asked for a line for each lost text, so this only adds the total.
      out_.Note(CheckKind::kMemo, MsgCount(lost_, "%s is missing: %s text is lost",
                                           "%s is missing: %s texts are lost", {missing, N(lost_)}));
    }
    return;
  }
  if (memo.name.empty()) return;
  Scan();
  if (!pending_.empty()) NameRecords();
}

// Walks the blocks in order with `open` as its state: a marked block starts a text, which takes
// the blocks that follow until one holds 0x1A. With starts 1 and 3 and no end mark in blocks 1 and
// 2, block 3 reports that text 1 runs into it, then opens its own text.
void MemoCheck::Scan() {
  MemoFacts& memo = facts_.memo;
  if (memo.size < memo::kBlockSize) {
    out_.Problem(CheckKind::kMemo, CheckClass::kMendable,
                 MsgText("the memo file is shorter than its first block (%s bytes)", {N(memo.size)}));
  }
  const int handle = FileOpen(memo.name, kOpenRead, ShareMode::kDenyNone, true);
  std::vector<uint8_t> piece(kPiece);
  uint32_t open = 0;      // the block where the text being read starts; 0: none
  uint32_t text_end = 1;  // the block after the last one a text takes
  uint32_t unused = 0;
  uint32_t first_unused = 0;
  const auto pend = [&](Pending::What what, uint32_t block, uint32_t other = 0) {
    if (CheckLine* line = out_.Add(CheckKind::kMemo, CheckClass::kMendable)) {
      pending_.push_back({line, what, block, other});
    }
  };
  for (uint64_t from = memo::kBlockSize; from < memo.size; from += kPiece) {
    const uint32_t got = FileReadAt(handle, static_cast<int64_t>(from), piece);
    if (got == 0) break;
    for (uint32_t at = 0; at < got; at += memo::kBlockSize) {
      const auto block = static_cast<uint32_t>((from + at) / memo::kBlockSize);
      const uint8_t* bytes = piece.data() + at;
      // The file's last block may be short, and the buffer can still hold bytes of the previous
      // piece behind it, so the search for the end mark stops at `len`.
      const uint32_t len = std::min<uint32_t>(memo::kBlockSize, got - at);
      const bool pointed = memo.starts.Test(block);
      if (pointed) {
        if (open != 0) pend(Pending::What::kRunsInto, open, block);
        open = 0;
        if (bytes[0] == 0) {
          pend(Pending::What::kNoText, block);
          // The block stops counting as a start in the facts. It neither extends text_end nor
          // counts as unused, because `pointed` was taken before.
          memo.starts.Clear(block);
        } else {
          open = block;
        }
      }
      if (open != 0) {
        text_end = block + 1;
        if (std::memchr(bytes, memo::kEnd, len) != nullptr) open = 0;
      } else if (!pointed) {
        if (unused++ == 0) first_unused = block;
      }
    }
  }
  FileClose(handle);
  if (open != 0) pend(Pending::What::kNoEnd, open);
  memo.text_end = text_end;
  // With texts up to block 6, text_end is 7: a next free block of 7 is accepted and 6 is reported,
  // since a text written there would overwrite one in use. A value equal to memo.blocks, right
  // behind the file, is accepted too.
  if (memo.header && memo.next_free < text_end) {
    out_.Problem(CheckKind::kMemo, CheckClass::kMendable,
                 MsgText("the next free block is %s, the texts reach up to block %s",
                         {N(memo.next_free), N(text_end - 1)}));
  } else if (memo.header && memo.next_free > memo.blocks) {
    out_.Problem(CheckKind::kMemo, CheckClass::kMendable,
                 MsgText("the next free block %s lies past the end of the file (%s blocks)",
                         {N(memo.next_free), N(memo.blocks)}));
  }
  if (unused > 0) {
    out_.Note(CheckKind::kMemo,
              unused == 1 ? MsgText("block %s is used by no record", {N(first_unused)})
                          : MsgText("%s blocks are used by no record (the first is block %s)",
                                    {N(unused), N(first_unused)}));
  }
}

// Fills in the texts of the pending lines. It collects the blocks they mention, reads the records
// until each block has a name or the records end, then writes the messages.
void MemoCheck::NameRecords() {
  std::vector<Named> named;
  for (const Pending& p : pending_) {
    for (uint32_t block : {p.block, p.other}) {
      if (block != 0) named.push_back({block, 0, {}});
    }
  }
  std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.block < b.block; });
  // One entry per block lets `left` count the distinct blocks still without a name.
  named.erase(std::unique(named.begin(), named.end(),
                          [](const Named& a, const Named& b) { return a.block == b.block; }),
              named.end());
  const auto find = [&](uint32_t block) -> Named* {
    const auto at = std::lower_bound(named.begin(), named.end(), block,
                                     [](const Named& n, uint32_t b) { return n.block < b; });
    // The pointer goes into `named`, which must not grow or be reordered from here on.
    return at != named.end() && at->block == block ? &*at : nullptr;
  };
  std::vector<const FieldDesc*> memo_fields;
  for (const FieldDesc& field : facts_.layout.fields) {
    // Clearing bit 0x20 accepts 'm' as well as 'M'.
    if ((field.type & ~0x20) == 'M' && field.len > 0) memo_fields.push_back(&field);
  }
  size_t left = named.size();
  RecordReader reader(facts_.handle, facts_.layout);
  for (std::span<const uint8_t> bytes = reader.Next(); !bytes.empty() && left > 0;
       bytes = reader.Next()) {
    const std::string_view record(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const FieldDesc* field : memo_fields) {
      Named* n = find(MemoBlockOf(record.substr(field->offset, field->len)));
      // The first record in reading order keeps the block, so a shared block is reported against
      // its earliest user.
      if (n == nullptr || n->record != 0) continue;
      n->record = reader.rec();
      n->field = field->Name();
      --left;
    }
  }
  for (const Pending& p : pending_) {
    const Named* first = find(p.block);
    CheckLine& line = *p.line;
    const std::string block = N(p.block);
    // A kShared line already carries the record that repeated the pointer; the other kinds were
    // added without one and take the first record found.
    if (p.what != Pending::What::kShared && first != nullptr) {
      line.record = first->record;
      line.field = first->field;
    }
    switch (p.what) {
      case Pending::What::kShared:
        line.text = MsgText("%s: shares memo block %s with %s",
                            {Where(line.record, line.field), block, WhereOf(first, p.block)});
        break;
      case Pending::What::kRunsInto:
        line.text = MsgText(
            "%s: the text at block %s has no end mark before block %s, where the text of %s starts",
            {WhereOf(first, p.block), block, N(p.other), WhereOf(find(p.other), p.other)});
        break;
      case Pending::What::kNoText:
        line.text = MsgText("%s: memo block %s holds no text (it begins with a zero byte)",
                            {WhereOf(first, p.block), block});
        break;
      case Pending::What::kNoEnd:
        line.text = MsgText("%s: the text at block %s has no end mark before the end of the memo file",
                            {WhereOf(first, p.block), block});
        break;
    }
  }
}

}  // namespace zemlak::table_internal
