// REPAIR: the check's findings about the table (its layout, which memo blocks hold
// the records' texts), then one pass that writes every whole record into the copy,
// mending what it can and saying what it changed.
#include "runtime/table/table_repair.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/message.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/memo.h"
#include "runtime/table/memo_copy.h"
#include "runtime/table/table_create.h"
#include "runtime/table/table_names.h"
#include "runtime/table/value_check.h"
#include "runtime/values/date.h"
#include "runtime/values/text.h"

namespace zemlak {
namespace {

using table_internal::BlockBitmap;
using table_internal::MemoBlockOf;
using table_internal::Quoted;
using table_internal::Reporter;
using table_internal::TableFacts;
using table_internal::Where;

// Record flushes once piece_ has reached this size, so the buffer may exceed it by less than one
// record and is written out in whole records.
constexpr size_t kPiece = 256 * 1024;
constexpr size_t kDescAddressOffset = 12;  // 4 bytes some writers fill; written zero
constexpr size_t kDescAddressSize = 4;

std::string N(uint64_t n) { return std::to_string(n); }

std::string Hex(uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", byte);
  return text.data();
}

// An empty view counts as blank too, since nothing other than a space is found in it.
bool Blank(std::string_view bytes) {
  return bytes.find_first_not_of(' ') == std::string_view::npos;
}

// The copy being written: the table file front to back through a buffer, the memo
// texts through a copier.
class Repair {
 public:
  // Call Open, WriteHeader, Record for each record in file order, then Finish. The arguments are
  // held by reference and out_ adds its lines to result.changes, so all three must outlive this
  // object.
  Repair(TableFacts& facts, RepairResult& result, const RepairOptions& options)
      : facts_(facts), l_(facts.layout), out_(result.changes), result_(result),
        options_(options) {}

  // The copies get the permissions of the files they copy.
  void Open(std::string_view table, std::string_view memo) {
    table_ = FileOpen(table, kOpenReadWrite | kOpenCreate | kOpenTruncate, ShareMode::kDenyAll, true);
    FileCopyMode(facts_.handle, table_);
    if (!l_.HasMemoField()) return;
    memo_ = FileOpen(memo, kOpenReadWrite | kOpenCreate | kOpenTruncate, ShareMode::kDenyAll, true);
    // A missing memo file has no permissions to copy, so the new one takes the table's.
    FileCopyModeOf(facts_.memo.name.empty() ? facts_.path : facts_.memo.name, memo_);
    // Written before the copier gets the handle. When the table's memo file is missing, no text is
    // ever added to it.
    table_internal::WriteEmptyMemo(memo_);
    copier_.emplace(memo_, table_internal::MemoSharing::kPerRecord);
    // One bit for each block of the source memo file; Memo compares a block number with the same
    // count before it touches this map.
    copied_ = BlockBitmap(facts_.memo.blocks);
    result_.memo = true;
  }
  ~Repair() {
    // The copier works on memo_, so it goes before that handle is closed.
    copier_.reset();
    FileClose(table_);
    FileClose(memo_);
  }
  Repair(const Repair&) = delete;
  Repair& operator=(const Repair&) = delete;

  void WriteHeader() {
    // Starting from zeros, header bytes not set below come out as zero. The record count is one of
    // them and stays 0 until Finish knows how many records were written.
    header_.assign(l_.SoundHeaderLen(), 0);
    // One byte shorter than the header, because the last byte is kept for the terminator. A file
    // cut short yields fewer bytes: the first resize drops what was not read, the second fills up
    // with zeros.
    std::vector<uint8_t> source(header_.size() - 1);
    source.resize(FileReadAt(facts_.handle, 0, source));
    source.resize(header_.size() - 1, 0);
    // The descriptors are taken over as they stand, while the fixed part before them is built
    // anew.
    std::copy(source.begin() + dbf::kHeaderSize, source.end(), header_.begin() + dbf::kHeaderSize);
    for (size_t i = 0; i < l_.fields.size(); ++i) {
      const size_t at = dbf::kHeaderSize + i * dbf::kDescSize + kDescAddressOffset;
      std::fill_n(header_.begin() + static_cast<std::ptrdiff_t>(at), kDescAddressSize, 0);
    }
    header_[dbf::kVersionOffset] = l_.HasMemoField() ? dbf::kVersionMemo : dbf::kVersionPlain;
    const std::array<uint8_t, 3> today = DbfDateBytes(DateToday());
    std::copy(today.begin(), today.end(), header_.begin() + dbf::kDateOffset);
    dbf::PutU16(header_, dbf::kHeaderLenOffset, static_cast<uint16_t>(header_.size()));
    dbf::PutU16(header_, dbf::kRecLenOffset, static_cast<uint16_t>(l_.data_len));
    // The language driver names the code page of the texts, which are copied byte for byte, so it
    // is the one value of the fixed part taken from the table.
    header_[dbf::kLanguageDriverOffset] = source[dbf::kLanguageDriverOffset];
    header_.back() = dbf::kTerminator;
    FileWriteAt(table_, 0, header_);
    // The records follow directly on the header: two fields give 32 + 2 * 32 + 1 = 97 bytes, so
    // the first Flush writes at offset 97.
    position_ = header_.size();
    ReportHeader();
  }

  // Appends one record to piece_ and mends it there. `bytes` is the record as the table stores it,
  // deletion flag first, and must hold at least data_len bytes. What lies beyond the last field is
  // dropped, and reported when it is more than blanks and zero bytes.
  void Record(uint32_t rec, std::span<const uint8_t> bytes) {
    const size_t at = piece_.size();
    piece_.insert(piece_.end(), bytes.begin(), bytes.begin() + l_.data_len);
    // This view points into piece_, so nothing may be appended to piece_ until the fields are
    // done.
    const std::span<uint8_t> record(piece_.data() + at, l_.data_len);
    if (!DbFlagValid(record[0]) && options_.blank_invalid) {
      // The line quotes the old flag, so it is made before the byte is overwritten; the same order
      // holds for the field values below.
      Change(CheckKind::kRecords, CheckClass::kLoses, rec, {}, [&](const std::string& where) {
        return MsgText("%s: the deletion flag %s is blanked", {where, Text(record.first(1))});
      });
      record[0] = dbf::kLiveFlag;
    }
    for (const FieldDesc& field : l_.fields) {
      const std::span<uint8_t> value = record.subspan(field.offset, field.len);
      // Clearing bit 0x20 lets a lower-case m match as well (0x6D becomes 0x4D). Memo fields are
      // rewritten whatever blank_invalid says, because the texts get new block numbers in the
      // copy.
      if ((field.type & ~0x20) == 'M') {
        Memo(rec, field, value);
      } else if (options_.blank_invalid && !DbValueValid(field.type, Text(value, false))) {
        Change(CheckKind::kRecords, CheckClass::kLoses, rec, field.Name(),
               [&](const std::string& where) {
                 return MsgText("%s: %s is blanked", {where, Text(value)});
               });
        std::fill(value.begin(), value.end(), ' ');
      }
    }
    const std::span<const uint8_t> rest = bytes.subspan(l_.data_len);
    if (std::any_of(rest.begin(), rest.end(), [](uint8_t b) { return b != ' ' && b != 0; })) {
      Change(CheckKind::kRecords, CheckClass::kLoses, rec, {}, [&](const std::string& where) {
        return MsgText("%s: the %s bytes after the last field are left out",
                       {where, N(rest.size())});
      });
    }
    // Finish writes this count of records really copied into the header, not the one the table
    // stored.
    ++result_.records;
    if (piece_.size() >= kPiece) Flush();
  }

  // Completes the copy after the last Record. The end mark goes out with the last records, and
  // only then does the count replace the zero in the header. The memo findings about the whole
  // file come last, so they follow the memo lines of single records.
  void Finish() {
    piece_.push_back(dbf::kEndOfFile);
    Flush();
    std::array<uint8_t, 4> count{};
    dbf::PutU32(count, 0, result_.records);
    FileWriteAt(table_, dbf::kRecCountOffset, count);
    FileSync(table_);
    if (copier_) {
      copier_->Finish();
      FileSync(memo_);
    }
    ReportMemoFile();
  }

 private:
  // With `quoted` false the bytes come back unchanged, as the value checks need them; the quoted
  // form is for messages.
  static std::string Text(std::span<const uint8_t> bytes, bool quoted = true) {
    const std::string text(bytes.begin(), bytes.end());
    return quoted ? Quoted(text) : text;
  }

  // Add can return null, and then `says` is not called and no text is built. The callback must
  // therefore do nothing but make the message.
  template <typename Says>
  void Change(CheckKind kind, CheckClass cls, uint32_t rec, std::string_view field, Says says) {
    if (CheckLine* line = out_.Add(kind, cls, rec, field)) line->text = says(Where(rec, field));
  }

  void Header(std::string text, CheckClass cls = CheckClass::kMendable) {
    out_.Problem(CheckKind::kHeader, cls, std::move(text));
  }

  // Compares the finished header_ with the values the table stored, so it runs at the end of
  // WriteHeader.
  void ReportHeader() {
    if (header_[dbf::kVersionOffset] != l_.version) {
      Header(MsgText("the version byte is %s (was %s)",
                     {Hex(header_[dbf::kVersionOffset]), Hex(l_.version)}));
    }
    const auto fields = static_cast<int32_t>(l_.fields.size());
    if (!l_.terminator) Header(MsgText("the terminator 0x0D after the field descriptors is written"));
    // A different length alone is not reported: if the stored length agrees with the number of
    // fields and with the start of the records, a longer header is shortened without a line. With
    // two fields and a stored length of 40, the line says 97 (was 40).
    if ((l_.header_fields != fields || l_.start != l_.stored_header_len) &&
        header_.size() != l_.stored_header_len) {
      Header(MsgText("the header length is %s (was %s)",
                     {N(header_.size()), N(l_.stored_header_len)}));
    }
    if (l_.stored_rec_len != l_.data_len) {
      Header(MsgText("the record length is %s (was %s)", {N(l_.data_len), N(l_.stored_rec_len)}));
    }
    if (l_.stored_count != l_.records) {
      Header(MsgText("the record count is %s (the header said %s)",
                     {N(l_.records), N(l_.stored_count)}));
    }
    // An incomplete record at the end already accounts for the absent end mark, so just the loss
    // is reported. Two records of 15 bytes and an end mark, cut by 4 bytes, leave 27: one record,
    // and 12 bytes reported as record 2.
    if (l_.partial > 0) {
      out_.Problem(CheckKind::kHeader, CheckClass::kLoses,
                   MsgText("the incomplete record %s (%s bytes) is left out",
                           {N(l_.records + 1), N(l_.partial)}),
                   l_.records + 1);
    } else if (!l_.end_mark) {
      Header(MsgText("the end mark 0x1A after the last record is written"));
    }
    if (l_.trailing > 0) {
      Header(MsgCount(l_.trailing, "the %s byte after the end mark is left out",
                      "the %s bytes after the end mark are left out", {N(l_.trailing)}));
    }
  }

  // Gives the record its own copy of its text and puts the copy's block number into the field. The
  // cases that find no text leave `copy` at 0, which ends in a blank field. The comparison with
  // memo.blocks has to come before memo.starts and copied_ are asked about the block.
  void Memo(uint32_t rec, const FieldDesc& field, std::span<uint8_t> value) {
    const std::string bytes = Text(value, false);
    const uint32_t block = MemoBlockOf(bytes);
    const table_internal::MemoFacts& memo = facts_.memo;
    const std::string_view name = field.Name();
    uint32_t copy = 0;
    // A blank field means there is no text and passes without a line, while bytes such as "abc" or
    // "0" also give block 0 and are reported.
    if (block == 0) {
      if (!Blank(bytes)) {
        Change(CheckKind::kMemo, CheckClass::kMendable, rec, name, [&](const std::string& where) {
          return MsgText("%s: %s is no memo block number: blanked", {where, Quoted(bytes)});
        });
      }
    } else if (memo.name.empty()) {
      Change(CheckKind::kMemo, CheckClass::kLoses, rec, name, [&](const std::string& where) {
        return MsgText("%s: its text (block %s) is lost with the missing memo file: blanked",
                       {where, N(block)});
      });
    } else if (block >= memo.blocks) {
      Change(CheckKind::kMemo, CheckClass::kMendable, rec, name, [&](const std::string& where) {
        return MsgText("%s: memo block %s lies past the end of the memo file: blanked",
                       {where, N(block)});
      });
    } else if (!memo.starts.Test(block)) {
      Change(CheckKind::kMemo, CheckClass::kMendable, rec, name, [&](const std::string& where) {
        return MsgText("%s: memo block %s holds no text: blanked", {where, N(block)});
      });
    } else {
      // Marks the block as taken and tells whether an earlier record had taken it.
      const bool shared = copied_.TestAndSet(block);
      // A shared text is copied again, so that no two records of the copy point at the same block.
      // The callback finds the next text's start, the limit for a text without an end mark:
      // "Hallo" at block 1 ends before "Welt" at block 2.
      copy = copier_->Copy(memo.name, block,
                           [&](uint32_t from) { return memo.starts.NextAfter(from); });
      // At most one of these lines is made. A shared text that lacks its end mark is reported as
      // lacking it for the first record and as shared for the later ones.
      if (shared) {
        Change(CheckKind::kMemo, CheckClass::kMendable, rec, name, [&](const std::string& where) {
          return MsgText("%s: the text at memo block %s, shared with an earlier record, is copied "
                         "for it",
                         {where, N(block)});
        });
      } else if (!copier_->LastEnded()) {
        Change(CheckKind::kMemo, CheckClass::kMendable, rec, name, [&](const std::string& where) {
          return MsgText("%s: the text at memo block %s is given the end mark it lacked",
                         {where, N(block)});
        });
      } else if (!DbValueValid('M', bytes)) {
        // A value such as "12abc" gets here: it was followed to block 12, and the field receives
        // the number of the copy.
        Change(CheckKind::kMemo, CheckClass::kMendable, rec, name, [&](const std::string& where) {
          return MsgText("%s: %s is written as the block number it begins with",
                         {where, Quoted(bytes)});
        });
      }
    }
    // The number can outgrow the field although the old one fitted, because shared texts take more
    // blocks in the copy than in the source.
    if (copy != 0 && std::to_string(copy).size() > field.len) {
      // A field too narrow for the copy's block number would point nowhere (or at
      // another text): the text cannot be kept for this record.
      Change(CheckKind::kMemo, CheckClass::kLoses, rec, name, [&](const std::string& where) {
        return MsgText("%s: the block number of its text's copy (%s) does not fit the field: "
                       "blanked",
                       {where, N(copy)});
      });
      copy = 0;
    }
    // Blanks are made here because MemoFieldText would write block 0 as the digit "0".
    const std::string text = copy == 0 ? std::string(field.len, ' ')
                                       : table_internal::MemoFieldText(copy, field.len);
    // The smaller of the two sizes limits the copy, so the bytes of the next field in piece_ are
    // not overwritten.
    std::copy_n(text.begin(), std::min<size_t>(text.size(), value.size()), value.begin());
  }

  // Reports at most one finding about the memo file as a whole. The next free block may lie
  // anywhere from the end of the last text to the number of blocks, so unused blocks at the end of
  // the file give no line.
  void ReportMemoFile() {
    const table_internal::MemoFacts& memo = facts_.memo;
    if (!memo.expected) return;
    if (memo.name.empty()) {
      out_.Problem(CheckKind::kMemo, CheckClass::kMendable,
                   MsgText("the memo file %s is missing: the copy's memo file is empty",
                           {DbMemoNameFor(facts_.path)}));
    } else if (memo.size < memo::kBlockSize) {
      out_.Problem(CheckKind::kMemo, CheckClass::kMendable,
                   MsgText("the memo file's first block is written anew"));
    } else if (memo.next_free < memo.text_end || memo.next_free > memo.blocks) {
      out_.Problem(CheckKind::kMemo, CheckClass::kMendable,
                   MsgText("the next free block is set right (it was %s)", {N(memo.next_free)}));
    }
  }

  // Writes the buffered bytes at position_, which WriteHeader must have set to the end of the
  // header. Clearing the vector keeps its memory for the next piece.
  void Flush() {
    if (piece_.empty()) return;
    FileWriteAt(table_, static_cast<int64_t>(position_), piece_);
    position_ += piece_.size();
    piece_.clear();
  }

  TableFacts& facts_;
  const DbfLayout& l_;
  Reporter out_;
  RepairResult& result_;
  const RepairOptions& options_;
  // -1 until Open has a handle; memo_ stays -1 for a table without memo fields.
  int table_ = -1;
  int memo_ = -1;
  // Empty for a table without memo fields, which Finish tests before it completes the memo file.
  std::optional<table_internal::MemoCopier> copier_;
  BlockBitmap copied_;  // memo blocks copied for a record so far
  std::vector<uint8_t> header_;
  std::vector<uint8_t> piece_;
  // Offset in the copy at which the next Flush writes.
  uint64_t position_ = 0;
};

}  // namespace

// Reads the records twice. The first pass runs the check to gather the facts the copy depends on,
// such as which memo blocks begin a text; the second writes the copy. The outputs are not opened
// until the first pass is over.
RepairResult DbRepairTable(std::string_view table, std::string_view out_table,
                           std::string_view out_memo, const RepairOptions& options) {
  RepairResult result;
  std::string path = PathWithDefaultExtension(table, "DBF");
  if (std::string found = PathFindAnyCase(path); !found.empty()) path = std::move(found);
  result.changes.table = path;
  // The check's findings land here and are dropped on return; the caller gets the lines that
  // Repair adds to result.changes.
  CheckReport found;
  Reporter quiet(found, false);
  TableFacts facts = table_internal::CheckHeader(path, quiet);
  // Closes the source on every return. `repair` is declared later and so destroyed first, which
  // closes the copies while the source is still open.
  struct Closer {
    int handle;
    ~Closer() { FileClose(handle); }
  } closer{facts.handle};
  // Leaves before Repair::Open, so no output is created and `written` stays false.
  if (!facts.layout.readable) return result;
  result.changes.memo = facts.memo.name;
  {
    table_internal::MemoCheck memo(facts, quiet);
    table_internal::RecordCheck records(facts.layout, memo, quiet);
    table_internal::RecordReader reader(facts.handle, facts.layout);
    for (std::span<const uint8_t> piece = reader.NextPiece(); !piece.empty();
         piece = reader.NextPiece()) {
      records.Piece(reader.first(), piece);
    }
    // Repair reads the memo facts, so the memo check is finished before Repair is made.
    memo.Finish();
  }
  Repair repair(facts, result, options);
  repair.Open(out_table, out_memo);
  repair.WriteHeader();
  // A new reader is needed because the first one has been read to its end.
  table_internal::RecordReader reader(facts.handle, facts.layout);
  for (std::span<const uint8_t> bytes = reader.Next(); !bytes.empty(); bytes = reader.Next()) {
    repair.Record(reader.rec(), bytes);
  }
  repair.Finish();
  result.written = true;
  return result;
}

}  // namespace zemlak
