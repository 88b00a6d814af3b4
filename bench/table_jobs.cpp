// One table job, or the minimal program that does the same work (its limit), run once
// on tables generated beforehand, for bench/limits.sh to time and to count the system
// calls of side by side:
//   table_jobs gen DIR RECORDS        makes the tables of RECORDS records in DIR
//   table_jobs gen-ndx DIR RECORDS    adds two indexes of the plain table (NAME, KUNDNR)
//   table_jobs JOB DIR RECORDS        runs JOB once and prints its wall time in ms
// Jobs: sdf delim csv import skip locate pack packmemo check checkmemo checkndx (the
// engine); lim-sdf lim-delim lim-csv lim-import lim-read lim-readmemo lim-readndx lim-pack
// lim-packmemo (the limits: plain reads, formatting and writes in 64 KiB pieces, cp and
// fsync).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/table_gen.h"
#include "runtime/platform/cp437.h"
#include "runtime/runtime.h"
#include "runtime/table/csv_export.h"
#include "runtime/table/csv_import.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_check.h"

namespace zemlak {
namespace {

constexpr size_t kPiece = 64 * 1024;
constexpr size_t kHeaderLen = 32 * 11 + 1;
constexpr size_t kRecordLen = 150;

struct Names {
  std::string plain;   // no memo, nothing deleted: COPY TO, SKIP, LOCATE
  std::string empty;   // its structure without records, for the work copy of an import
  std::string csv;     // the plain table as CSV, the file imported
  std::string csv_out; // the output of the CSV export
  std::string packed;  // 1 % deleted, no memo
  std::string memo;    // 1 % deleted, with memo file
  std::string work;    // the copy a PACK job works on (made by the caller)
  std::string out;     // the output of COPY TO
  std::vector<std::string> indexes;  // of the plain table, made by gen-ndx
};

Names NamesIn(const std::string& dir, const std::string& records) {
  return {dir + "/P" + records + ".DBF", dir + "/E" + records + ".DBF",
          dir + "/IN" + records + ".csv", dir + "/OUT.csv", dir + "/D" + records + ".DBF",
          dir + "/M" + records + ".DBF", dir + "/WORK.DBF", dir + "/OUT.TXT",
          {dir + "/NAME.NDX", dir + "/KUNDNR.NDX"}};
}

std::string MemoOf(const std::string& table) { return table.substr(0, table.size() - 3) + "DBT"; }

// Reads `path` front to back in 64 KiB pieces, handing each piece to `use`.
template <typename Use>
void ReadPieces(const std::string& path, Use use) {
  const int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> piece(kPiece);
  for (ssize_t got; (got = read(fd, piece.data(), piece.size())) > 0;) use(piece.data(), got);
  close(fd);
}

// Collects output and writes it in 64 KiB pieces.
struct Writer {
  int fd;
  std::vector<char> buffer;
  bool end_mark;  // 0x1A at the end
  explicit Writer(const std::string& path, bool end_mark = true)
      : fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)), end_mark(end_mark) {
    buffer.reserve(kPiece);
  }
  void Put(const char* bytes, size_t len) {
    if (buffer.size() + len > kPiece) Flush();
    buffer.insert(buffer.end(), bytes, bytes + len);
  }
  void Flush() {
    if (!buffer.empty() && write(fd, buffer.data(), buffer.size()) < 0) std::perror("write");
    buffer.clear();
  }
  ~Writer() {
    if (end_mark) Put("\x1A", 1);
    Flush();
    close(fd);
  }
};

// Calls `line` with every record of the table, read in 64 KiB pieces.
template <typename Line>
void EachRecord(const std::string& path, Line line) {
  std::vector<char> carry;
  size_t skip = kHeaderLen;
  ReadPieces(path, [&](const char* bytes, size_t len) {
    size_t at = 0;
    if (skip > 0) {
      at = skip < len ? skip : len;
      skip -= at;
    }
    if (!carry.empty()) {
      const size_t need = kRecordLen - carry.size();
      const size_t take = need < len - at ? need : len - at;
      carry.insert(carry.end(), bytes + at, bytes + at + take);
      at += take;
      if (carry.size() == kRecordLen) {
        line(carry.data());
        carry.clear();
      }
    }
    for (; at + kRecordLen <= len; at += kRecordLen) line(bytes + at);
    if (at < len && bytes[at] != 0x1A) carry.assign(bytes + at, bytes + len);
  });
}

void LimitSdf(const Names& n) {
  Writer out(n.out);
  EachRecord(n.plain, [&](const char* record) {
    out.Put(record + 1, kRecordLen - 1);
    out.Put("\r\n", 2);
  });
}

// The generated table's fields: width and whether the value is text (quoted,
// trailing blanks trimmed) or a number (leading blanks trimmed).
struct Width {
  size_t len;
  bool text;
};
constexpr Width kWidths[] = {{8, false}, {30, true}, {20, true}, {30, true}, {5, true},
                             {25, true}, {12, false}, {8, false}, {1, false}, {10, true}};

void LimitDelim(const Names& n) {
  Writer out(n.out);
  EachRecord(n.plain, [&](const char* record) {
    const char* at = record + 1;
    char line[400];
    size_t used = 0;
    for (const Width& w : kWidths) {
      if (used != 0) line[used++] = ',';
      size_t begin = 0;
      size_t end = w.len;
      if (w.text) {
        while (end > 0 && at[end - 1] == ' ') --end;
        line[used++] = '"';
      } else {
        while (begin < end && at[begin] == ' ') ++begin;
      }
      std::memcpy(line + used, at + begin, end - begin);
      used += end - begin;
      if (w.text) line[used++] = '"';
      at += w.len;
    }
    line[used++] = '\r';
    line[used++] = '\n';
    out.Put(line, used);
  });
}

// The UTF-8 form of each code page 437 byte, made once before the timed work.
struct Utf8Of {
  std::array<std::string, 256> of;
  Utf8Of() {
    for (int b = 0; b < 256; ++b) {
      of[b] = b < 128 ? std::string(1, static_cast<char>(b))
                      : platform::Cp437ToUtf8(std::string(1, static_cast<char>(b)));
    }
  }
};

// The CSV export's least work: per record the trimmed values, ISO dates, T/F, a text
// quoted where it holds a comma or quote, the texts converted to UTF-8 byte by byte.
void LimitCsv(const Names& n, const Utf8Of& utf8) {
  Writer out(n.csv_out, false);
  constexpr std::string_view kHeader =
      "KUNDNR,NAME,VORNAME,STRASSE,PLZ,ORT,UMSATZ,DATUM,AKTIV,BEMERKUNG\r\n";
  out.Put(kHeader.data(), kHeader.size());
  EachRecord(n.plain, [&](const char* record) {
    if (record[0] == '*') return;
    const char* at = record + 1;
    std::string line;
    for (size_t f = 0; f < std::size(kWidths); ++f) {
      const Width& w = kWidths[f];
      if (f != 0) line.push_back(',');
      size_t begin = 0;
      size_t end = w.len;
      while (end > 0 && at[end - 1] == ' ') --end;
      while (!w.text && begin < end && at[begin] == ' ') ++begin;
      if (f == 7 && end == 8) {
        line.append(at, 4).append("-").append(at + 4, 2).append("-").append(at + 6, 2);
      } else if (w.text && std::memchr(at, ',', end) != nullptr) {
        line.push_back('"');
        for (size_t i = 0; i < end; ++i) line += utf8.of[static_cast<uint8_t>(at[i])];
        line.push_back('"');
      } else {
        for (size_t i = begin; i < end; ++i) line += utf8.of[static_cast<uint8_t>(at[i])];
      }
      at += w.len;
    }
    line += "\r\n";
    out.Put(line.data(), line.size());
  });
}

// The import's least work: the CSV read once, split at commas (quotes honoured),
// UTF-8 turned back into code page 437, each value placed into its field, the records
// written in 64 KiB pieces after the work table's header, and flushed.
void LimitImport(const Names& n) {
  std::map<std::string, char> cp437;
  for (int b = 128; b < 256; ++b) {
    cp437[platform::Cp437ToUtf8(std::string(1, static_cast<char>(b)))] = static_cast<char>(b);
  }
  const int fd = open(n.work.c_str(), O_WRONLY);
  lseek(fd, static_cast<off_t>(kHeaderLen), SEEK_SET);
  std::vector<char> out;
  out.reserve(kPiece + kRecordLen);
  std::string record(kRecordLen, ' ');
  std::string value;
  size_t field = 0;
  size_t at = 1;
  bool quoted = false;
  bool header = true;
  uint32_t count = 0;
  char lead = 0;  // the first byte of a two-byte character, waiting for its second
  auto end_field = [&] {
    if (!header && field < std::size(kWidths)) {
      const Width& w = kWidths[field];
      if (field == 7 && value.size() == 10) value = value.substr(0, 4) + value.substr(5, 2) + value.substr(8, 2);
      const size_t pad = w.len - std::min(w.len, value.size());
      record.replace(at, w.len, w.text ? value + std::string(pad, ' ') : std::string(pad, ' ') + value);
      at += w.len;
    }
    ++field;
    value.clear();
  };
  ReadPieces(n.csv, [&](const char* bytes, size_t len) {
    for (size_t i = 0; i < len; ++i) {
      const char c = bytes[i];
      if (lead != 0) {
        value.push_back(cp437[std::string{lead, c}]);
        lead = 0;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (quoted || (c != ',' && c != '\r' && c != '\n')) {
        if (static_cast<uint8_t>(c) >= 0xC0) {
          lead = c;
        } else {
          value.push_back(c);
        }
      } else if (c == ',') {
        end_field();
      } else if (c == '\n') {
        end_field();
        if (!header) {
          out.insert(out.end(), record.begin(), record.end());
          ++count;
          if (out.size() >= kPiece) {
            if (write(fd, out.data(), out.size()) < 0) std::perror("write");
            out.clear();
          }
        }
        header = false;
        field = 0;
        at = 1;
      }
    }
  });
  out.push_back('\x1A');
  if (write(fd, out.data(), out.size()) < 0) std::perror("write");
  uint8_t bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                      static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  if (pwrite(fd, bytes, 4, 4) < 0) std::perror("pwrite");
  fsync(fd);
  close(fd);
}

void LimitRead(const Names& n) {
  size_t total = 0;
  ReadPieces(n.plain, [&](const char*, size_t len) { total += len; });
  if (total == 0) std::puts("empty table");
}

// cp of `from` to `to` followed by fsync of the copy.
void CopySynced(const std::string& from, const std::string& to) {
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ReadPieces(from, [&](const char* bytes, size_t len) {
    if (write(out, bytes, len) < 0) std::perror("write");
  });
  fsync(out);
  close(out);
}

// Reads every file named, each front to back in 64 KiB pieces.
void ReadAll(const std::vector<std::string>& paths) {
  size_t total = 0;
  for (const std::string& path : paths) ReadPieces(path, [&](const char*, size_t len) { total += len; });
  if (total == 0) std::puts("nothing read");
}

// The check of a table the generator made sound: it must find nothing.
void Check(const std::string& table, const std::vector<std::string>& indexes) {
  if (DbCheckFiles(table, indexes).Problems() != 0) std::puts("problems found");
}

void Pack(const Names& n) {
  DbOpen(n.work);
  DbPack();
  DbClose();
}

int Run(std::string_view job, const Names& n, const Utf8Of& utf8) {
  if (job == "csv") {
    DbOpen(n.plain);
    DbCopyToCsv(n.csv_out, {});
    DbClose();
  } else if (job == "import") {
    DbOpen(n.work, true);
    const CsvImportResult result = DbAppendFromCsv(n.csv, {}, [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    });
    DbClose();
    if (!result.written) return 1;
  } else if (job == "sdf" || job == "delim") {
    DbOpen(n.plain);
    DbCopyTo(n.out, 0, {}, job == "sdf" ? kCopySdf : static_cast<uint8_t>('"'));
    DbClose();
  } else if (job == "skip") {
    DbOpen(n.plain);
    uint32_t live = 0;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) live += DbDeleted() ? 0 : 1;
    DbClose();
    if (live == 0) std::puts("no live record");
  } else if (job == "locate") {
    DbOpen(n.plain);
    const FieldDesc* place = DbFieldByNo(6);
    DbLocate(0, [place] { return DbFieldView(*place).find("Wien") != std::string_view::npos; });
    DbClose();
  } else if (job == "pack" || job == "packmemo") {
    Pack(n);
  } else if (job == "lim-sdf") {
    LimitSdf(n);
  } else if (job == "lim-delim") {
    LimitDelim(n);
  } else if (job == "check") {
    Check(n.plain, {});
  } else if (job == "checkmemo") {
    Check(n.memo, {});
  } else if (job == "checkndx") {
    Check(n.plain, n.indexes);
  } else if (job == "lim-csv") {
    LimitCsv(n, utf8);
  } else if (job == "lim-import") {
    LimitImport(n);
  } else if (job == "lim-read") {
    LimitRead(n);
  } else if (job == "lim-readmemo") {
    ReadAll({n.memo, MemoOf(n.memo)});
  } else if (job == "lim-readndx") {
    ReadAll({n.plain, n.indexes[0], n.indexes[1]});
  } else if (job == "lim-pack") {
    CopySynced(n.packed, n.work);
  } else if (job == "lim-packmemo") {
    CopySynced(n.memo, n.work);
    CopySynced(MemoOf(n.memo), MemoOf(n.work));
  } else {
    return 2;
  }
  return 0;
}

}  // namespace
}  // namespace zemlak

int main(int argc, char** argv) {
  using namespace zemlak;
  if (argc != 4) {
    std::fputs("usage: table_jobs gen|JOB DIR RECORDS\n", stderr);
    return 2;
  }
  const std::string_view job = argv[1];
  const Names names = NamesIn(argv[2], argv[3]);
  if (job == "gen-ndx") {
    RtStart(0, 16384);
    DbOpen(names.plain, true);
    for (const auto& [index, key] : {std::pair{names.indexes[0], "NAME"}, {names.indexes[1], "KUNDNR"}}) {
      std::remove(index.c_str());
      if (!DbIndexOn(index, key, false).empty()) return 1;
    }
    DbClose();
    return 0;
  }
  if (job == "gen") {
    const auto records = static_cast<uint32_t>(std::stoul(argv[3]));
    bench::GenerateTable(names.plain, {records, false, 0});
    bench::GenerateTable(names.packed, {records, false, 10});
    bench::GenerateTable(names.memo, {records, true, 10});
    bench::GenerateTable(names.empty, {0, false, 0});
    RtStart(0, 16384);
    DbOpen(names.plain);
    DbCopyToCsv(names.csv, {});
    DbClose();
    return 0;
  }
  if (!job.starts_with("lim-")) RtStart(0, 16384);
  const Utf8Of utf8;
  const auto start = std::chrono::steady_clock::now();
  const int status = Run(job, names, utf8);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (status == 0) std::printf("%.2f\n", took.count());
  return status;
}
