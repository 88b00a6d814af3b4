/*
 * Builds a dBASE table from arithmetic on the record number alone, with no clock or random source,
 * so the same GenSpec gives the same bytes. GenerateTable writes the header from kFields, then
 * fills one reused record buffer cell by cell through Put and writes it out once per record. With
 * a memo, a second file grows in step, and a record with a note holds the number of its 512-byte
 * block. The Put calls must follow the order and widths of kFields.
 */
#include "bench/table_gen.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace zemlak::bench {
namespace {

struct Field {
  std::string_view name;
  char type;
  uint8_t len;
  uint8_t dec;
};

// table_jobs.cpp spells this layout out again in kHeaderLen, kRecordLen and kWidths, so a change
// of order, width or count must be made there too.
constexpr std::array<Field, 10> kFields = {{{"KUNDNR", 'N', 8, 0},
                                            {"NAME", 'C', 30, 0},
                                            {"VORNAME", 'C', 20, 0},
                                            {"STRASSE", 'C', 30, 0},
                                            {"PLZ", 'C', 5, 0},
                                            {"ORT", 'C', 25, 0},
                                            {"UMSATZ", 'N', 12, 2},
                                            {"DATUM", 'D', 8, 0},
                                            {"AKTIV", 'L', 1, 0},
                                            {"NOTIZ", 'M', 10, 0}}};

// The bytes are code page 437. "B\x84" is split from "cker" because c is a hex digit and would be
// read as part of the escape.
constexpr std::array<std::string_view, 8> kNames = {"M\x81ller",
                                                    "Schmidt",
                                                    "Schneider",
                                                    "Fischer",
                                                    "Wei\xE1",
                                                    "Meyer",
                                                    "Wagner",
                                                    "B\x84"
                                                    "cker"};
constexpr std::array<std::string_view, 6> kFirst = {"Anna",   "J\x94rg", "Klaus",
                                                    "Sabine", "Uwe",     "Monika"};
constexpr std::array<std::string_view, 5> kStreets = {
    "Hauptstra\xE1"
    "e",
    "Bahnhofstr.", "Gartenweg",
    "Schulstra\xE1"
    "e",
    "Am Markt"};
// The locate job in table_jobs.cpp searches this field for "Wien"; no entry contains it, so no
// record matches.
constexpr std::array<std::string_view, 6> kPlaces = {"K\x94ln",       "M\x81nchen", "Hamburg",
                                                     "D\x81sseldorf", "Berlin",     "N\x81rnberg"};

// Cuts the text to len bytes before padding, so the pad length can't fall below zero and the
// record keeps its size; `at` moves on to the next cell.
void Put(std::string& record, size_t& at, std::string_view text, size_t len, bool right) {
  std::string cell = std::string(text.substr(0, len));
  const std::string pad(len - cell.size(), ' ');
  record.replace(at, len, right ? pad + cell : cell + pad);
  at += len;
}

std::string Number(double value, int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

}  // namespace

void GenerateTable(const std::string& path, const GenSpec& spec) {
  const size_t header_len = 32 * (kFields.size() + 1) + 1;
  size_t rec_len = 1;
  for (const Field& f : kFields) rec_len += f.len;
  std::vector<uint8_t> header(header_len, 0);
  header[0] = spec.with_memo ? 0x83 : 0x03;
  header[1] = 26;
  header[2] = 12;
  header[3] = 23;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<uint8_t>(spec.records >> (8 * i));
  header[8] = static_cast<uint8_t>(header_len);
  header[9] = static_cast<uint8_t>(header_len >> 8);
  header[10] = static_cast<uint8_t>(rec_len);
  header[11] = static_cast<uint8_t>(rec_len >> 8);
  for (size_t i = 0; i < kFields.size(); ++i) {
    Field f = kFields[i];
    // The text field that replaces the memo is also 10 wide, so rec_len, summed from kFields,
    // holds for both forms.
    if (f.type == 'M' && !spec.with_memo) f = {"BEMERKUNG", 'C', 10, 0};
    uint8_t* d = header.data() + 32 * (i + 1);
    std::copy(f.name.begin(), f.name.end(), d);
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = f.len;
    d[17] = f.dec;
  }
  header[header_len - 1] = 0x0D;
  std::ofstream table(path, std::ios::binary | std::ios::trunc);
  table.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
  std::ofstream memo;
  // Block 0 is the memo file's header, so the first note goes to block 1, at offset 512.
  uint32_t next_block = 1;
  if (spec.with_memo) {
    memo.open(path.substr(0, path.size() - 3) + "DBT", std::ios::binary | std::ios::trunc);
    memo.write(std::string(512, '\0').data(), 512);
  }
  std::string record(rec_len, ' ');
  std::string block(512, '\0');
  // Integer division: 10 per mille marks each 100th record, while 300 gives 3 and so marks 333 in
  // 1000.
  const uint32_t every = spec.deleted_per_mille == 0 ? 0 : 1000 / spec.deleted_per_mille;
  for (uint32_t r = 1; r <= spec.records; ++r) {
    size_t at = 0;
    record[at++] = every != 0 && r % every == 0 ? '*' : ' ';
    Put(record, at, std::to_string(r), 8, true);
    Put(record, at, kNames[r % kNames.size()], 30, false);
    Put(record, at, kFirst[(r / 7) % kFirst.size()], 20, false);
    Put(record, at, std::string(kStreets[r % kStreets.size()]) + " " + std::to_string(r % 97 + 1),
        30, false);
    // The product may wrap as unsigned, but the remainder is at most 89998, so the result keeps
    // five digits; r = 1 gives 17919.
    Put(record, at, std::to_string(10000 + (r * 7919) % 89999), 5, false);
    Put(record, at, kPlaces[(r / 3) % kPlaces.size()], 25, false);
    Put(record, at, Number((r % 100000) * 1.25, 2), 12, true);
    const uint32_t month = r % 12 + 1;
    Put(record, at, "2026" + std::string(month < 10 ? "0" : "") + std::to_string(month) + "15", 8,
        false);
    Put(record, at, r % 4 == 0 ? "F" : "T", 1, false);
    std::string note;
    if (spec.with_memo && r % 10 == 0) {
      note = std::to_string(next_block++);
      std::string text = "Kunde " + std::to_string(r) + " ruft montags an.\r\nRabatt 3 %\x1A\x1A";
      block.assign(512, '\0');
      block.replace(0, text.size(), text);
      memo.write(block.data(), 512);
    }
    Put(record, at, note, 10, spec.with_memo);
    table.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  table.put('\x1A');
  if (spec.with_memo) {
    // The number of the next free block is known only now: 25 records make two notes, so 3 is
    // written, low byte first.
    memo.seekp(0);
    for (int i = 0; i < 4; ++i) memo.put(static_cast<char>(next_block >> (8 * i)));
  }
}

}  // namespace zemlak::bench
