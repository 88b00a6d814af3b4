/*
 * Writes the parts of table files that lie outside the records: the count, date and end mark of an
 * open table, and the files of a new, empty one. DbCreateFrom settles the structure first, has
 * NewTableHeader make the header bytes, and reads from their version byte whether a memo file is
 * needed as well. DbMemoNameFor gives that file its name.
 */
#include "runtime/table/table_create.h"

#include <algorithm>
#include <array>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/values/date.h"

namespace zemlak {

using table_internal::NewTableHeader;
using table_internal::WriteEmptyMemo;

void DbWriteHeader(WorkArea& area) {
  const int handle = area.cache.handle;
  std::array<uint8_t, 4> count{};
  dbf::PutU32(count, 0, area.RecCount());
  FileSeek(handle, dbf::kRecCountOffset, SeekOrigin::kStart);
  FileWrite(handle, count);
  std::array<uint8_t, 3> date = DbfDateBytes(DateToday());
  FileSeek(handle, dbf::kDateOffset, SeekOrigin::kStart);
  FileWrite(handle, date);
  // The cast makes the product 64 bits wide, as a large table can pass 4 GB. With a header of 161
  // bytes and 2 records of 18, the mark goes to offset 197.
  const uint64_t end = area.HeaderLen() + static_cast<uint64_t>(area.RecCount()) * area.RecLen();
  const uint8_t eof = dbf::kEndOfFile;
  FileSeek(handle, static_cast<int64_t>(end), SeekOrigin::kStart);
  FileWrite(handle, std::span<const uint8_t>(&eof, 1));
}

std::string DbMemoNameFor(std::string_view name) {
  const std::string table = PathWithDefaultExtension(name, "DBF");
  const std::string ext = PathExtension(table);
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // Without any_of, an extension with no letters, such as "123", would count as lower case.
  const bool lower_case = std::any_of(ext.begin(), ext.end(), lower) &&
                          std::none_of(ext.begin(), ext.end(), upper);
  return PathWithExtension(table, lower_case ? "dbt" : "DBT");
}

int DbCreateFrom(std::string_view name, std::span<const std::string_view> fields) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  std::vector<const FieldDesc*> listed;
  for (std::string_view ref : fields) {
    WorkArea* place = nullptr;
    const FieldDesc* field = DbFieldLookup(place, ref);
    if (field == nullptr) RtError(RuntimeError::kNoField);
    listed.push_back(field);
  }
  // The names are resolved and the header is built before the file is opened, because opening
  // truncates it: an unknown field leaves an existing file untouched.
  std::vector<uint8_t> header = NewTableHeader(*area, listed);
  header.push_back(dbf::kEndOfFile);
  const std::string table_name = PathWithDefaultExtension(name, "DBF");
  const int handle =
      FileOpen(table_name, kOpenReadWrite | kOpenCreate | kOpenTruncate, ShareMode::kDenyAll, true);
  if (handle < 0) RtError(RuntimeError::kOpenFailed);
  FileWrite(handle, header);
  FileClose(handle);
  if (header[dbf::kVersionOffset] != dbf::kVersionMemo) return 0;
  const int memo =
      FileOpen(DbMemoNameFor(table_name), kOpenReadWrite | kOpenCreate | kOpenTruncate,
               ShareMode::kDenyAll, true);
  if (memo < 0) RtError(RuntimeError::kOpenFailed);
  WriteEmptyMemo(memo);
  FileClose(memo);
  return 1;
}

namespace table_internal {

std::vector<uint8_t> NewTableHeader(WorkArea& area, const std::vector<const FieldDesc*>& fields) {
  if (!fields.empty()) {
    std::vector<FieldDesc> copies;
    for (const FieldDesc* f : fields) copies.push_back(*f);
    return DbfEncodeHeader(copies, DateToday());
  }
  // Copying the stored bytes keeps whatever the header holds besides date and count. The count
  // must become 0, since no records follow.
  std::vector<uint8_t> header(area.HeaderLen());
  FileSeek(area.cache.handle, 0, SeekOrigin::kStart);
  FileRead(area.cache.handle, header);
  const std::array<uint8_t, 3> date = DbfDateBytes(DateToday());
  std::copy(date.begin(), date.end(), header.begin() + dbf::kDateOffset);
  dbf::PutU32(header, dbf::kRecCountOffset, 0);
  return header;
}

void WriteEmptyMemo(int handle) {
  std::vector<uint8_t> block(memo::kBlockSize, 0);
  // Block 0 is this header, so the first text goes to block 1. The other bytes of the number stay
  // zero.
  block[memo::kNextFreeOffset] = 1;
  FileSeek(handle, 0, SeekOrigin::kStart);
  FileWrite(handle, block);
}

}  // namespace table_internal
}  // namespace zemlak
