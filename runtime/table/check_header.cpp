// The check's first step: the table's header against its descriptors, its records
// and its size, and where the memo file is.
#include <algorithm>
#include <array>
#include <cstdio>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/memo.h"
#include "runtime/table/table_names.h"

namespace zemlak::table_internal {
namespace {

std::string Hex(uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", byte);
  return text.data();
}

std::string N(uint64_t n) { return std::to_string(n); }

void Header(Reporter& out, std::string text, CheckClass cls = CheckClass::kMendable,
            uint32_t record = 0) {
  out.Problem(CheckKind::kHeader, cls, std::move(text), record);
}

// The header length, the descriptors and where the records start.
void CheckStructure(const DbfLayout& l, Reporter& out) {
  const auto fields = static_cast<int32_t>(l.fields.size());
  if (!l.terminator) {
    Header(out, "the terminator 0x0D after the field descriptors is missing");
  } else if (l.header_fields != fields) {
    Header(out, "the header length " + N(l.stored_header_len) + " makes " +
                    (l.header_fields < 0 ? std::string("no") : N(l.header_fields)) +
                    " fields, the descriptors end after " + N(fields));
  }
  if (l.start != l.stored_header_len) {
    Header(out, "the header length is " + N(l.stored_header_len) + ", the records start at " +
                    N(l.start));
  }
  if (l.stored_rec_len != l.data_len) {
    Header(out, "the record length is " + N(l.stored_rec_len) + ", the fields take " +
                    N(l.data_len) +
                    (l.rec_len == l.stored_rec_len ? "" : "; the records are read as that long"));
  }
}

// The record count, an incomplete last record, the end mark and what follows it.
void CheckRecordCount(const DbfLayout& l, Reporter& out) {
  if (l.stored_count != l.records) {
    Header(out, "the header says " + N(l.stored_count) + " records, the file holds " + N(l.records));
  }
  if (l.partial > 0) {
    Header(out,
           "the file ends inside record " + N(l.records + 1) + " (" + N(l.partial) + " of " +
               N(l.rec_len) + " bytes); a repair leaves it out",
           CheckClass::kLoses, l.records + 1);
  } else if (!l.end_mark) {
    Header(out, "the end mark 0x1A after the last record is missing");
  }
  if (l.trailing > 0) Header(out, N(l.trailing) + " bytes follow the end mark");
}

}  // namespace

TableFacts CheckHeader(std::string_view path, Reporter& out) {
  TableFacts facts;
  facts.path = path;
  facts.handle = FileOpen(path, kOpenRead, ShareMode::kDenyNone, true);
  facts.size = FileSeek(facts.handle, 0, SeekOrigin::kEnd);
  std::vector<uint8_t> head(std::min<uint32_t>(facts.size, kDbfLayoutHead));
  head.resize(FileReadAt(facts.handle, 0, head));
  facts.layout = DbfFindLayout(head, facts.size, [&](uint64_t at) {
    std::array<uint8_t, 1> byte{};
    FileReadAt(facts.handle, static_cast<int64_t>(at), byte);
    return byte[0];
  });
  const DbfLayout& l = facts.layout;
  if (l.short_header) {
    Header(out, "the file ends inside the header (" + N(facts.size) + " bytes)", CheckClass::kLoses);
    return facts;
  }
  if (!l.readable) {
    Header(out, "the header length " + N(l.stored_header_len) +
                    " is below 33 and no terminator ends the field descriptors",
           CheckClass::kLoses);
    return facts;
  }
  facts.memo.expected = l.HasMemoField();
  const std::string memo_name = WithExtension(path, "DBT");
  if (facts.memo.expected || l.version == dbf::kVersionMemo) facts.memo.name = FindCompanion(memo_name);
  if (l.version != dbf::kVersionPlain && l.version != dbf::kVersionMemo) {
    Header(out, "the version byte " + Hex(l.version) + " is neither 0x03 nor 0x83");
  } else if (l.version == dbf::kVersionPlain && facts.memo.expected) {
    Header(out, "the version byte 0x03 hides the memo file the memo fields need");
  } else if (l.version == dbf::kVersionMemo && !facts.memo.expected && facts.memo.name.empty()) {
    Header(out, "the version byte 0x83 announces a memo file, which is missing (no field needs it)");
  }
  if (!facts.memo.expected) facts.memo.name.clear();
  CheckStructure(l, out);
  CheckRecordCount(l, out);
  return facts;
}

}  // namespace zemlak::table_internal
