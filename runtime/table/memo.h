#pragma once
// Memo files: 512-byte blocks beside the table, same name with the extension "DBT"
// (found in any letter case). A memo field's 10 characters hold the number of the
// block where its text begins; blank or 0 means no memo. Memo files are opened per
// operation and closed before it returns; reads never run past the end of the file.
//
// | offset  | size | meaning                                                       |
// |       0 |    4 | next free block (little-endian): first block after the last used |
// |       4 |  508 | rest of block 0, zero when created here; never read           |
// | n * 512 |  ... | the text of a memo starting at block n (n >= 1), over whole blocks |
// A text ends with 0x1A 0x1A (readers stop at the first 0x1A, or at the end of the
// file); lines end with CR LF, and a soft return 0x8D also ends a displayed line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/error_codes.h"

namespace zemlak {

namespace memo {
constexpr uint32_t kBlockSize = 512;
constexpr size_t kNextFreeOffset = 0;
constexpr uint8_t kEnd = 0x1A;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kSoftCr = 0x8D;
}  // namespace memo

// The memo services as installed hooks; every member is null until DbMemoInit.
struct MemoHooks {
  std::string (*file_name)(std::string_view ref) = nullptr;
  int32_t (*first_line)(std::string& line, std::string_view ref) = nullptr;
  int32_t (*next_line)(std::string_view ref, int32_t offset) = nullptr;
  uint32_t (*copy)(std::string_view source_table, uint32_t block,
                   std::string_view target_table) = nullptr;
};
// Installs the memo hooks.
void DbMemoInit();
const MemoHooks& DbMemoHooks();
// Where DbMemoOut prints its lines (the ? output installs it); null prints nothing.
void DbSetMemoPrinter(void (*print_line)(std::string_view line));

// The memo file of the reference's area: the memo file found on open, otherwise the
// table's name with the extension replaced by "DBT". An alias the lookup rejects
// raises the pending code (kNoTable or kBadArea).
std::string DbMemoFileName(std::string_view ref);

// The first line of the memo of field `ref` in the current record, at most the memo
// width (setting) long, into `line`. Returns the bytes consumed (line end included),
// or -1 when the memo ended within the line (also for no memo: `line` empty).
// The memo file cannot be opened: kOpenFailed.
int32_t DbMemoLine(std::string& line, std::string_view ref);
// The line starting at byte `offset` of the memo text (a leading line feed skipped),
// at most memo width long, into `line`. Returns the offset of the next line, or -1
// when the memo ended (also for no memo).
int32_t DbMemoOutLine(std::string& line, std::string_view ref, int32_t offset);
// DbMemoOutLine, printing the line through the memo printer.
int32_t DbMemoOut(std::string_view ref, int32_t offset);

// Copies the memo text at `block` of `source_table`'s memo file to the end of
// `target_table`'s memo file (whole blocks, terminator included; the end of the file,
// whatever its header says) and returns its first block there; 0 (no memo) for block 0
// and for a block past the end of the source file. A text without terminator ends at
// the end of the source file and gets one. Raises kOpenFailed (a memo file cannot be
// opened), kWriteFailed, kReadFailed, kSeekFailed.
uint32_t DbMemoCopy(std::string_view source_table, uint32_t block, std::string_view target_table);

// For the memo editor: the whole text of field `ref`'s memo in the current record, up
// to its first 0x1A or the end of the file; empty for no memo or a block past the end.
std::string DbMemoText(std::string_view ref);
// Blocks a text of `size` bytes (lines and their CR LF, without the terminator) needs.
uint32_t DbMemoBlocks(size_t size);

// Reads the memo file `memo_file` (opened read-write, denying all other access, or
// for reading only when it may not be written) from
// block `block` on, handing the bytes to `take` in chunks of at most 4,096 until it
// returns false or the file ends (block 0, a new memo, and a block past the end give
// nothing: the file is only opened). Never raises:
// kOpenFailed when the file cannot be opened, kReadFailed, kSeekFailed; else kNone.
RuntimeError DbMemoRead(std::string_view memo_file, uint32_t block,
                        const std::function<bool(std::span<const uint8_t>)>& take);

// What DbMemoWrite did: `error` kNone or the failure's code; `block` the text's first
// block; `moved` when it went to new blocks (the field must then receive `block`).
struct MemoWriteResult {
  RuntimeError error = RuntimeError::kNone;
  uint32_t block = 0;
  bool moved = false;
};
// Writes `text` (without terminator) and 0x1A 0x1A into `memo_file` (read-write, deny
// all). In place at `block` when that is non-zero, the text needs no more than
// `old_blocks` blocks and the bytes lie within the file; otherwise at the next free
// block (never past the first block beyond the end of the file, whatever a damaged
// header says), which then advances. The file reaches the disk before the call
// returns. A failure leaves the memo file's texts and header as they were: kOpenFailed
// (nothing written), kWriteFailed, kSeekFailed, kReadFailed. Never raises.
MemoWriteResult DbMemoWrite(std::string_view memo_file, uint32_t block, uint32_t old_blocks,
                            std::string_view text);

// Saves `text` (without terminator) as field `ref`'s memo in the current record with
// DbMemoWrite (`old_blocks`: what the text needed when it was loaded); a moved text's
// block goes into the field. Returns the first block. Nothing happens at BOF or EOF
// (returns 0). A failure sets its pending code and returns 0, the field unchanged.
uint32_t DbMemoStore(std::string_view ref, std::string_view text, uint32_t old_blocks);

}  // namespace zemlak
