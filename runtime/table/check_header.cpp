// The check's first step: the table's header against its descriptors, its records
// and its size, and where the memo file is.
#include <algorithm>
#include <array>
#include <cstdio>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/message.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/memo.h"
#include "runtime/table/table_names.h"

namespace zemlak::table_internal {
namespace {

// Compares what the table's header states with the layout DbfFindLayout works out from the file,
// and sends each mismatch to the Reporter as a header problem. A file that ends inside its header,
// or a layout that cannot be read, ends the pass early, since the later comparisons need the
// descriptors. Otherwise the memo file is looked up first, because the version byte is judged by
// whether that file exists; structure and record count follow. The returned facts carry the open
// handle on the early returns too.
std::string Hex(uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", byte);
  return text.data();
}

// Takes non-negative values only: a signed -1 would widen to 18446744073709551615.
std::string N(uint64_t n) { return std::to_string(n); }

// Record 0 stands for the table as a whole, as record numbers start at 1.
void Header(Reporter& out, std::string text, CheckClass cls = CheckClass::kMendable,
            uint32_t record = 0) {
  out.Problem(CheckKind::kHeader, cls, std::move(text), record);
}

// The header length, the descriptors and where the records start.
void CheckStructure(const DbfLayout& l, Reporter& out) {
  const auto fields = static_cast<int32_t>(l.fields.size());
  if (!l.terminator) {
    Header(out, MsgText("the terminator 0x0D after the field descriptors is missing"));
  } else if (l.header_fields < 0) {
    // A negative count gets its own text without that number, which N could not print.
    Header(out, MsgText("the header length %s makes no fields, the descriptors end after %s",
                        {N(l.stored_header_len), N(fields)}));
  } else if (l.header_fields != fields) {
    Header(out, MsgText("the header length %s makes %s fields, the descriptors end after %s",
                        {N(l.stored_header_len), N(l.header_fields), N(fields)}));
  }
  // Tested apart from the chain above, so one wrong header length can give two lines.
  if (l.start != l.stored_header_len) {
    Header(out, MsgText("the header length is %s, the records start at %s",
                        {N(l.stored_header_len), N(l.start)}));
  }
  if (l.stored_rec_len != l.data_len) {
    const std::string stored = N(l.stored_rec_len);
    const std::string fields_take = N(l.data_len);
    // rec_len is the length the records are read with. With 50 stored and fields taking 48, the
    // short text appears when rec_len is 50; when rec_len is 48, the longer one says the stored
    // length was not followed.
    Header(out, l.rec_len == l.stored_rec_len
                    ? MsgText("the record length is %s, the fields take %s", {stored, fields_take})
                    : MsgText("the record length is %s, the fields take %s; the records are "
                              "read as that long",
                              {stored, fields_take}));
  }
}

// The record count, an incomplete last record, the end mark and what follows it.
void CheckRecordCount(const DbfLayout& l, Reporter& out) {
  if (l.stored_count != l.records) {
    Header(out, MsgText("the header says %s records, the file holds %s",
                        {N(l.stored_count), N(l.records)}));
  }
  // With 8 whole records of 50 bytes and 20 bytes left over, this names record 9 (20 of 50 bytes).
  // It is classed as losing because those bytes are dropped by a repair. The end mark is tested
  // only when no such remainder exists, so one cut gives one line.
  if (l.partial > 0) {
    Header(out,
           MsgText("the file ends inside record %s (%s of %s bytes); a repair leaves it out",
                   {N(l.records + 1), N(l.partial), N(l.rec_len)}),
           CheckClass::kLoses, l.records + 1);
  } else if (!l.end_mark) {
    Header(out, MsgText("the end mark 0x1A after the last record is missing"));
  }
  if (l.trailing > 0) {
    Header(out, MsgCount(l.trailing, "%s byte follows the end mark", "%s bytes follow the end mark",
                         {N(l.trailing)}));
  }
}

}  // namespace

TableFacts CheckHeader(std::string_view path, Reporter& out) {
  TableFacts facts;
  facts.path = path;
  facts.handle = FileOpen(path, kOpenRead, ShareMode::kDenyNone, true);
  facts.size = FileSeek(facts.handle, 0, SeekOrigin::kEnd);
  std::vector<uint8_t> head(std::min<uint32_t>(facts.size, kDbfLayoutHead));
  // Shrinks the buffer to the bytes really read, so the layout is not worked out from zeros that
  // only fill it up.
  head.resize(FileReadAt(facts.handle, 0, head));
  // The callback fetches single bytes by their offset in the file, so the head buffer can stay
  // small however large the table is.
  facts.layout = DbfFindLayout(head, facts.size, [&](uint64_t at) {
    std::array<uint8_t, 1> byte{};
    FileReadAt(facts.handle, static_cast<int64_t>(at), byte);
    return byte[0];
  });
  const DbfLayout& l = facts.layout;
  if (l.short_header) {
    Header(out, MsgText("the file ends inside the header (%s bytes)", {N(facts.size)}),
           CheckClass::kLoses);
    return facts;
  }
  if (!l.readable) {
    Header(out,
           MsgText("the header length %s is below 33 and no terminator ends the field descriptors",
                   {N(l.stored_header_len)}),
           CheckClass::kLoses);
    return facts;
  }
  facts.memo.expected = l.HasMemoField();
  // The version byte alone is also reason to search: the test for an announced but missing file
  // below needs the result.
  if (facts.memo.expected || l.version == dbf::kVersionMemo) {
    facts.memo.name = PathFindAnyCase(PathWithExtension(path, "DBT"));
  }
  // At most one version problem is reported. A table with memo fields, version 0x83 and no memo
  // file gets no line here.
  if (l.version != dbf::kVersionPlain && l.version != dbf::kVersionMemo) {
    Header(out, MsgText("the version byte %s is neither 0x03 nor 0x83", {Hex(l.version)}));
  } else if (l.version == dbf::kVersionPlain && facts.memo.expected) {
    Header(out, MsgText("the version byte 0x03 hides the memo file the memo fields need"));
  } else if (l.version == dbf::kVersionMemo && !facts.memo.expected && facts.memo.name.empty()) {
    Header(out, MsgText("the version byte 0x83 announces a memo file, which is missing (no "
                        "field needs it)"));
  }
  // Drops a memo file that was found only through the version byte, so later users of the facts
  // see a name only when a memo field needs it.
  if (!facts.memo.expected) facts.memo.name.clear();
  CheckStructure(l, out);
  CheckRecordCount(l, out);
  return facts;
}

}  // namespace zemlak::table_internal
