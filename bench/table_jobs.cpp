// One table job, or the minimal program that does the same work (its limit), run once
// on tables generated beforehand, for bench/limits.sh to time and to count the system
// calls of side by side:
//   table_jobs gen DIR RECORDS        makes the tables of RECORDS records in DIR
//   table_jobs gen-indexes DIR RECORDS   makes their indexes for the index rows and F4
//   table_jobs gen-ndx DIR RECORDS    adds two indexes of the plain table (NAME, KUNDNR)
//   table_jobs JOB DIR RECORDS        runs JOB once and prints its wall time in ms
// Jobs: sdf delim csv import skip locate find pack packmemo check checkmemo checkndx
// index-c index-n reindex-c open0 open1 open3 checkmem (time and peak MB) f4 (the
// engine); lim-sdf lim-delim lim-csv lim-import lim-read lim-readmemo lim-readndx
// lim-skip lim-locate lim-find lim-pack lim-packmemo lim-index-c lim-index-n (the limits:
// plain reads in 64 KiB pieces doing the job's work on each record, formatting and
// writes in 64 KiB pieces, cp and fsync, a byte-key sort).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <queue>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/browse_commands.h"
#include "bench/table_gen.h"
#include "runtime/platform/cp437.h"
#include "runtime/runtime.h"
#include "runtime/table/csv_export.h"
#include "runtime/table/csv_import.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_check.h"
#include "runtime/values/collate.h"

namespace zemlak {
namespace {

constexpr size_t kPiece = 64 * 1024;
constexpr size_t kHeaderLen = 32 * 11 + 1;
constexpr size_t kRecordLen = 150;

struct Names {
  std::string dir;
  std::string plain;   // no memo, nothing deleted: COPY TO, SKIP, LOCATE, indexes
  std::string empty;   // its structure without records, for the work copy of an import
  std::string csv;     // the plain table as CSV, the file imported
  std::string csv_out; // the output of the CSV export
  std::string packed;  // 1 % deleted, no memo
  std::string memo;    // 1 % deleted, with memo file
  std::string work;    // the copy a PACK job works on (made by the caller)
  std::string out;     // the output of COPY TO
  std::string Path(std::string_view name) const { return dir + "/" + std::string(name); }
  std::vector<std::string> indexes;  // of the plain table, made by gen-ndx
};

Names NamesIn(const std::string& dir, const std::string& records) {
  return {dir, dir + "/P" + records + ".DBF", dir + "/E" + records + ".DBF",
          dir + "/IN" + records + ".csv", dir + "/OUT.csv", dir + "/D" + records + ".DBF",
          dir + "/M" + records + ".DBF", dir + "/WORK.DBF", dir + "/OUT.TXT",
          {dir + "/NAME.NDX", dir + "/KUNDNR.NDX"}};
}

// The indexes of the plain table (on NAME, KUNDNR and ORT) and of the work copy of the
// table with deleted records, which the caller copies from W*.NDX of that table.
constexpr std::string_view kPlainIndexes[] = {"PNAME.NDX", "PKUNDNR.NDX", "PORT.NDX"};
constexpr std::string_view kWorkIndexes[] = {"WORK1.NDX", "WORK2.NDX", "WORK3.NDX"};
constexpr std::string_view kIndexKeys[] = {"NAME", "KUNDNR", "ORT"};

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

// The generated table's ORT field: after the flag and KUNDNR, NAME, VORNAME, STRASSE, PLZ.
constexpr size_t kPlaceOffset = 1 + 8 + 30 + 20 + 30 + 5;
constexpr size_t kPlaceLen = 25;

// SKIP's limit: every record's deletion flag tested.
void LimitSkip(const Names& n) {
  uint32_t live = 0;
  EachRecord(n.plain, [&](const char* record) { live += record[0] == ' ' ? 1 : 0; });
  if (live == 0) std::puts("no live record");
}

// LOCATE's limit: the place field searched for a text that no record holds.
void LimitLocate(const Names& n) {
  uint32_t hits = 0;
  EachRecord(n.plain, [&](const char* record) {
    hits += std::string_view(record + kPlaceOffset, kPlaceLen).find("Wien") != std::string_view::npos;
  });
  if (hits != 0) std::puts("found");
}

// The F10 search's limit: the place field folded to lower case as the screen shows it
// and searched for the folded text.
void LimitFind(const Names& n) {
  const std::array<char32_t, 256>& fold = CpFoldTable(CodePage::k437);
  constexpr std::string_view kNeedle = "wien";
  uint32_t hits = 0;
  EachRecord(n.plain, [&](const char* record) {
    const char* field = record + kPlaceOffset;
    for (size_t i = 0; i + kNeedle.size() <= kPlaceLen; ++i) {
      if (fold[static_cast<uint8_t>(field[i])] != kNeedle[0]) continue;
      size_t j = 1;
      while (j < kNeedle.size() && fold[static_cast<uint8_t>(field[i + j])] == kNeedle[j]) ++j;
      if (j == kNeedle.size()) {
        ++hits;
        break;
      }
    }
  });
  if (hits != 0) std::puts("found");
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

// The order key of a generated record's key as the index build makes it: NAME folded
// by the collation (room for 8 umlauts, their number after it), or KUNDNR's value.
size_t OrderKeyOf(const char* record, bool numeric, char* out) {
  if (numeric) {
    const char* field = record + 1;
    size_t b = 0;
    while (b < 8 && field[b] == ' ') ++b;
    double value = 0;
    std::from_chars(field + b, field + 8, value);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    bits = (bits >> 63) != 0 ? ~bits : bits | uint64_t{1} << 63;
    for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(bits >> (56 - 8 * k));
    return 8;
  }
  static std::string fold;
  fold.clear();
  const uint32_t spelled = StrCollationBytes({record + 9, 30}, fold);
  fold.resize(38, static_cast<char>(StrWeight(' ')));
  fold.push_back(static_cast<char>(spelled));
  std::memcpy(out, fold.data(), fold.size());
  return fold.size();
}

// The index build's limit: the keys of the plain table read in 64 KiB pieces and made
// order keys, sorted with std::sort in runs of the job's sort memory (16 MiB), runs
// written to a temporary file and merged through a heap, and the entries written as
// full 512-byte pages in 64 KiB pieces. No key expression, no page tree above the
// leaves.
void LimitIndex(const Names& n, bool numeric) {
  constexpr size_t kRunBytes = 16 << 20;
  const size_t key_len = numeric ? 8 : 30;
  const size_t width = numeric ? 8 : 39;
  const size_t entry = width + 4 + key_len;
  const size_t ndx_entry = (8 + key_len + 3) / 4 * 4;
  const size_t per_page = (512 - 4) / ndx_entry;
  std::vector<char> run;
  run.reserve(kRunBytes);
  const std::string temp = n.Path("LIMIT.RUN");
  const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<std::pair<uint64_t, uint64_t>> runs;  // first entry, count
  uint64_t in_file = 0;
  // Entries sorted by their first 8 bytes as a number, ties by memcmp of the rest.
  struct Item {
    uint64_t prefix;
    uint32_t at;
  };
  const auto prefix_of = [&](const char* e) {
    uint64_t value = 0;
    for (int k = 0; k < 8; ++k) value = value << 8 | static_cast<uint8_t>(e[k]);
    return value;
  };
  const auto spill = [&] {
    const size_t count = run.size() / entry;
    std::vector<Item> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = {prefix_of(&run[i * entry]), i};
    std::sort(order.begin(), order.end(), [&](const Item& a, const Item& b) {
      if (a.prefix != b.prefix) return a.prefix < b.prefix;
      return std::memcmp(&run[a.at * entry + 8], &run[b.at * entry + 8], width + 4 - 8) < 0;
    });
    std::vector<char> piece;
    for (const auto [prefix, i] : order) {
      piece.insert(piece.end(), &run[i * entry], &run[i * entry] + entry);
      if (piece.size() >= kPiece) {
        if (write(fd, piece.data(), piece.size()) < 0) std::perror("write");
        piece.clear();
      }
    }
    if (write(fd, piece.data(), piece.size()) < 0) std::perror("write");
    runs.emplace_back(in_file, count);
    in_file += count;
    run.clear();
  };
  uint32_t rec = 0;
  char key[64];
  EachRecord(n.plain, [&](const char* record) {
    ++rec;
    const size_t at = run.size();
    run.resize(at + entry);
    OrderKeyOf(record, numeric, &run[at]);
    for (int k = 0; k < 4; ++k) run[at + width + k] = static_cast<char>(rec >> (24 - 8 * k));
    if (numeric) {
      std::memcpy(key, &run[at], 8);
    } else {
      std::memcpy(key, record + 9, 30);
    }
    std::memcpy(&run[at + width + 4], key, key_len);
    if (run.size() + entry > kRunBytes) spill();
  });
  if (!run.empty()) spill();
  Writer pages(n.Path("LIMIT.NDX"));
  std::vector<char> page(512, 0);
  size_t in_page = 0;
  const auto add = [&](const char* e) {
    std::memcpy(&page[4 + in_page * ndx_entry + 4], e + width, 4);
    std::memcpy(&page[4 + in_page * ndx_entry + 8], e + width + 4, key_len);
    if (++in_page == per_page) {
      pages.Put(page.data(), page.size());
      in_page = 0;
    }
  };
  struct Cursor {
    std::vector<char> buffer;
    uint64_t next = 0;  // entries of the run read
    size_t at = 0;
    size_t fill = 0;
  };
  std::vector<Cursor> cursors(runs.size());
  const size_t chunk = kRunBytes / runs.size() / entry;
  const auto head = [&](size_t j) -> const char* {
    Cursor& c = cursors[j];
    if (c.at == c.fill) {
      const uint64_t left = runs[j].second - c.next;
      if (left == 0) return nullptr;
      c.fill = static_cast<size_t>(std::min<uint64_t>(left, chunk));
      c.buffer.resize(c.fill * entry);
      if (pread(fd, c.buffer.data(), c.buffer.size(),
                static_cast<off_t>((runs[j].first + c.next) * entry)) < 0) {
        std::perror("pread");
      }
      c.next += c.fill;
      c.at = 0;
    }
    return &c.buffer[c.at++ * entry];
  };
  const auto later = [&](const std::pair<const char*, size_t>& a,
                         const std::pair<const char*, size_t>& b) {
    return std::memcmp(a.first, b.first, width + 4) > 0;
  };
  std::priority_queue<std::pair<const char*, size_t>, std::vector<std::pair<const char*, size_t>>,
                      decltype(later)>
      heap(later);
  for (size_t j = 0; j < runs.size(); ++j) heap.emplace(head(j), j);
  while (!heap.empty()) {
    const auto [e, j] = heap.top();
    heap.pop();
    add(e);
    if (const char* next = head(j)) heap.emplace(next, j);
  }
  if (in_page > 0) pages.Put(page.data(), page.size());
  close(fd);
  unlink(temp.c_str());
}

// What the viewer does before its first screen of a table opened with `indexes`: the
// command line's report on each index, then the table opened with them.
void OpenWithIndexes(const Names& n, size_t indexes) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < indexes; ++i) paths.push_back(n.Path(kPlainIndexes[i]));
  DbOpen(n.plain);
  for (const std::string& path : paths) {
    if (!DbPrepareIndex(*DbCurrent(), path).problem.empty()) std::puts("index not usable");
  }
  DbCloseAll();
  DbOpen(n.plain);
  std::vector<IndexSpec> specs;
  for (const std::string& path : paths) {
    if (DbPrepareIndex(*DbCurrent(), path).problem.empty()) specs.push_back({path, {}, 'C'});
  }
  DbSetIndex(specs);
  DbGoTo(kDbTop);
  if (DbFieldView(*DbFieldByNo(2)).empty()) std::puts("no name");
}

// F4 on the work copy opened with its three indexes: the delete, the pack, the commit.
// Returns the milliseconds of those alone.
double DeleteAndPack(const Names& n) {
  DbOpen(n.work, true);
  std::vector<std::string> paths;
  for (const std::string_view name : kWorkIndexes) paths.push_back(n.Path(name));
  std::vector<IndexSpec> specs;
  for (const std::string& path : paths) {
    if (DbPrepareIndex(*DbCurrent(), path).problem.empty()) specs.push_back({path, {}, 'C'});
  }
  DbSetIndex(specs);
  DbGoTo(static_cast<int32_t>(DbRecCount() / 2));
  const auto start = std::chrono::steady_clock::now();
  DbDelete(1);
  DbPack();
  DbCommit();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  DbCloseAll();
  return took.count();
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
  } else if (job == "find") {
    // The viewer's F10 search for a text in a field, in any case.
    DbOpen(n.plain);
    const FieldDesc* place = DbFieldByNo(6);
    DbLocate(0, FieldSearchCondition("wien", *place));
    DbClose();
  } else if (job == "index-c" || job == "index-n") {
    DbOpen(n.plain, true);
    if (!DbIndexOn(n.Path("OUT.NDX"), job == "index-c" ? "NAME" : "KUNDNR", false).empty()) {
      std::puts("index not made");
    }
    DbClose();
  } else if (job == "reindex-c") {
    DbOpen(n.plain, true);
    if (!DbRebuildIndexFile(n.Path(kPlainIndexes[0])).empty()) std::puts("index not made");
    DbClose();
  } else if (job == "open0" || job == "open1" || job == "open3") {
    OpenWithIndexes(n, static_cast<size_t>(job[4] - '0'));
  } else if (job == "checkmem") {
    // --check with one index: its time and peak memory.
    const std::string index = n.Path(kPlainIndexes[0]);
    if (DbCheckFiles(n.plain, std::span(&index, 1)).Problems() != 0) std::puts("problems found");
  } else if (job == "lim-index-c" || job == "lim-index-n") {
    LimitIndex(n, job == "lim-index-n");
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
  } else if (job == "lim-skip") {
    LimitSkip(n);
  } else if (job == "lim-locate") {
    LimitLocate(n);
  } else if (job == "lim-find") {
    LimitFind(n);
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
  if (job == "gen-indexes") {
    // The plain table's three indexes, and the same three of the table with deleted
    // records for F4's work copy.
    for (size_t i = 0; i < 3; ++i) {
      for (const auto& [table, name] : {std::pair{names.plain, kPlainIndexes[i]},
                                        std::pair{names.packed, kWorkIndexes[i]}}) {
        std::remove(names.Path(name).c_str());
        DbOpen(table, true);
        if (!DbIndexOn(names.Path(name), kIndexKeys[i], false).empty()) return 1;
        DbCloseAll();
      }
    }
    return 0;
  }
  if (job == "f4") {
    std::printf("%.2f\n", DeleteAndPack(names));
    return 0;
  }
  const Utf8Of utf8;
  const auto start = std::chrono::steady_clock::now();
  const int status = Run(job, names, utf8);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // The check's peak memory in MB after its time.
  if (status == 0 && job == "checkmem") {
    std::printf("%.2f %.1f\n", took.count(), usage.ru_maxrss / 1024.0);
  } else if (status == 0) {
    std::printf("%.2f\n", took.count());
  }
  return status;
}
